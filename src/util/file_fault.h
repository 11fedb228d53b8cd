#pragma once
// The one log line for a fault of an installation file (missing, unreadable,
// cut short, malformed), on standard error:
//   "file fault: <role>: <path>: <reason>"
// `role` says what the file is for ("map lines", "terrain", "day grid", ...);
// `reason` is the system's text (strerror) or what is wrong with the content.
#include <cerrno>
#include <cstdio>
#include <cstring>

// A long-running program logs a fault once per change, not once per
// request: its filter says whether the line is news. None: every line.
using FaultFilter = bool (*)(const char* role, const char* path, const char* reason);
inline FaultFilter& fault_filter() {
  static FaultFilter filter = nullptr;
  return filter;
}

inline void log_file_fault(const char* role, const char* path, const char* reason) {
  if (fault_filter() && !fault_filter()(role, path, reason)) return;
  std::fprintf(stderr, "file fault: %s: %s: %s\n", role, path, reason);
}

// The same with the reason taken from errno.
inline void log_file_errno(const char* role, const char* path, int err = errno) {
  log_file_fault(role, path, std::strerror(err));
}
