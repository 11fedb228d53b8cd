/*
 * Builds request errors with status 400 or 500 and writes one out as a CGI response, where any
 * status but 500 gets the reason "Bad Request".
 */
#include "request/bad_request.h"

#include <cstdio>

#include "cgi/cgi.h"

RequestError bad_request(std::string message) { return {400, std::move(message)}; }
RequestError server_error(std::string message) { return {500, std::move(message)}; }

void send_error(const RequestError& err) {
  const char* reason = err.status == 500 ? "Internal Server Error" : "Bad Request";
  std::fprintf(cgiOut, "Status: %d %s\r\nContent-type: text/plain\r\n\r\n%s\n", err.status, reason,
               err.message.c_str());
  std::fprintf(stderr, "%s\n", err.message.c_str());
}
