#include "cgi/cgi.h"

FILE* cgiOut = stdout;

void cgiHeaderContentType(const char* mimeType) {
  std::fprintf(cgiOut, "Content-type: %s\r\n\r\n", mimeType);
}
