#include "lightning/grid_file.h"

#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "util/file_handle.h"
#include "util/numeric.h"

namespace {

constexpr unsigned kGzBuffer = 1u << 17;  // fewer, larger reads than zlib's 8 KB

GridFileRead done(GridFileStatus s, size_t bytes, std::string reason = {}) {
  return {s, bytes / sizeof(int32_t), std::move(reason)};
}

// zlib's text for the stream's last error; errno's for a system error.
std::string gz_reason(gzFile f) {
  int code = Z_OK;
  const char* text = gzerror(f, &code);
  if (code == Z_ERRNO) return std::strerror(errno);
  return text && *text ? text : "read error";
}

}  // namespace

GridFileRead read_grid_file(const char* path, int32_t* cells) {
  errno = 0;
  GzFile f(gzopen(path, "rb"));
  if (!f) {
    if (errno == ENOENT) return done(GridFileStatus::kMissing, 0, std::strerror(errno));
    return done(GridFileStatus::kUnreadable, 0, errno ? std::strerror(errno) : "cannot open");
  }
  gzbuffer(f.get(), kGzBuffer);
  auto* out = reinterpret_cast<unsigned char*>(cells);
  size_t got = 0;
  // gzread takes an unsigned count; read in large pieces up to the full size.
  while (got < kGridFileBytes) {
    const size_t want = kGridFileBytes - got < (1u << 30) ? kGridFileBytes - got : (1u << 30);
    const int n = gzread(f.get(), out + got, static_cast<unsigned>(want));
    if (n < 0) return done(GridFileStatus::kCorrupt, got, gz_reason(f.get()));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < got / sizeof(int32_t); ++i)
      cells[i] = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(cells[i])));
  }
  if (got < kGridFileBytes) {
    int code = Z_OK;
    gzerror(f.get(), &code);
    if (code != Z_OK && code != Z_BUF_ERROR) return done(GridFileStatus::kCorrupt, got, gz_reason(f.get()));
    return done(GridFileStatus::kShort, got,
                std::to_string(got) + " of " + std::to_string(kGridFileBytes) + " bytes");
  }
  // Full size: one more byte tells an oversized file; reading to the end of
  // the stream checks the last member's checksum.
  unsigned char extra = 0;
  const int n = gzread(f.get(), &extra, 1);
  if (n < 0) return done(GridFileStatus::kCorrupt, got, gz_reason(f.get()));
  if (n > 0) return done(GridFileStatus::kOversized, got, "longer than " + std::to_string(kGridFileBytes) + " bytes");
  int code = Z_OK;
  gzerror(f.get(), &code);
  if (code != Z_OK) return done(GridFileStatus::kCorrupt, got, gz_reason(f.get()));
  return done(GridFileStatus::kComplete, got);
}

void add_grid_cells(int** grid, const int32_t* cells, size_t n) {
  for (int j = 0; j < kGridSize && n > 0; ++j) {
    const size_t k = n < static_cast<size_t>(kGridSize) ? n : static_cast<size_t>(kGridSize);
    int* row = grid[j];
    const int32_t* src = cells + static_cast<size_t>(j) * kGridSize;
    for (size_t i = 0; i < k; ++i) row[i] = add_sat_i32(row[i], src[i]);
    n -= k;
  }
}

const char* grid_file_status_text(GridFileStatus s) {
  switch (s) {
    case GridFileStatus::kComplete: return "complete";
    case GridFileStatus::kMissing: return "missing";
    case GridFileStatus::kUnreadable: return "unreadable";
    case GridFileStatus::kShort: return "cut short";
    case GridFileStatus::kCorrupt: return "damaged";
    case GridFileStatus::kOversized: return "longer than a grid";
  }
  return "unknown";
}
