/*
 * Composes the Cache-Control line of error answers and sends permanent redirects with a cache
 * lifetime of their own.
 */
#include "cgi/http_cache.h"

#include <cstdlib>

#include "cgi/cgi.h"

std::string error_cache_field(int status) {
  if (status == 400) return "Cache-Control: public, max-age=" + std::to_string(kBadRequestMaxAge) + "\r\n";
  return "Cache-Control: no-store\r\n";
}

void send_redirect(const std::string& canonical) {
  const char* script = std::getenv("SCRIPT_NAME");
  // Without SCRIPT_NAME this is "?" plus the query, a reference relative to the requested path.
  const std::string location = std::string(script ? script : "") + "?" + canonical;
  const std::string fields = "Location: " + location + "\r\nCache-Control: public, max-age=" +
                             std::to_string(kRedirectMaxAge) + "\r\n";
  cgiHeaderStatusLine(301, location.c_str(), fields.c_str());
}
