/*
 * Scans forward in blocks with pread, which leaves the descriptor's own offset untouched.
 */
#include "lightning/piece_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

off_t line_start_from(int fd, off_t at, off_t size) {
  if (at <= 0) return 0;
  char buf[4096];
  // Starting one byte back keeps an exact line start: in "ab\ncd", 3 gives 3.
  for (off_t off = at - 1; off < size;) {
    ssize_t n;
    do n = ::pread(fd, buf, sizeof buf, off);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return size;
    if (const void* nl = std::memchr(buf, '\n', static_cast<size_t>(n)))
      return off + (static_cast<const char*>(nl) - buf) + 1;
    off += n;
  }
  return size;
}
