/*
 * Prepares the data tree that the tests share, starts the FastCGI program as a child process, and
 * runs the CGI programs on the same parameters so that a test can compare both answers.
 * ensure_tree comes first, since the programs read that tree; a Server then lives for one test,
 * and its socket and log sit in a folder removed with it. Both kinds of program take the same
 * Params list, sent over the socket by Server::ask and turned into a query and environment by
 * ask_program.
 */
#include "fcgi/fcgi_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/fixture.h"

extern char** environ;

namespace fcgi_test {
namespace {

namespace fs = std::filesystem;

// A small land with a coast and a border, for the map lines and terrain.
const char kOutlines[] =
    "box 95 15 175 70\n"
    "line coast 4\n125.5 34\n130 34\n130 38.5\n125.5 38.5\n"
    "line border 2\n125.5 38\n130 38\n"
    "ring 4\n125.5 34\n130 34\n130 38.5\n125.5 38.5\n";

std::string stamp_path() { return tree_root() + ".made"; }

}  // namespace

std::string tree_root() { return LGT_FCGI_ROOT; }

// Gives -1 when the program cannot be spawned and 128 plus the signal number when a signal ended
// it, so SIGKILL (9) reads as 137. argv[0] must be a path, as posix_spawn does not search PATH.
int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool ensure_tree() {
  std::error_code ec;
  const auto made = fs::last_write_time(stamp_path(), ec);
  if (!ec && made > fs::last_write_time(LGT_DEMO_DATA_PATH) && fs::exists(tree_root())) return true;
  // The stamp goes before the build and returns only after both tools succeed, so a build broken
  // off halfway is made again on the next run.
  fs::remove_all(tree_root());
  fs::remove(stamp_path(), ec);
  const std::string outlines = tree_root() + ".outlines";
  fixture::write_file(outlines, kOutlines);
  const std::string root = tree_root();
  if (run_program({LGT_DEMO_DATA_PATH, "generate", "--root", root, "--date", "20240615", "--days", "2",
                   "--outlines", outlines}) != 0 ||
      run_program({LGT_ACCUMULATE_PATH, "--root", root, "--from", "20240614", "--to", "20240615"}) != 0)
    return false;
  fixture::write_file(stamp_path(), "");
  return true;
}

Server::Server(std::vector<std::string> args, unsigned long address_space) {
  static int serial = 0;
  dir_ = fixture::temp_root() + "/fcgi-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  socket_ = dir_ + "/sock";
  log_ = dir_ + "/stderr";
  args.insert(args.begin(), {LGT_FCGI_PATH, "--socket", socket_});
  const pid_t pid = fork();
  if (pid == 0) {
    if (FILE* f = std::freopen(log_.c_str(), "w", stderr)) (void)f;
    // Set in the child, the limit survives execv and leaves the test process unlimited.
    if (address_space > 0) {
      const rlimit lim{address_space, address_space};
      setrlimit(RLIMIT_AS, &lim);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  pid_ = pid;
  ready_ = pid > 0 && wait_for_socket(socket_, 10);
}

Server::~Server() {
  // After a failed fork pid_ is -1, and kill(-1, ...) would signal every process the user may
  // reach.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string Server::log() const { return fixture::read_file(log_); }

Answer Server::ask(const Params& params, bool hang_up_early) const { return request(socket_, params, hang_up_early); }

namespace {

CgiAnswer ask_program(const char* program, const Params& params, unsigned long address_space) {
  fixture::CgiRun run;
  run.program = program;
  run.tz = nullptr;
  run.address_space = address_space;
  for (const auto& [name, value] : params) {
    // Points into params, which outlives the run because the binding is a reference.
    if (name == "QUERY_STRING") run.query = value.c_str();
    else run.env.emplace_back(name, value);
  }
  const fixture::CgiResult r = fixture::run_cgi(run);
  return {r.out, r.status};
}

Params request_to(const char* script_name, const std::string& query) {
  // Order matters: tests read the script name at index 2.
  return {{"GATEWAY_INTERFACE", "CGI/1.1"},
          {"REQUEST_METHOD", "GET"},
          {"SCRIPT_NAME", script_name},
          {"QUERY_STRING", query},
          {"TZ", "UTC"}};
}

}  // namespace

CgiAnswer ask_cgi(bool numbers, const Params& params, unsigned long address_space) {
  return ask_program(numbers ? LGT_FCGI_STAT_CGI_PATH : LGT_FCGI_CGI_PATH, params, address_space);
}

CgiAnswer ask_wms_cgi(const Params& params) { return ask_program(LGT_FCGI_WMS_CGI_PATH, params, 0); }

Params get_request(bool numbers, const std::string& query) {
  return request_to(numbers ? "/cgi-bin/lgtstat.cgi" : "/cgi-bin/lgtmap.cgi", query);
}

Params wms_request(const std::string& query) { return request_to("/cgi-bin/lgtwms.cgi", query); }

}  // namespace fcgi_test
