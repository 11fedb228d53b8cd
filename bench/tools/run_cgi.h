#pragma once
// One whole-process run of a CGI program for the benchmark tools: the query
// in QUERY_STRING, standard output to a given descriptor, standard error
// discarded; its wall time, CPU time and peak memory.
#include "util/child_process.h"

namespace bench {

struct RunSample {
  double wall_ms = 0, cpu_ms = 0, rss_mb = 0;
};

// False when the program could not be started or did not exit 0.
inline bool run_cgi(const char* cgi, const char* query, int out_fd, RunSample* s) {
  ChildRun run = cgi_child(cgi, query);
  run.out_fd = out_fd;
  const ChildExit e = run_child(run);
  if (!e.started || e.status != 0) return false;
  s->wall_ms = e.wall_ms;
  s->cpu_ms = e.cpu_ms;
  s->rss_mb = static_cast<double>(e.max_rss_kib) / 1024.0;
  return true;
}

}  // namespace bench
