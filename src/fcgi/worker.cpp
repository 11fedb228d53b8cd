#include "fcgi/worker.h"

#include <fcgiapp.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/cgi_main.h"
#include "cgi/cgi.h"
#include "cgi/request_guard.h"
#include "fcgi/fault_log.h"
#include "lightning/density_grid.h"
#include "lightning/grid_file.h"
#include "lightning/raw_strikes.h"
#include "overlay/fonts.h"
#include "render/topo.h"
#include "stats/stat_main.h"
#include "util/file_identity.h"
#include "wms/wms_main.h"

extern char** environ;

namespace {

// What the signal handler and the fatal answer need of the request in course.
volatile std::sig_atomic_t g_idle = 1;        // waiting for a request
volatile std::sig_atomic_t g_stop = 0;        // SIGTERM came during a request
volatile std::sig_atomic_t g_delivering = 0;  // the held answer is being handed over
int g_connection = -1;
int g_request_id = 0;

constexpr unsigned char kVersion = 1;
constexpr unsigned char kStdout = 6;
constexpr unsigned char kEndRequest = 3;

void put_header(unsigned char* h, unsigned char type, int id, unsigned long length) {
  h[0] = kVersion;
  h[1] = type;
  h[2] = static_cast<unsigned char>((id >> 8) & 0xFF);
  h[3] = static_cast<unsigned char>(id & 0xFF);
  h[4] = static_cast<unsigned char>((length >> 8) & 0xFF);
  h[5] = static_cast<unsigned char>(length & 0xFF);
  h[6] = 0;
  h[7] = 0;
}

bool write_all(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Ends the request in course with `answer` (under 64 KB) as its whole
// standard output and exit status 1, written with write(2) alone: it runs
// in a signal handler and while memory is exhausted.
void answer_on_connection(const char* answer, unsigned long n) {
  if (g_idle || g_delivering || g_connection < 0) return;
  static unsigned char out[8 + 1024 + 8 + 16];
  if (n > 1024) n = 1024;
  size_t at = 0;
  put_header(out, kStdout, g_request_id, n);
  at = 8;
  std::memcpy(out + at, answer, n);
  at += n;
  put_header(out + at, kStdout, g_request_id, 0);
  at += 8;
  put_header(out + at, kEndRequest, g_request_id, 8);
  at += 8;
  const unsigned char end[8] = {0, 0, 0, 1, 0, 0, 0, 0};  // status 1, request complete
  std::memcpy(out + at, end, 8);
  at += 8;
  write_all(g_connection, out, at);
}

// The 500 answer the CGI sends for `line`, composed without allocating.
unsigned long server_fault_text(const char* line, char* text, unsigned long size) {
  const int n = std::snprintf(text, size, "Status: 500 %s\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\n%s\n",
                              cgiReasonPhrase(500), line);
  if (n < 0) return 0;
  return static_cast<unsigned long>(n) < size ? static_cast<unsigned long>(n) : size - 1;
}

// The fatal answer: the 500 on the connection, its line on standard error.
void answer_fatal(const char* line) {
  static char text[512];
  answer_on_connection(text, server_fault_text(line, text, sizeof text));
  std::fprintf(stderr, "%s\n", line);
}

extern "C" void on_term(int) {
  if (g_idle) _exit(0);
  g_stop = 1;
}

// The request's parameters first, then the worker's own environment.
class RequestEnvironment {
 public:
  RequestEnvironment() {
    for (char** e = environ; e && *e; ++e) own_.push_back(*e);
    own_.push_back(nullptr);
  }
  void enter(char** params) {
    merged_.clear();
    for (char** e = params; e && *e; ++e) merged_.push_back(*e);
    merged_.insert(merged_.end(), own_.begin(), own_.end());
    environ = merged_.data();
  }
  void leave() { environ = own_.data(); }

 private:
  std::vector<char*> own_;
  std::vector<char*> merged_;
};

// Answers one accepted request: the whole answer held, then handed over.
void answer_request(FCGX_Request& req) {
  char* held = nullptr;
  size_t held_len = 0;
  FILE* out = open_memstream(&held, &held_len);
  if (!out) {
    answer_fatal("memory: allocation failed");
    _exit(1);
  }
  cgiOut = out;
  cgiResponseStarted = 0;
  cgiOutErrno = 0;
  const char* script = std::getenv("SCRIPT_NAME");
  const int status = asks_for_numbers(script) ? statMain() : asks_for_map_service(script) ? wmsMain() : cgiMain();
  const bool whole = std::fclose(out) == 0 && status == 0;
  cgiOut = nullptr;
  g_delivering = 1;
  const char* answer = held;
  size_t answer_len = held_len;
  char fault[512];
  if (!whole) {
    // The held answer could not grow (memory ran out): not half of it, the 500.
    const char line[] = "memory: allocation failed";
    answer_len = server_fault_text(line, fault, sizeof fault);
    answer = fault;
    std::fprintf(stderr, "%s\n", line);
  }
  FCGX_SetExitStatus(whole ? 0 : 1, req.out);
  if (FCGX_PutStr(answer, static_cast<int>(answer_len), req.out) < 0 || FCGX_FClose(req.out) != 0) {
    const int e = FCGX_GetError(req.out);
    std::fprintf(stderr, "response: cannot be written: %s\n", e > 0 ? std::strerror(e) : "FastCGI stream error");
  }
  std::free(held);
}

}  // namespace

namespace {

// Whether the last part of SCRIPT_NAME begins with `program`.
bool names_program(const char* script_name, const char* program) {
  if (!script_name) return false;
  const char* last = std::strrchr(script_name, '/');
  last = last ? last + 1 : script_name;
  return std::strncmp(last, program, std::strlen(program)) == 0;
}

}  // namespace

bool asks_for_numbers(const char* script_name) { return names_program(script_name, "lgtstat"); }
bool asks_for_map_service(const char* script_name) { return names_program(script_name, "lgtwms"); }

int run_worker(const WorkerSettings& s) {
  if (FCGX_Init() != 0) {
    std::fprintf(stderr, "fastcgi: the library cannot start\n");
    return 1;
  }
  FCGX_Request req;
  if (FCGX_InitRequest(&req, s.listen_fd, 0) != 0) {
    std::fprintf(stderr, "fastcgi: cannot set up a request\n");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = on_term;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  set_time_limit_answer(answer_on_connection);
  set_fatal_answer(answer_fatal);
  log_faults_once_per_change();
  // Every request allocates the same few large arrays (strikes, grids,
  // the picture, its PNG): held in the heap from one request to the next
  // instead of mapped and unmapped each time, their pages are not faulted
  // in afresh. The heap keeps at most kKeptFree of freed memory.
  constexpr int kMmapFrom = 32 << 20, kKeptFree = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapFrom);
  mallopt(M_TRIM_THRESHOLD, kKeptFree);
  keep_terrain_between_requests(true);
  keep_raw_strikes_between_requests(static_cast<size_t>(s.strikes_mb) << 20, strike_cell);
  keep_grids_between_requests(static_cast<size_t>(s.grids_mb) << 20);
  keep_parsed_files_between_requests(true);
  keep_fonts_between_requests(true);
  RequestEnvironment env;
  for (long n = 0; s.max_requests == 0 || n < s.max_requests; ++n) {
    g_idle = 1;
    if (g_stop) break;
    if (FCGX_Accept_r(&req) < 0) {
      if (g_stop) break;
      std::fprintf(stderr, "fastcgi: accept failed: %s\n", std::strerror(errno));
      return 1;
    }
    g_connection = req.ipcFd;
    g_request_id = req.requestId;
    g_delivering = 0;
    g_idle = 0;
    env.enter(req.envp);
    answer_request(req);
    env.leave();
    g_idle = 1;
    FCGX_Finish_r(&req);
    g_connection = -1;
  }
  FCGX_Free(&req, 1);
  return 0;
}
