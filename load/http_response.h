#pragma once
// The load client's HTTP side: one request per connection, the server
// closing it after the answer.
#include <string>
#include <string_view>

namespace load {

struct HttpResponse {
  int status = 0;
  std::string content_type;
  std::string body;     // decoded when sent in chunks
  std::string problem;  // empty when the answer is well formed and whole
};

// Parses everything a server sent before it closed the connection: status
// line, headers, and a body framed by Content-Length, by chunks, or by the
// close itself.
HttpResponse parse_http_response(std::string_view raw);

// The request line and headers of "GET <target>" on a connection closed after it.
std::string http_get(std::string_view host, std::string_view target);

}  // namespace load
