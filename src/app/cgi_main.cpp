#include "app/cgi_main.h"

#include <cstdlib>
#include <string>

#include "app/compose.h"
#include "cgi/http_cache.h"
#include "cgi/request_guard.h"
#include "request/canonical.h"
#include "request/parameter.h"

namespace {

RequestError serve_picture() {
  const char* query = std::getenv("QUERY_STRING");
  RequestError err;
  const PARAM_INFO var = param_setting_from(query, &err);
  if (err) return err;
  const std::string canonical = canonical_query(query, var);
  if (canonical != query) {
    send_redirect(canonical);
    return {};
  }
  return make_image(var);
}

}  // namespace

int cgiMain() { return serve_request(serve_picture); }
