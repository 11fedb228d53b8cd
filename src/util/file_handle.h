#pragma once
// Owning handles of C file streams: closed however the owner's scope ends.
// Descriptors have theirs in unique_fd.h.
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "util/unique_fd.h"

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct GzCloser {
  void operator()(gzFile f) const { gzclose(f); }
};
using GzFile = std::unique_ptr<gzFile_s, GzCloser>;

// A stream over the descriptor, which then belongs to the stream; when it
// cannot be made the descriptor stays with `fd` (errno says why).
inline File stream_of(UniqueFd& fd, const char* mode) {
  File f(::fdopen(fd.get(), mode));
  if (f) fd.release();
  return f;
}
inline GzFile gz_stream_of(UniqueFd& fd, const char* mode) {
  GzFile f(gzdopen(fd.get(), mode));
  if (f) fd.release();
  return f;
}

// Closes the stream now: gzclose's status (Z_OK, or Z_ERRNO when a buffered
// write failed at the end).
inline int close_gz(GzFile& f) { return gzclose(f.release()); }
