#pragma once
// A FastCGI client for the tests: one request over a Unix socket, as a web
// server sends it (the responder role, parameters, an empty body), and the
// records that come back.
#include <string>
#include <utility>
#include <vector>

namespace fcgi_test {

using Params = std::vector<std::pair<std::string, std::string>>;

struct Answer {
  bool connected = false;
  bool ended = false;  // an end-request record came
  int app_status = -1;
  std::string out;     // the standard output stream
  std::string err;     // the standard error stream
};

// Sends one request on a new connection to `socket_path`. With
// `hang_up_early`, closes the connection once the request is sent, as a
// client that gives up does, and returns without reading.
Answer request(const std::string& socket_path, const Params& params, bool hang_up_early = false);

// Waits until `socket_path` accepts connections (up to `seconds`).
bool wait_for_socket(const std::string& socket_path, double seconds);

}  // namespace fcgi_test
