#include "stats/stat_main.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/request_guard.h"
#include "cgi/cgi.h"
#include "stats/answer.h"

// The picture program's course: the same time limit, the same answers to a
// bad request, a server fault, a failed allocation and a failed write.
int statMain() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  arm_request_guard();
  RequestError err;
  try {
    err = send_activity();
  } catch (const std::bad_alloc&) {
    err = server_error("memory: allocation failed");
  }
  if (err) send_error(err);
  alarm(0);
  errno = 0;
  if (std::fflush(cgiOut) != 0 && cgiOutErrno == 0) cgiOutErrno = errno != 0 ? errno : EIO;
  if (cgiOutErrno != 0) {
    std::fprintf(stderr, "response: cannot be written: %s\n", std::strerror(cgiOutErrno));
    return 1;
  }
  return 0;
}
