/*
 * Writes response headers and bodies to one output stream and remembers the first write error.
 * Each header function marks the response as started before it prints, so a signal handler does
 * not begin a second one.
 */
#include "cgi/cgi.h"

#include <cerrno>

FILE* cgiOut = stdout;
volatile std::sig_atomic_t cgiResponseStarted = 0;
int cgiOutErrno = 0;

namespace {
void note_failure() {
  // Later failures leave the first errno in place; EIO stands in when the failed call set none.
  if (cgiOutErrno == 0) cgiOutErrno = errno != 0 ? errno : EIO;
}
}  // namespace

bool cgiWrite(const void* data, std::size_t n) {
  // Cleared first, so that an old errno is not recorded as this write's cause.
  errno = 0;
  if (std::fwrite(data, 1, n, cgiOut) == n) return true;
  note_failure();
  return false;
}

void cgiHeaderContentType(const char* mimeType) {
  cgiResponseStarted = 1;
  errno = 0;
  if (std::fprintf(cgiOut, "Content-type: %s\r\n\r\n", mimeType) < 0) note_failure();
}

const char* cgiReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

void cgiHeader(int status, const char* fields) {
  cgiResponseStarted = 1;
  errno = 0;
  // A CGI response without a Status line counts as 200, so that line is left out.
  const int n = status == 200 ? std::fprintf(cgiOut, "%s\r\n", fields)
                              : std::fprintf(cgiOut, "Status: %d %s\r\n%s\r\n", status,
                                             cgiReasonPhrase(status), fields);
  if (n < 0) note_failure();
}

void cgiHeaderStatusLine(int status, const char* body, const char* fields) {
  cgiResponseStarted = 1;
  errno = 0;
  if (std::fprintf(cgiOut, "Status: %d %s\r\nContent-type: text/plain\r\n%s\r\n%s\n", status,
                   cgiReasonPhrase(status), fields, body) < 0)
    note_failure();
}
