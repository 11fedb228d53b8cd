#pragma once
// Running a program in a child process and waiting for it, as the tests,
// the benchmark tools and the load client run the CGI programs: the
// environment with some variables set or unset (the query in QUERY_STRING),
// standard output and error onto descriptors of the caller's, discarded or
// closed, an address-space limit. Everything the child needs is made before
// the fork, so that the child only moves descriptors and calls execve: safe
// in a process with threads. Not used by the programs themselves.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "util/unique_fd.h"

extern char** environ;

struct ChildRun {
  static constexpr int kDiscard = -1;  // onto /dev/null
  static constexpr int kClosed = -2;   // the descriptor closed in the child

  const char* program = nullptr;
  const char* argument = nullptr;  // one command-line word, or none
  // Variables for the child, in order: set to the value, or unset when it
  // is null. The rest of the caller's environment is passed on.
  std::vector<std::pair<std::string, const char*>> env;
  int out_fd = kDiscard, err_fd = kDiscard;
  unsigned long address_space = 0;  // RLIMIT_AS in bytes, 0 unlimited
};

struct ChildExit {
  bool started = false;  // false: no process (fork failed)
  int status = -1;       // the exit status; 128 + the signal that ended it; 127: exec failed
  double wall_ms = 0;    // from the fork to the end of the wait
  double cpu_ms = 0;     // user and system time of the child
  long max_rss_kib = 0;  // its peak resident memory
};

// The CGI program `program` with `query` in QUERY_STRING.
inline ChildRun cgi_child(const char* program, const char* query) {
  ChildRun run;
  run.program = program;
  run.env.emplace_back("QUERY_STRING", query);
  return run;
}

inline double monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline ChildExit run_child(const ChildRun& run) {
  // The child's environment: the caller's, with run.env applied in order.
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  for (const auto& [name, value] : run.env) {
    const std::string prefix = name + "=";
    std::erase_if(vars, [&](const std::string& v) { return v.compare(0, prefix.size(), prefix) == 0; });
    if (value) vars.push_back(prefix + value);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  const char* argv[] = {run.program, run.argument, nullptr};
  const UniqueFd null = open_fd("/dev/null", O_WRONLY);
  const int to[2] = {run.out_fd == ChildRun::kDiscard ? null.get() : run.out_fd,
                     run.err_fd == ChildRun::kDiscard ? null.get() : run.err_fd};
  const rlimit limit{run.address_space, run.address_space};

  ChildExit e;
  const double start = monotonic_ms();
  const pid_t pid = fork();
  if (pid < 0) return e;
  if (pid == 0) {
    for (int k = 0; k < 2; ++k) {
      if (to[k] >= 0) dup2(to[k], 1 + k);
      else ::close(1 + k);
    }
    if (run.address_space > 0) setrlimit(RLIMIT_AS, &limit);
    execve(run.program, const_cast<char* const*>(argv), envp.data());
    _exit(127);
  }
  e.started = true;
  int st = 0;
  rusage ru{};
  while (wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
  }
  e.wall_ms = monotonic_ms() - start;
  e.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  e.cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
  e.max_rss_kib = ru.ru_maxrss;
  return e;
}
