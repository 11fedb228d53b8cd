#pragma once
// A request that cannot be served: the HTTP status and the one-line reason.
#include <string>

struct RequestError {
  int status = 0;  // 0: no error; 400 or 500
  std::string message;
  explicit operator bool() const { return status != 0; }
};

RequestError bad_request(std::string message);
RequestError server_error(std::string message);

// Writes the status response (text/plain, one line) to cgiOut and the same
// line to standard error.
void send_error(const RequestError& err);
