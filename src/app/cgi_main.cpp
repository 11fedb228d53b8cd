#include "app/cgi_main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <unistd.h>

#include "app/compose.h"
#include "app/request_guard.h"
#include "cgi/cgi.h"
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
  // The answer must have reached the web server whole; a full or closed
  // output is the operator's to know.
  errno = 0;
  if (std::fflush(cgiOut) != 0 && cgiOutErrno == 0) cgiOutErrno = errno != 0 ? errno : EIO;
  if (cgiOutErrno != 0) {
    std::fprintf(stderr, "response: cannot be written: %s\n", std::strerror(cgiOutErrno));
    return 1;
  }
  return 0;
}
