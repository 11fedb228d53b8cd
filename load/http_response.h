#pragma once
// The load client's HTTP side: one request per connection, the server
// closing it after the answer.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace load {

struct HttpResponse {
  int status = 0;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;     // decoded when sent in chunks
  std::string problem;  // empty when the answer is well formed and whole
  bool cut = false;     // the header whole, the body ended before its framing did

  // The value of header `name` (lower case); "" when there is none.
  std::string header(std::string_view name) const;
};

// Parses everything a server sent before it closed the connection: status
// line, headers, and a body framed by Content-Length, by chunks, or by the
// close itself.
HttpResponse parse_http_response(std::string_view raw);

// Parses what a CGI program wrote: headers (the status from "Status:",
// 200 without it), a blank line, the body.
HttpResponse parse_cgi_response(std::string_view raw);

// The request line and headers of "GET <target>" on a connection closed after it.
std::string http_get(std::string_view host, std::string_view target);

}  // namespace load
