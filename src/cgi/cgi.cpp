#include "cgi/cgi.h"

FILE* cgiOut = stdout;
volatile std::sig_atomic_t cgiResponseStarted = 0;

void cgiHeaderContentType(const char* mimeType) {
  cgiResponseStarted = 1;
  std::fprintf(cgiOut, "Content-type: %s\r\n\r\n", mimeType);
}

const char* cgiReasonPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

void cgiHeaderStatusLine(int status, const char* body) {
  cgiResponseStarted = 1;
  std::fprintf(cgiOut, "Status: %d %s\r\nContent-type: text/plain\r\n\r\n%s\n", status,
               cgiReasonPhrase(status), body);
}
