#pragma once
// Reading a day file in pieces, as fgets with a 1024-byte buffer reads it,
// from a large buffer of the caller's without copying: the raw reader's
// loop and the accumulator's take their lines from here.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

// Hands out the lines of a file as fgets with a 1024-byte buffer does: a
// line longer than 1023 characters comes in pieces of at most 1023. Reads
// the bytes [from, to) of the file (to the end when `to` is kToEnd). A piece
// never holds a line end but as its last byte, so every line start is a
// piece start: a range that starts at a line start gives the pieces a read
// of the whole file gives there.
class PieceReader {
 public:
  static constexpr size_t kPiece = 1023;
  static constexpr off_t kToEnd = -1;
  PieceReader(int fd, std::vector<char>* buf, off_t from = 0, off_t to = kToEnd)
      : fd_(fd), buf_(*buf), off_(from), to_(to) {}

  // The next piece, [*begin, *end), in the reader's buffer (valid until the
  // next call; the byte at *end may be overwritten meanwhile, and is the
  // caller's to put back). False at the end of the bytes.
  bool next(char** begin, char** end);
  // The errno of a read that failed (the pieces end there), or 0.
  int error() const { return error_; }
  // The end of the buffer: the bytes of a piece and those after it up to
  // here may be read (past the data they are stale or zero).
  const char* limit() const { return buf_.data() + buf_.size(); }

 private:
  int fd_;
  std::vector<char>& buf_;
  off_t off_, to_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

// Inline: it runs once a line, in the readers' innermost loops.
inline bool PieceReader::next(char** begin, char** end) {
  for (;;) {
    const size_t avail = len_ - pos_;
    const size_t lim = avail < kPiece ? avail : kPiece;
    char* s = buf_.data() + pos_;
    if (void* nl = std::memchr(s, '\n', lim)) {
      *begin = s;
      *end = static_cast<char*>(nl) + 1;
      pos_ += static_cast<size_t>(*end - s);
      return true;
    }
    if (lim == kPiece || (eof_ && avail > 0)) {
      *begin = s;
      *end = s + lim;
      pos_ += lim;
      return true;
    }
    if (eof_) return false;
    std::memmove(buf_.data(), s, avail);
    len_ = avail;
    pos_ = 0;
    // One byte stays free past the data for the NUL after a piece.
    size_t want = buf_.size() - 1 - len_;
    if (to_ != kToEnd && static_cast<off_t>(want) > to_ - off_) want = static_cast<size_t>(to_ - off_);
    // A whole file is read as a stream (any kind of file); a range needs
    // positioned reads.
    const bool whole = off_ == 0 && to_ == kToEnd;
    ssize_t n = 0;
    if (want > 0) {
      char* to = buf_.data() + len_;
      do n = whole ? ::read(fd_, to, want) : ::pread(fd_, to, want, off_);
      while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
      eof_ = true;
      if (n < 0) error_ = errno;
    } else {
      len_ += static_cast<size_t>(n);
      if (!whole) off_ += n;
    }
  }
}

// The first line start at or after `at` in the file `fd` of `size` bytes:
// the position after the first line end at or after at - 1; `size` when
// there is none before it.
off_t line_start_from(int fd, off_t at, off_t size);
