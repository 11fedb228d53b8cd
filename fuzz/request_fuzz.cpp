// Fuzz target: the whole request. The input is the query string (up to its
// first NUL, where an environment value ends); the program's own entry,
// cgiMain, answers it over a small fixture tree of every file kind under
// this build's data root. Checks: the answer is the parser's 400 line for a
// query it refuses, and otherwise a whole PNG of the requested size; the
// exit status is 0. A query not in canonical form is redirected to its
// canonical text, which the parser accepts and which is its own canonical
// form. The health query gets the health answer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cgi_main.h"
#include "cgi/cgi.h"
#include "fixture_tree.h"
#include "png_check.h"
#include "request/health.h"
#include "request/named_fields.h"
#include "support.h"

namespace {

void check_answer(const std::string& query, const std::string& out, int status) {
  fuzz::require(status == 0, "request: exit status not 0");
  if (query == kHealthQuery) {
    // The health answer: ok, or 503 with its reason; never cached.
    fuzz::require(out.rfind("Content-type: text/plain\r\n", 0) == 0 || out.rfind("Status: 503 ", 0) == 0,
                  "request: the health query got neither ok nor 503");
    fuzz::require(out.find("\r\nCache-Control: no-store\r\n") != std::string::npos,
                  "request: the health answer may be cached");
    return;
  }
  RequestError err;
  std::string canonical;
  const PARAM_INFO var = read_picture_query(query.c_str(), &canonical, &err);
  if (err) {
    fuzz::require(err.status == 400, "request: the parser refused with a status other than 400");
    const std::string want = "Status: 400 Bad Request\r\nContent-type: text/plain\r\n"
                             "Cache-Control: public, max-age=60\r\n\r\n" + err.message + "\n";
    fuzz::require(out == want, "request: the refusal is not the parser's one line");
    fuzz::require(err.message.find('\n') == std::string::npos, "request: a refusal of more than one line");
    return;
  }
  if (canonical != query) {
    const std::string want = "Status: 301 Moved Permanently\r\n";
    fuzz::require(out.compare(0, want.size(), want) == 0, "request: a query not in canonical form is not redirected");
    fuzz::require(out.find("\r\nLocation: ?" + canonical + "\r\n") != std::string::npos,
                  "request: the redirect does not name the canonical query");
    RequestError again;
    std::string twice;
    read_picture_query(canonical.c_str(), &twice, &again);
    fuzz::require(!again, "request: the canonical query is refused");
    fuzz::require(twice == canonical,
                  "request: the canonical query is not its own canonical form");
    return;
  }
  const std::string head = "Content-type: image/png\r\nCache-Control: public, max-age=";
  const size_t body = out.find("\r\n\r\n");
  fuzz::require(out.compare(0, head.size(), head) == 0 && body != std::string::npos &&
                    out.rfind("\r\nETag: \"", body) != std::string::npos,
                "request: an accepted query got no picture with its cache policy");
  const load::PngCheck png = load::check_png(std::string_view(out).substr(body + 4));
  fuzz::require(png.ok, "request: the PNG is not whole");
  fuzz::require(png.width == static_cast<uint32_t>(var.nDispX) + 46 &&
                    png.height == static_cast<uint32_t>(var.nDispY) + 1,
                "request: the picture is not of the requested size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start_whole_request();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query = fuzz::query_of(data, size);
  int status = 0;
  const std::string answer = fuzz::answer_of(cgiMain, query, &status);
  check_answer(query, answer, status);
  return 0;
}
