#pragma once
// One whole-process run of a CGI program for the benchmark tools: the query
// in QUERY_STRING, standard output to a given descriptor, standard error
// discarded; its wall time, CPU time and peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace bench {

struct RunSample {
  double wall_ms = 0, cpu_ms = 0, rss_mb = 0;
};

inline double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double tv_ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// False when the program could not be started or did not exit 0.
inline bool run_cgi(const char* cgi, const char* query, int out_fd, RunSample* s) {
  const double start = now_ms();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(out_fd, 1);
    dup2(null_fd, 2);
    setenv("QUERY_STRING", query, 1);
    execl(cgi, cgi, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  s->wall_ms = now_ms() - start;
  s->cpu_ms = tv_ms(ru.ru_utime) + tv_ms(ru.ru_stime);
  s->rss_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return true;
}

}  // namespace bench
