#pragma once
// Minimal CGI layer: the process entry calls cgiMain and returns its result
// as the exit status; cgiOut is the response stream (standard output).
#include <cstdio>

extern FILE* cgiOut;
int cgiMain();
// Writes "Content-type: <type>\r\n\r\n" to cgiOut.
void cgiHeaderContentType(const char* mimeType);
