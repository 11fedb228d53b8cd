#include "app/cgi_main.h"

#include "app/compose.h"
#include "cgi/request_guard.h"
#include "request/parameter.h"

namespace {

RequestError serve_picture() {
  RequestError err;
  const PARAM_INFO var = param_setting(&err);
  if (!err) err = make_image(var);
  return err;
}

}  // namespace

int cgiMain() { return serve_request(serve_picture); }
