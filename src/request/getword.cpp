/*
 * Cuts the first field off a text in place; memmove because source and destination overlap.
 */
#include "request/getword.h"

#include <cstring>

void getword(char* word, char* line, char stop) {
  size_t x = 0;
  for (; line[x] && line[x] != stop; ++x) word[x] = line[x];
  word[x] = '\0';
  if (line[x]) ++x;  // skip the separator
  std::memmove(line, line + x, std::strlen(line + x) + 1);
}
