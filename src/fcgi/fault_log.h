#pragma once
// The fault log of a long-running program: a fault line is written when it
// is news for its file (role and path), that is when the reason differs
// from the one last logged for it, or the file's identity (device, inode,
// size, modification time, or its absence) has changed since. A fault
// every request meets is logged once, not once per request.
#include <cstddef>

// Installs the filter (util/file_fault.h) for this process.
void log_faults_once_per_change();

// Whether the line is news; remembers it. At most `kFaultMemory` files are
// remembered; past that the memory starts afresh.
bool fault_is_news(const char* role, const char* path, const char* reason);
inline constexpr std::size_t kFaultMemory = 1024;
