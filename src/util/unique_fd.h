#pragma once
// The owner of a POSIX file descriptor: closed however the owner's scope
// ends, or earlier with close(), which says whether close(2) failed (where a
// write's late failure shows). The streams' owners are in file_handle.h.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up to a new owner (a stream that closes it).
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now: 0, or the errno of close(2).
  int close() {
    if (fd_ < 0) return 0;
    return ::close(release()) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC; no descriptor when it fails (errno says why).
inline UniqueFd open_fd(const char* path, int flags, mode_t mode = 0) {
  return UniqueFd(::open(path, flags | O_CLOEXEC, mode));
}

// The two ends of a pipe, both close-on-exec (dup2 onto a standard
// descriptor clears the flag on the copy).
struct Pipe {
  UniqueFd read, write;
};
// false (errno says why) when pipe2(2) fails.
inline bool open_pipe(Pipe* p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p->read.reset(fds[0]);
  p->write.reset(fds[1]);
  return true;
}

// fsync(2) of a folder, so that a rename or a new entry in it lasts ("" is
// the working folder): 0, or the errno of the failure.
inline int sync_folder(const char* dir) {
  const UniqueFd fd = open_fd(*dir ? dir : ".", O_RDONLY | O_DIRECTORY);
  if (!fd) return errno;
  return ::fsync(fd.get()) == 0 ? 0 : errno;
}
