/*
 * Answers one CGI request from its environment variables: a health query first, then an error, a
 * redirect, a 304 or the picture, whichever applies first.
 */
#include "app/cgi_main.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/compose.h"
#include "cgi/cgi.h"
#include "cgi/http_cache.h"
#include "cgi/request_guard.h"
#include "request/answer_cache.h"
#include "request/named_fields.h"
#include "request/health.h"

namespace {

RequestError serve_picture() {
  const char* query = std::getenv("QUERY_STRING");
  if (query && std::strcmp(query, kHealthQuery) == 0) {
    send_health();
    return {};
  }
  RequestError err;
  std::string canonical;
  const PARAM_INFO var = read_picture_query(query, &canonical, &err);
  if (err) return err;
  // Redirecting other spellings before the cache step means that cache fields are computed for the
  // canonical query alone.
  if (canonical != query) {
    send_redirect(canonical);
    return {};
  }
  const AnswerCache cache = answer_cache(canonical, var, true, std::time(nullptr), cache_settings_from_env());
  const std::string fields = cache_fields(cache);
  // A client that still holds the answer gets the header alone, and the drawing is skipped.
  if (client_holds(cache, std::getenv("HTTP_IF_NONE_MATCH"), std::getenv("HTTP_IF_MODIFIED_SINCE"))) {
    cgiHeader(304, fields.c_str());
    return {};
  }
  return make_image(var, fields);
}

}  // namespace

int cgiMain() { return serve_request(serve_picture); }
