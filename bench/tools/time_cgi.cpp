// Runs a CGI program many times on one query and prints the median, the
// fastest and the 90th percentile of the whole-process wall time.
// usage: lgt_time_cgi CGI RUNS NAME QUERY
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "run_cgi.h"
#include "util/unique_fd.h"

namespace {

// One run; stdout goes to `out_fd`. Returns the wall time, or -1 on failure.
double run(const char* cgi, const char* query, int out_fd) {
  bench::RunSample r;
  return bench::run_cgi(cgi, query, out_fd, &r) ? r.wall_ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lgt_time_cgi CGI RUNS NAME QUERY\n");
    return 2;
  }
  const char* cgi = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  const char* name = argv[3];
  const char* query = argv[4];

  // The first run's answer must be a picture, or the timing means nothing.
  char tmpl[] = "/tmp/lgt_time_XXXXXX";
  const UniqueFd fd(mkstemp(tmpl));
  if (!fd || run(cgi, query, fd.get()) < 0) {
    std::fprintf(stderr, "%s: the program failed\n", name);
    return 1;
  }
  std::string answer(4096, '\0');
  const ssize_t n = pread(fd.get(), answer.data(), answer.size(), 0);
  unlink(tmpl);
  answer.resize(n > 0 ? static_cast<size_t>(n) : 0);
  if (answer.find("\r\n\r\n\x89PNG") == std::string::npos) {
    std::fprintf(stderr, "%s: the answer is not a picture\n", name);
    return 1;
  }

  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(runs));
  for (int i = 0; i < runs; ++i) {
    const double t = run(cgi, query, ChildRun::kDiscard);
    if (t < 0) {
      std::fprintf(stderr, "%s: run %d failed\n", name, i);
      return 1;
    }
    ms.push_back(t);
  }
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[static_cast<size_t>(q * static_cast<double>(ms.size() - 1))]; };
  std::printf("%-28s median %7.2f ms   min %7.2f ms   p90 %7.2f ms   (%d runs)\n", name, at(0.5),
              ms.front(), at(0.9), runs);
  return 0;
}
