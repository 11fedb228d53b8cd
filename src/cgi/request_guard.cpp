/*
 * Runs one request under a wall-clock alarm and a hook for fatal errors, so that a request cut
 * short can still get an error answer. serve_request arms both before it calls the program, sends
 * the error the program returns and checks the last flush. The signal handler and the hook both
 * test cgiResponseStarted, so that their default answers do not follow one already begun. Answers
 * installed through the setters take precedence over that test.
 */
#include "cgi/request_guard.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "cgi/cgi.h"
#include "cgi/http_cache.h"
#include "util/fatal.h"

namespace {

// The 503 answer, composed before the alarm is armed: the signal handler
// only writes prepared bytes.
char g_timeout_response[256];
size_t g_timeout_response_len = 0;
char g_timeout_log[128];
size_t g_timeout_log_len = 0;
TimeLimitAnswer g_time_limit_answer = nullptr;
FatalAnswer g_fatal_answer = nullptr;

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

extern "C" void on_time_limit(int) {
  if (g_time_limit_answer) {
    g_time_limit_answer(g_timeout_response, g_timeout_response_len);
  } else if (!cgiResponseStarted) {
    cgiResponseStarted = 1;
    write_all(STDOUT_FILENO, g_timeout_response, g_timeout_response_len);
  }
  write_all(STDERR_FILENO, g_timeout_log, g_timeout_log_len);
  // Not exit, which would run atexit handlers and flush streams, neither of them
  // async-signal-safe.
  _exit(1);
}

// Lower layers end the process on a failed allocation; answer first.
void on_fatal(const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "memory: %s", what ? what : "allocation failed");
  if (g_fatal_answer) {
    g_fatal_answer(line);
    return;
  }
  if (cgiResponseStarted) return;
  send_error(server_error(line));
  std::fflush(cgiOut);
}

unsigned time_limit_seconds() {
  const char* s = std::getenv(kTimeLimitVar);
  if (!s || *s == '\0') return kDefaultTimeLimit;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  // "20s" and 3601 fall back to the default, as does "-1", which strtoul wraps to a huge value;
  // "0" passes and means no limit.
  if (*end != '\0' || v > 3600) return kDefaultTimeLimit;
  return static_cast<unsigned>(v);
}

}  // namespace

void set_time_limit_answer(TimeLimitAnswer answer) { g_time_limit_answer = answer; }
void set_fatal_answer(FatalAnswer answer) { g_fatal_answer = answer; }

void arm_request_guard() {
  set_fatal_hook(on_fatal);
  // A web server that hangs up gives a write error (logged) instead of a
  // silent death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const unsigned limit = time_limit_seconds();
  if (limit == 0) return;
  char line[96];
  std::snprintf(line, sizeof line, "time limit: the request took longer than %u s", limit);
  // The return value is the length the full text needs, so the text has to stay under 256 bytes
  // for this count to match the buffer.
  const int n = std::snprintf(g_timeout_response, sizeof g_timeout_response,
                              "Status: 503 %s\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\n%s\n",
                              cgiReasonPhrase(503), line);
  g_timeout_response_len = static_cast<size_t>(n);
  g_timeout_log_len = static_cast<size_t>(
      std::snprintf(g_timeout_log, sizeof g_timeout_log, "%s\n", line));

  struct sigaction sa {};
  sa.sa_handler = on_time_limit;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  // Armed last: the handler may run from here on and needs both texts, and without it SIGALRM
  // would end the process unanswered.
  alarm(limit);
}

void send_error(const RequestError& err) {
  cgiHeaderStatusLine(err.status, err.message.c_str(), error_cache_field(err.status).c_str());
  std::fprintf(stderr, "%s\n", err.message.c_str());
}

int serve_request(RequestError (*serve)()) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  arm_request_guard();
  RequestError err;
  try {
    err = serve();
  } catch (const std::bad_alloc&) {
    err = server_error("memory: allocation failed");
  }
  if (err) send_error(err);
  alarm(0);
  // The answer must have reached the web server whole; a full or closed
  // output is the operator's to know.
  errno = 0;
  // An errno already recorded in cgiOutErrno is kept as the earlier cause; a failed flush that
  // leaves errno at 0 counts as EIO.
  if (std::fflush(cgiOut) != 0 && cgiOutErrno == 0) cgiOutErrno = errno != 0 ? errno : EIO;
  if (cgiOutErrno != 0) {
    std::fprintf(stderr, "response: cannot be written: %s\n", std::strerror(cgiOutErrno));
    return 1;
  }
  return 0;
}
