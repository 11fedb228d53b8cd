/*
 * Keeps a fixed set of forked workers running, one per slot, until a stop signal comes. The parent
 * blocks in waitpid, finds the slot of the child that ended, logs the ending unless its exit
 * status was 0, and forks again into that slot. SIGTERM and SIGINT only set g_stopping, which ends
 * the loop; the remaining workers are then terminated and reaped.
 */
#include "fcgi/supervisor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stopping = 0;
extern "C" void on_stop(int) { g_stopping = 1; }

struct Slot {
  pid_t pid = -1;
  time_t started = 0;
};

pid_t start_worker(int (*work)(void*), void* arg) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child inherits the parent's handlers, under which SIGTERM would only set a flag that the
  // parent's loop reads.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::fflush(stderr);
  _exit(work(arg));
}

void log_ending(pid_t pid, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFSIGNALED(status))
    std::fprintf(stderr, "fastcgi: worker %d ended by signal %d (%s); replaced\n", static_cast<int>(pid),
                 WTERMSIG(status), strsignal(WTERMSIG(status)));
  else
    std::fprintf(stderr, "fastcgi: worker %d ended with status %d; replaced\n", static_cast<int>(pid),
                 WEXITSTATUS(status));
}

}  // namespace

int supervise(int workers, int (*work)(void* arg), void* arg) {
  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);  // no SA_RESTART: waitpid returns
  sigaction(SIGINT, &sa, nullptr);
  std::vector<Slot> slots(static_cast<size_t>(workers));
  for (Slot& s : slots) {
    s.pid = start_worker(work, arg);
    s.started = std::time(nullptr);
    if (s.pid < 0) std::fprintf(stderr, "fastcgi: cannot start a worker: %s\n", std::strerror(errno));
  }
  while (!g_stopping) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      if (errno == ECHILD) {  // every fork failed: try again shortly
        sleep(1);
        for (Slot& s : slots)
          if (s.pid < 0) s.pid = start_worker(work, arg), s.started = std::time(nullptr);
        continue;
      }
      break;
    }
    for (Slot& s : slots) {
      if (s.pid != pid) continue;
      log_ending(pid, status);
      // std::time counts whole seconds, so a worker started at 10.9 and gone at 11.1 is replaced
      // without the pause.
      if (std::time(nullptr) - s.started < 1 && !g_stopping) sleep(1);
      // A stop signal also cuts the sleep short, hence this second test before forking.
      if (g_stopping) {
        s.pid = -1;
        break;
      }
      s.pid = start_worker(work, arg);
      s.started = std::time(nullptr);
      break;
    }
  }
  // All are signalled before the first wait, so they wind down side by side.
  for (const Slot& s : slots)
    if (s.pid > 0) kill(s.pid, SIGTERM);
  for (const Slot& s : slots)
    if (s.pid > 0) waitpid(s.pid, nullptr, 0);
  return 0;
}
