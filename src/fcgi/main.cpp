// Process entry of the FastCGI program lgtmap.fcgi: the picture and the
// activity numbers from long-running workers.
//
//   lgtmap.fcgi [--socket PATH|HOST:PORT|:PORT] [--workers N] [--max-requests N] [--keep-strikes-mb N]
//                [--keep-grids-mb N]
//
// Without --socket the listening socket is standard input, as FastCGI
// managers pass it (spawn-fcgi, a web server's own spawning, a systemd
// socket unit with StandardInput=socket). --workers: the processes that
// answer (default: the number of processors); --max-requests: the requests
// a worker answers before it is renewed (default 10000; 0: no bound);
// --keep-strikes-mb: the parsed raw strikes a worker keeps (default 128);
// --keep-grids-mb: the decoded accumulated grids it keeps (default 256).
#include <fcgiapp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fcgi/supervisor.h"
#include "fcgi/worker.h"
#include "util/version.h"

namespace {

constexpr long kDefaultMaxRequests = 10000;
constexpr int kBacklog = 128;

const char kUsage[] =
    "usage: lgtmap.fcgi [--socket PATH|HOST:PORT|:PORT] [--workers N] [--max-requests N] [--keep-strikes-mb N]\n"
    "                   [--keep-grids-mb N]\n"
    "       lgtmap.fcgi --help | --version\n";

const char kHelp[] =
    "\n"
    "Answers the requests of lgtmap.cgi (the picture) and lgtstat.cgi (the\n"
    "activity numbers) as FastCGI, byte for byte as they do, from long-running\n"
    "workers. A request whose SCRIPT_NAME ends in a name beginning with\n"
    "\"lgtstat\" gets the numbers, any other the picture.\n"
    "\n"
    "  --socket ADDRESS    listen on a Unix socket (a path) or TCP (HOST:PORT,\n"
    "                      :PORT); without it, on standard input, as spawn-fcgi,\n"
    "                      a web server or a systemd socket unit passes it\n"
    "  --workers N         processes that answer (default: the processors)\n"
    "  --max-requests N    requests a worker answers before a fresh one takes\n"
    "                      its place (default 10000; 0: no bound)\n"
    "  --keep-strikes-mb N the parsed strikes of raw day files a worker keeps\n"
    "                      between requests, in MB (default 128; 0: none)\n"
    "  --keep-grids-mb N   the decoded accumulated grids a worker keeps between\n"
    "                      requests, in MB (default 256, 2 to 8 MB a grid; 0: none)\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool read_count(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool is_listening_socket(int fd) {
  int listening = 0;
  socklen_t len = sizeof listening;
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening;
}

int work(void* arg) { return run_worker(*static_cast<WorkerSettings*>(arg)); }

}  // namespace

int main(int argc, char** argv) {
  const char* socket_path = nullptr;
  long workers = sysconf(_SC_NPROCESSORS_ONLN);
  if (workers < 1) workers = 1;
  WorkerSettings settings;
  settings.max_requests = kDefaultMaxRequests;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--version") {
      print_version(stdout, "lgtmap.fcgi");
      return 0;
    }
    if (a == "--help") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    if (a == "--socket") {
      socket_path = v;
    } else if (a == "--workers") {
      if (!read_count(v, 1, 1024, &workers)) return usage();
    } else if (a == "--keep-strikes-mb") {
      if (!read_count(v, 0, 1L << 20, &settings.strikes_mb)) return usage();
    } else if (a == "--keep-grids-mb") {
      if (!read_count(v, 0, 1L << 20, &settings.grids_mb)) return usage();
    } else if (a == "--max-requests") {
      if (!read_count(v, 0, 1L << 40, &settings.max_requests)) return usage();
    } else {
      return usage();
    }
  }
  if (socket_path) {
    // A socket file left by an earlier run is replaced.
    struct stat st {};
    if (socket_path[0] == '/' && stat(socket_path, &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socket_path);
    if (FCGX_Init() != 0) return 1;
    settings.listen_fd = FCGX_OpenSocket(socket_path, kBacklog);
    if (settings.listen_fd < 0) {
      std::fprintf(stderr, "fastcgi: cannot listen on %s\n", socket_path);
      return 1;
    }
  } else if (!is_listening_socket(0)) {
    std::fprintf(stderr, "fastcgi: standard input is no listening socket; pass --socket\n");
    return usage();
  }
  return supervise(static_cast<int>(workers), work, &settings);
}
