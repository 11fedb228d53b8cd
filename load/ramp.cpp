/*
 * Samples the memory of running programs from /proc, decides whether the ramp goes on after a
 * step, and words the step's report. ramp_stop and step_line share failures_text, so the reason
 * and the report name failures alike.
 */
#include "ramp.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace load {

ProcessPeak sample_processes(const std::string& comm) {
  ProcessPeak p;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) return p;
  // statm counts in pages; with pages of 4096 bytes each is 4 KiB.
  const long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  const bool by_path = comm.find('/') != std::string::npos;
  std::error_code ec;
  // /proc/PID/exe gives a resolved path, so links in the given one are resolved before comparing.
  const std::filesystem::path program = by_path ? std::filesystem::weakly_canonical(comm, ec) : "";
  while (const dirent* e = readdir(proc.get())) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    if (by_path) {
      if (std::filesystem::read_symlink(dir + "/exe", ec) != program) continue;
    } else {
      std::string name;
      // Linux keeps only 15 characters of a name in comm, so a longer one has to be given cut.
      if (!std::getline(std::ifstream(dir + "/comm"), name) || name != comm) continue;
    }
    long size = 0, resident = 0;
    if (!(std::ifstream(dir + "/statm") >> size >> resident)) continue;  // ended meanwhile
    ++p.processes;
    // Pages shared between processes count once in each, so the sum can exceed the memory really
    // in use.
    p.rss_kib += resident * page_kib;
    p.largest_kib = std::max(p.largest_kib, resident * page_kib);
  }
  return p;
}

std::string ramp_stop(const RampStep& step, double p99_bound_ms) {
  // Failures come first, so that a wrong answer is named even when the times are past the bound
  // too.
  if (!step.failures.empty()) return "unexpected answers: " + failures_text(step.failures);
  if (step.requests == 0) return "no right answer at all";
  if (step.p99_ms > p99_bound_ms) {
    char why[96];
    std::snprintf(why, sizeof why, "p99 %.0f ms is above %.0f ms", step.p99_ms, p99_bound_ms);
    return why;
  }
  return "";
}

std::string failures_text(const std::map<std::string, long>& failures) {
  if (failures.empty()) return "none";
  std::string out;
  for (const auto& [kind, n] : failures) {
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " x " + kind;
  }
  return out;
}

std::string step_line(const std::string& label, const RampStep& step) {
  char line[512];
  // snprintf cuts the line at 511 characters, which shortens a long list of failures at its end.
  std::snprintf(line, sizeof line,
                "%s: %4d clients: %7.1f right answers/s, p50 %5.0f ms, p99 %5.0f ms; "
                "at most %d programs, %.0f MiB at once; unexpected: %s",
                label.c_str(), step.clients, step.seconds > 0 ? static_cast<double>(step.requests) / step.seconds : 0.0,
                step.p50_ms, step.p99_ms, step.peak.processes, static_cast<double>(step.peak.rss_kib) / 1024.0,
                failures_text(step.failures).c_str());
  return line;
}

}  // namespace load
