// Times two CGI programs on the same query, interleaved (A B, B A, A B, ...)
// so that both see the same machine load, and checks that their answers are
// byte for byte the same. Prints one line: the medians of wall time, CPU time
// (user + system of the process) and peak resident memory of each, and the
// ratios B / A. With QUERY_B, B answers that query instead (another program's
// form of the same request), and the answers are not compared.
// usage: lgt_compare_cgi CGI_A CGI_B RUNS NAME QUERY [QUERY_B]
// Exit status 0 when the answers are identical (or not compared), 1 when
// they differ or a run failed, 2 on a usage error.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "run_cgi.h"
#include "util/file_handle.h"

namespace {

// The whole answer of one run.
bool answer_of(const char* cgi, const char* query, std::string* out) {
  const File f(std::tmpfile());
  if (!f) return false;
  bench::RunSample s;
  const bool ok = bench::run_cgi(cgi, query, fileno(f.get()), &s);
  out->clear();
  std::rewind(f.get());
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out->append(buf, n);
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: lgt_compare_cgi CGI_A CGI_B RUNS NAME QUERY [QUERY_B]\n");
    return 2;
  }
  const char* cgi[2] = {argv[1], argv[2]};
  const int runs = std::max(1, std::atoi(argv[3]));
  const char* name = argv[4];
  const char* queries[2] = {argv[5], argc == 7 ? argv[6] : argv[5]};
  const bool compared = argc == 6;

  std::string answer[2];
  for (int k = 0; k < 2; ++k) {
    if (!answer_of(cgi[k], queries[k], &answer[k])) {
      std::fprintf(stderr, "%s: %s failed\n", name, cgi[k]);
      return 1;
    }
  }
  const bool png = answer[0].find("\r\n\r\n\x89PNG") != std::string::npos;
  const bool same = !compared || answer[0] == answer[1];

  std::vector<double> wall[2], cpu[2], rss[2];
  for (int i = 0; i < runs; ++i) {
    for (int step = 0; step < 2; ++step) {
      const int k = (i + step) % 2;  // alternate which program goes first
      bench::RunSample s;
      if (!bench::run_cgi(cgi[k], queries[k], ChildRun::kDiscard, &s)) {
        std::fprintf(stderr, "%s: run %d of %s failed\n", name, i, cgi[k]);
        return 1;
      }
      wall[k].push_back(s.wall_ms);
      cpu[k].push_back(s.cpu_ms);
      rss[k].push_back(s.rss_mb);
    }
  }
  const double wa = median(wall[0]), wb = median(wall[1]);
  const double ca = median(cpu[0]), cb = median(cpu[1]);
  const double ra = *std::max_element(rss[0].begin(), rss[0].end());
  const double rb = *std::max_element(rss[1].begin(), rss[1].end());
  std::printf("| %-24s | %8.2f | %8.2f | %5.2f | %8.2f | %8.2f | %5.2f | %6.1f | %6.1f | %s |\n",
              name, wa, wb, wb / wa, ca, cb, cb / ca, ra, rb,
              !compared ? "not compared" : !same ? "DIFFERENT" : png ? "identical" : "identical (not a PNG)");
  std::fflush(stdout);
  return same ? 0 : 1;
}
