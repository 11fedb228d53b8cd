#pragma once
// A request that cannot be served: the HTTP status and the one-line reason.
#include <string>
#include <utility>

struct RequestError {
  int status = 0;  // 0: no error; 400, 500 or 503
  std::string message;
  explicit operator bool() const { return status != 0; }
};

inline RequestError bad_request(std::string message) { return {400, std::move(message)}; }
inline RequestError server_error(std::string message) { return {500, std::move(message)}; }
