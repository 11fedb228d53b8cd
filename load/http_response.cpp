/*
 * Turns the bytes of a finished answer into an HttpResponse and builds the request that asks for
 * one. Both parsers split the bytes at the first empty line, pass the header part to read_headers
 * and then fill the body; the HTTP one first takes off the status line and lets the headers choose
 * the framing. A bad answer is reported through problem, with whatever was read until then left in
 * the record, so callers look at problem before they use status or body.
 */
#include "http_response.h"

#include <cctype>
#include <cstdlib>

namespace load {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

HttpResponse fail(HttpResponse r, std::string why) {
  r.problem = std::move(why);
  return r;
}

enum class Chunks { whole, cut, malformed };

// Decodes a chunked body: cut when the bytes end before its last chunk and
// trailer do.
Chunks dechunk(std::string_view in, std::string* out) {
  for (;;) {
    const size_t eol = in.find("\r\n");
    if (eol == std::string_view::npos) return Chunks::cut;
    // The size ends at an extension or at the line end: "1;x=y" gives "1".
    const std::string size_text(in.substr(0, in.find_first_of(";\r")));
    char* end = nullptr;
    const unsigned long long size = std::strtoull(size_text.c_str(), &end, 16);
    // strtoull skips leading blanks and takes a sign, so the first character must itself be a hex
    // digit; *end refuses trailing text such as "2g".
    if (size_text.empty() || *end != '\0' || !std::isxdigit(static_cast<unsigned char>(size_text[0])))
      return Chunks::malformed;
    in.remove_prefix(eol + 2);
    if (size == 0) {
      // Trailer lines, then the empty line.
      for (;;) {
        const size_t e = in.find("\r\n");
        if (e == std::string_view::npos) return Chunks::cut;
        // The empty line must be the last two bytes, since the connection carries a single answer.
        if (e == 0) return in.size() == 2 ? Chunks::whole : Chunks::malformed;
        in.remove_prefix(e + 2);
      }
    }
    // The data and its closing CRLF must both be there: "2", CRLF, "ab" leaves 2 bytes where 4 are
    // needed, which is a cut.
    if (in.size() < size + 2) return Chunks::cut;
    if (in.substr(size, 2) != "\r\n") return Chunks::malformed;
    out->append(in.substr(0, size));
    in.remove_prefix(size + 2);
  }
}

// Reads the header lines of `head` (each ending in CRLF) into r; false,
// with r.problem, on a line without a colon.
bool read_headers(std::string_view head, HttpResponse* r) {
  while (!head.empty()) {
    const size_t e = head.find("\r\n");
    const std::string_view line = head.substr(0, e);
    // Needs e to be found: both callers cut the head just after a CRLF, so the last line has its
    // own.
    head.remove_prefix(e + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      r->problem = "bad header line: " + std::string(line.substr(0, 80));
      return false;
    }
    // Names are lowered here because header() compares them exactly; repeated names stay as
    // separate entries.
    r->headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  r->content_type = r->header("content-type");
  return true;
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  // The first of several equal names wins.
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return "";
}

HttpResponse parse_cgi_response(std::string_view raw) {
  HttpResponse r;
  const size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return fail(r, "no end of header (" + std::to_string(raw.size()) + " bytes)");
  if (!read_headers(raw.substr(0, head_end + 2), &r)) return r;
  const std::string status = r.header("status");
  r.status = status.empty() ? 200 : std::atoi(status.c_str());
  r.body = std::string(raw.substr(head_end + 4));
  return r;
}

HttpResponse parse_http_response(std::string_view raw) {
  HttpResponse r;
  const size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return fail(r, "no end of header (" + std::to_string(raw.size()) + " bytes)");
  std::string_view head = raw.substr(0, head_end + 2);
  const std::string_view rest = raw.substr(head_end + 4);

  const size_t eol = head.find("\r\n");
  const std::string_view status_line = head.substr(0, eol);
  head.remove_prefix(eol + 2);
  // "HTTP/1.1" fills indexes 0 to 7, the space is at 8 and the code at 9 to 11, hence at least 12
  // characters.
  if (status_line.substr(0, 5) != "HTTP/" || status_line.size() < 12 || status_line[8] != ' ')
    return fail(r, "bad status line: " + std::string(status_line.substr(0, 80)));
  r.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());

  if (!read_headers(head, &r)) return r;
  const bool chunked = lower(r.header("transfer-encoding")).find("chunked") != std::string::npos;
  const std::string length_text = r.header("content-length");
  const long long length = length_text.empty() ? -1 : std::atoll(length_text.c_str());
  // Chunks take precedence over a Content-Length sent with them.
  if (chunked) {
    const Chunks c = dechunk(rest, &r.body);
    r.cut = c == Chunks::cut;
    if (c != Chunks::whole) return fail(r, r.cut ? "chunked body cut short" : "chunked body malformed");
  } else if (length >= 0) {
    // Only a short body counts as cut; a longer one is a problem too, but with cut false.
    r.cut = rest.size() < static_cast<unsigned long long>(length);
    if (rest.size() != static_cast<unsigned long long>(length))
      return fail(r, "body of " + std::to_string(rest.size()) + " bytes, Content-Length " + std::to_string(length));
    r.body = std::string(rest);
  } else {
    r.body = std::string(rest);
  }
  return r;
}

std::string http_get(std::string_view host, std::string_view target) {
  std::string s = "GET ";
  s.append(target).append(" HTTP/1.1\r\nHost: ").append(host);
  s.append("\r\nUser-Agent: lgt_load\r\nConnection: close\r\n\r\n");
  return s;
}

}  // namespace load
