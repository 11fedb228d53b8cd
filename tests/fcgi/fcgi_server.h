#pragma once
// The FastCGI program of the tests' own tree, run for one test: its tree
// (a demo tree with the accumulator's grids, made once), the program under
// test started on a socket of its own, and the CGI programs it must equal.
#include <string>
#include <vector>

#include "fcgi/fcgi_client.h"

namespace fcgi_test {

// The tree every program here reads (their compiled-in data root).
std::string tree_root();
// Makes the tree unless it is there and newer than the demo-data tool;
// false when a tool failed.
bool ensure_tree();

// Runs `argv` to its end; the exit status.
int run_program(const std::vector<std::string>& argv);

// lgtmap.fcgi on a socket in a fresh folder, ended with SIGTERM at the end
// of the scope; its standard error goes to a file.
class Server {
 public:
  // `address_space`: RLIMIT_AS of the process (0: unlimited).
  explicit Server(std::vector<std::string> args, unsigned long address_space = 0);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ready() const { return ready_; }
  const std::string& socket() const { return socket_; }
  // What the program has written to standard error so far.
  std::string log() const;
  // Sends one request with the CGI surroundings the tests give both kinds of program.
  Answer ask(const Params& params, bool hang_up_early = false) const;

 private:
  std::string dir_, socket_, log_;
  int pid_ = -1;
  bool ready_ = false;
};

// The CGI programs' answer to the same request (the picture's, or the
// numbers' when `numbers`).
struct CgiAnswer {
  std::string out;
  int status = -1;
};
CgiAnswer ask_cgi(bool numbers, const Params& params, unsigned long address_space = 0);
// The map service's.
CgiAnswer ask_wms_cgi(const Params& params);

// The parameters of a GET request for `query` to the picture or the numbers,
// or to the map service.
Params get_request(bool numbers, const std::string& query);
Params wms_request(const std::string& query);

}  // namespace fcgi_test
