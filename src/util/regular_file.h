#pragma once
// Opening a data file only when it is a regular file. A FIFO in a data
// file's place would block the open or the first read until a writer comes,
// a device or socket might never end: neither is data. The open itself does
// not wait (O_NONBLOCK, cleared again once the file is known to be regular).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// What a file of this type is, for a log line; nullptr for a regular file.
inline const char* not_regular_reason(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

// A descriptor open for reading on the regular file at `path`, or -1 with
// *reason set (errno that of a failed open, ENOENT for a missing file;
// EISDIR for a folder, 0 for another type). The caller closes the descriptor.
inline int open_regular(const char* path, std::string* reason) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    *reason = std::strerror(err);
    errno = err;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    *reason = std::strerror(err);
    errno = err;
    return -1;
  }
  if (const char* why = not_regular_reason(st.st_mode)) {
    ::close(fd);
    *reason = why;
    errno = S_ISDIR(st.st_mode) ? EISDIR : 0;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    *reason = std::strerror(err);
    errno = err;
    return -1;
  }
  return fd;
}
