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

#include "util/unique_fd.h"

// What a file of this type is, for a log line; nullptr for a regular file.
inline const char* not_regular_reason(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

// A descriptor open for reading on the regular file at `path`, or none with
// *reason set (errno that of a failed open, ENOENT for a missing file;
// EISDIR for a folder, 0 for another type).
inline UniqueFd open_regular(const char* path, std::string* reason) {
  // errno as the failure left it, after the descriptor has closed.
  const auto fail = [reason](int err, const char* why) {
    *reason = why ? why : std::strerror(err);
    errno = err;
    return UniqueFd();
  };
  UniqueFd fd = open_fd(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return fail(errno, nullptr);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    const int err = errno;
    fd.reset();
    return fail(err, nullptr);
  }
  if (const char* why = not_regular_reason(st.st_mode)) {
    fd.reset();
    return fail(S_ISDIR(st.st_mode) ? EISDIR : 0, why);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    fd.reset();
    return fail(err, nullptr);
  }
  return fd;
}
