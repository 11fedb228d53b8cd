#pragma once
// Splits the field before the first `stop` off the front of `line` into
// `word`; `line` keeps the rest after that separator. `word` must be able to
// hold the field (callers bound `line` first).
void getword(char* word, char* line, char stop);
