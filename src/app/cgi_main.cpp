#include "app/cgi_main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include "app/compose.h"
#include "app/request_guard.h"
#include "request/parameter.h"

int cgiMain() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  arm_request_guard();
  RequestError err;
  try {
    const PARAM_INFO var = param_setting(&err);
    if (!err) err = make_image(var);
  } catch (const std::bad_alloc&) {
    err = server_error("memory: allocation failed");
  }
  if (err) send_error(err);
  alarm(0);
  return 0;
}
