#include "lightning/grid_file.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "util/file_handle.h"
#include "util/file_identity.h"
#include "util/huge_buffer.h"
#include "util/numeric.h"
#include "util/regular_file.h"
#include "util/unique_fd.h"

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

// Between the file's little-endian order and the native one (the same swap
// either way).
void swap_file_order(int32_t* cells, size_t n) {
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < n; ++i)
      cells[i] = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(cells[i])));
  } else {
    (void)cells, (void)n;
  }
}

// Whether every gzip member of the file runs to the end of its trailer.
// zlib's file interface reads a last member whose trailer is cut (some of
// its eight bytes taken into the inflater, none left) as if it had ended, so
// a file it reads to the full size without an error is checked here: each
// member inflated (the output thrown away) to its end, as far as members
// follow one another; bytes after them that are no gzip header are ignored,
// as the file interface ignores them. Reads the open file `fd` from its
// start, without moving its offset.
bool members_end(int fd) {
  std::vector<unsigned char> in(kGzBuffer), out(size_t{1} << 16);
  off_t offset = 0;
  z_stream z{};
  // The unread input moved to the front, topped up from the file.
  const auto fill = [&] {
    std::memmove(in.data(), z.next_in, z.avail_in);
    z.next_in = in.data();
    ssize_t n;
    while ((n = ::pread(fd, in.data() + z.avail_in, in.size() - z.avail_in, offset)) < 0 && errno == EINTR) {
    }
    if (n > 0) {
      z.avail_in += static_cast<uInt>(n);
      offset += n;
    }
  };
  const auto member_follows = [&] {
    if (z.avail_in < 2) fill();
    return z.avail_in >= 2 && z.next_in[0] == 0x1f && z.next_in[1] == 0x8b;
  };
  z.next_in = in.data();
  if (!member_follows()) return true;
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  do {
    int ret;
    do {
      if (z.avail_in == 0) {
        fill();
        if (z.avail_in == 0) return false;  // the file ends inside the member
      }
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      ret = inflate(&z, Z_NO_FLUSH);
      if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) return false;
    } while (ret != Z_STREAM_END);
    if (inflateReset(&z) != Z_OK) return false;
  } while (member_follows());
  return true;
}

// The streaming reader: zlib's gzip file interface over the open file `fd`
// (from its start), which reads several members one after the other and
// delivers what a damaged or cut file holds up to the fault. A file that is
// no gzip stream at all it reads as it is: its bytes are delivered, and the
// file is damaged all the same, whatever its size.
GridFileRead read_streaming(int fd, int32_t* cells) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return done(GridFileStatus::kUnreadable, 0, std::strerror(errno));
  // The stream closes its own descriptor; the caller's stays open.
  UniqueFd gz_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!gz_fd) return done(GridFileStatus::kUnreadable, 0, std::strerror(errno));
  errno = 0;
  const GzFile f = gz_stream_of(gz_fd, "rb");
  if (!f) return done(GridFileStatus::kUnreadable, 0, errno ? std::strerror(errno) : "cannot open");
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
  swap_file_order(cells, got / sizeof(int32_t));
  if (got > 0 && gzdirect(f.get())) return done(GridFileStatus::kCorrupt, got, "not a gzip stream");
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
  if (!members_end(fd))
    return done(GridFileStatus::kShort, got, "the last gzip member ends before its trailer");
  return done(GridFileStatus::kComplete, got);
}

// ---- Whole files in one piece ------------------------------------------------
// A complete grid file, one gzip member of exactly kGridFileBytes, is read
// whole and inflated with libdeflate straight into the cells, about three
// times as fast as the streaming reader. Everything else (several members,
// a file cut short or longer, trailing bytes, damaged data, an uncompressed
// file, a header checksum, which libdeflate would not check) goes to the
// streaming reader, so its status and cells are the streaming reader's.

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One thread's decompressor and file buffer, kept for the files after.
struct WholeFileState {
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater{
      libdeflate_alloc_decompressor()};
  HugeBuffer<unsigned char> in;
};

// Files larger than this cannot be one member of a grid (whose deflate
// stream is at most a few bytes per 64 KB above the data).
constexpr off_t kWholeFileMax = static_cast<off_t>(kGridFileBytes + kGridFileBytes / 8);
constexpr off_t kGzipMinSize = 18;  // header and trailer
constexpr unsigned char kFlagHeaderCrc = 0x02;

WholeFileState& whole_file_state() {
  thread_local WholeFileState state;
  return state;
}

// The bytes of the open regular file `fd` (at most kWholeFileMax of them)
// in the thread's buffer, *size of them; nullptr when it cannot be read so.
const unsigned char* load_file(int fd, WholeFileState& state, size_t* size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kGzipMinSize ||
      st.st_size > kWholeFileMax)
    return nullptr;
  // One byte more than the size tells a file that grew since.
  *size = static_cast<size_t>(st.st_size);
  if (state.in.size() < *size + 1) {
    try {
      state.in = HugeBuffer<unsigned char>(*size + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  size_t got = 0;
  while (got <= *size) {
    const ssize_t n = ::pread(fd, state.in.data() + got, *size + 1 - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == *size ? state.in.data() : nullptr;
}

// A file loaded whole for the fast paths: its bytes in the thread's buffer.
struct LoadedFile {
  const unsigned char* in = nullptr;  // nullptr: not loaded
  size_t size = 0;
  // A gzip member with deflate, its flags byte as given.
  bool gzip() const { return in && in[0] == 0x1f && in[1] == 0x8b && in[2] == 8; }
};

LoadedFile load(int fd) {
  WholeFileState& state = whole_file_state();
  LoadedFile f;
  if (state.inflater) f.in = load_file(fd, state, &f.size);
  return f;
}

// True, with the cells written, when the loaded file is one complete gzip
// member of a whole grid with nothing after it.
bool read_whole(const LoadedFile& f, int32_t* cells) {
  if (!f.gzip() || (f.in[3] & kFlagHeaderCrc)) return false;
  WholeFileState& state = whole_file_state();
  const unsigned char* in = f.in;
  const size_t size = f.size;
  size_t used = 0, out = 0;
  if (libdeflate_gzip_decompress_ex(state.inflater.get(), in, size, cells, kGridFileBytes, &used,
                                    &out) != LIBDEFLATE_SUCCESS ||
      used != size || out != kGridFileBytes)
    return false;
  swap_file_order(cells, kGridFileCells);
  return true;
}

// ---- The leading cells only --------------------------------------------------
// Given an output buffer shorter than the stream, libdeflate writes every
// literal and match that fits and stops (LIBDEFLATE_INSUFFICIENT_SPACE) at
// the first match or stored block that would not: what it wrote is the
// stream's exact prefix, and reaches at least a longest stored block and a
// longest match short of the buffer's end. A buffer that much longer than
// the cells needed therefore holds them exactly. This is how libdeflate
// (1.14) works, not something it documents: grid_file_test compares the
// cells read so with zlib's, over stored blocks and matches across the
// stopping points, so that a libdeflate working otherwise fails the tests.
// Without the member's checksum, only what the stream itself shows before
// the cells needed is found (a cut, an invalid code); other damage there
// gives the counts the damaged stream decodes to.
constexpr size_t kPrefixMargin = 65535 + 258;
constexpr size_t kGzipHeader = 10;  // without optional fields (flags 0)
constexpr size_t kGzipTrailer = 8;

// True, with the first `needed` cells written (and more of the buffer
// overwritten), when the loaded file is a plain gzip member whose stream
// runs on past them; false: the file is to be read as a whole.
bool read_prefix(const LoadedFile& f, int32_t* cells, size_t needed) {
  const size_t bytes = needed * sizeof(int32_t);
  if (bytes + kPrefixMargin >= kGridFileBytes || !f.gzip() || f.in[3] != 0) return false;
  WholeFileState& state = whole_file_state();
  if (libdeflate_deflate_decompress(state.inflater.get(), f.in + kGzipHeader, f.size - kGzipHeader - kGzipTrailer,
                                    cells, bytes + kPrefixMargin, nullptr) != LIBDEFLATE_INSUFFICIENT_SPACE)
    return false;
  swap_file_order(cells, needed);
  return true;
}

// ---- Writing -----------------------------------------------------------------

std::string why(int err) { return std::strerror(err != 0 ? err : EIO); }

// Writes the cells, mode 0644, through a gzip stream on a duplicate of `fd`
// (the stream closes its own; `fd` stays open for fsync): 0 or an errno.
int write_cells(int fd, const int32_t* cells) {
  if (::fchmod(fd, 0644) != 0) return errno;
  UniqueFd gz_fd(::dup(fd));
  if (!gz_fd) return errno;
  GzFile gz = gz_stream_of(gz_fd, "wb");
  if (!gz) return errno != 0 ? errno : ENOMEM;
  gzbuffer(gz.get(), kGzBuffer);
  constexpr size_t kRowBytes = sizeof(int32_t) * kGridSize;
  int32_t buf[kGridSize];
  for (int y = 0; y < kGridSize; ++y) {
    const int32_t* row = cells + static_cast<size_t>(y) * kGridSize;
    if constexpr (std::endian::native == std::endian::big) {
      std::memcpy(buf, row, kRowBytes);
      swap_file_order(buf, kGridSize);
      row = buf;
    }
    errno = 0;
    if (gzwrite(gz.get(), row, static_cast<unsigned>(kRowBytes)) != static_cast<int>(kRowBytes))
      return errno != 0 ? errno : EIO;
  }
  errno = 0;
  if (close_gz(gz) != Z_OK) return errno != 0 ? errno : EIO;
  return 0;
}

// One row, or its first n cells, added saturating. Written without a branch
// so that the compiler adds several cells per instruction: a sum that
// overflows has the sign opposite to both addends, and then takes the limit
// on the addends' side.
inline void add_row(int32_t* __restrict row, const int32_t* __restrict src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int32_t a = row[i], b = src[i];
    const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    const int32_t limit = (a >> 31) ^ INT32_MAX;
    row[i] = ((a ^ s) & (b ^ s)) < 0 ? limit : s;
  }
}

// ---- Grids kept between requests -------------------------------------------
// The decoded cells of complete grid files, known by device and inode and
// checked against size and times; the grids used longest ago go first.
// Each row is kept packed in the bits its largest count needs (none for a
// row of zeros, 32 for one with a negative count), so that a day's grid of
// small counts takes a quarter of its cells' size or less and many days'
// grids fit the budget.

inline uint64_t load_le64(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
inline void store_le64(unsigned char* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof w);
}

// A row of B-bit cells, eight at a time (B bytes), into 32-bit counts.
template <int B>
void unpack_row(const unsigned char* in, int32_t* row) {
  if constexpr (B == 0) {
    std::memset(row, 0, kGridSize * sizeof(int32_t));
  } else {
    constexpr uint64_t mask = B == 32 ? 0xFFFFFFFFu : (uint64_t{1} << B) - 1;
    for (int g = 0; g < kGridSize; g += 8, in += B)
      for (int k = 0; k < 8; ++k)
        row[g + k] = static_cast<int32_t>(static_cast<uint32_t>((load_le64(in + k * B / 8) >> (k * B % 8)) & mask));
  }
}

using RowUnpacker = void (*)(const unsigned char*, int32_t*);
template <int... B>
constexpr std::array<RowUnpacker, sizeof...(B)> unpackers(std::integer_sequence<int, B...>) {
  return {&unpack_row<B>...};
}
constexpr auto kUnpack = unpackers(std::make_integer_sequence<int, 33>{});

class PackedGrid {
 public:
  static_assert(kGridSize % 8 == 0, "rows of whole bytes");
  explicit PackedGrid(const int32_t* cells) {
    size_t bytes = 0;
    for (int y = 0; y < kGridSize; ++y) {
      const int32_t* row = cells + static_cast<size_t>(y) * kGridSize;
      int32_t lo = 0, hi = 0;
      for (int x = 0; x < kGridSize; ++x) {
        lo = std::min(lo, row[x]);
        hi = std::max(hi, row[x]);
      }
      const int b = lo < 0 ? 32 : std::bit_width(static_cast<uint32_t>(hi));
      bits_[static_cast<size_t>(y)] = static_cast<unsigned char>(b);
      bytes += static_cast<size_t>(b) * kGridSize / 8;
    }
    bytes_.assign(bytes + sizeof(uint64_t), 0);  // the last cells' loads read on a word
    unsigned char* out = bytes_.data();
    for (int y = 0; y < kGridSize; ++y) {
      const int32_t* row = cells + static_cast<size_t>(y) * kGridSize;
      const int b = bits_[static_cast<size_t>(y)];
      for (int x = 0; x < kGridSize && b > 0; ++x) {
        const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(b);
        unsigned char* p = out + bit / 8;
        store_le64(p, load_le64(p) | uint64_t{static_cast<uint32_t>(row[x])} << (bit % 8));
      }
      out += static_cast<size_t>(b) * kGridSize / 8;
    }
  }
  size_t bytes() const { return bytes_.size() + sizeof *this; }
  // The cells again, of the rows that hold the first `needed` ones.
  void cells(int32_t* cells, size_t needed) const {
    const unsigned char* in = bytes_.data();
    const size_t rows = (needed + kGridSize - 1) / kGridSize;
    for (int y = 0; static_cast<size_t>(y) < rows; ++y) {
      const int b = bits_[static_cast<size_t>(y)];
      kUnpack[static_cast<size_t>(b)](in, cells + static_cast<size_t>(y) * kGridSize);
      in += static_cast<size_t>(b) * kGridSize / 8;
    }
  }

 private:
  std::array<unsigned char, kGridSize> bits_{};
  std::vector<unsigned char> bytes_;
};

struct KeptGrid {
  FileIdentity identity;
  std::shared_ptr<const PackedGrid> grid;
  uint64_t used = 0;
};

struct KeptGrids {
  size_t budget = 0;  // bytes; 0: nothing kept
  size_t held = 0;
  uint64_t clock = 0;
  std::map<std::pair<dev_t, ino_t>, KeptGrid> grids;
  std::mutex mutex;

  void forget(std::map<std::pair<dev_t, ino_t>, KeptGrid>::iterator it) {
    held -= it->second.grid->bytes();
    grids.erase(it);
  }
};

KeptGrids& kept_grids() {
  static KeptGrids kept;
  return kept;
}

std::shared_ptr<const PackedGrid> find_grid(KeptGrids& kept, const FileIdentity& id) {
  const std::lock_guard<std::mutex> hold(kept.mutex);
  const auto it = kept.grids.find({id.dev, id.ino});
  if (it == kept.grids.end()) return nullptr;
  if (it->second.identity != id) {
    kept.forget(it);
    return nullptr;
  }
  it->second.used = ++kept.clock;
  return it->second.grid;
}

void keep_grid(KeptGrids& kept, const FileIdentity& id, const int32_t* cells) {
  std::shared_ptr<const PackedGrid> grid;
  try {
    grid = std::make_shared<const PackedGrid>(cells);
  } catch (const std::bad_alloc&) {
    return;  // nothing kept; the request has its cells
  }
  const std::lock_guard<std::mutex> hold(kept.mutex);
  if (grid->bytes() > kept.budget) return;
  if (const auto it = kept.grids.find({id.dev, id.ino}); it != kept.grids.end()) kept.forget(it);
  while (kept.held + grid->bytes() > kept.budget) {
    auto oldest = kept.grids.begin();
    for (auto it = kept.grids.begin(); it != kept.grids.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    kept.forget(oldest);
  }
  kept.held += grid->bytes();
  kept.grids[{id.dev, id.ino}] = KeptGrid{id, std::move(grid), ++kept.clock};
}

}  // namespace

GridFileRead read_grid_file(const char* path, int32_t* cells, size_t needed) {
  needed = std::min(needed, kGridFileCells);
  // Anything but a regular file is refused before a byte is read: a FIFO
  // would block the reader, and the accumulator with its lock, for good.
  std::string why;
  const UniqueFd fd = open_regular(path, &why);
  if (!fd) return done(errno == ENOENT ? GridFileStatus::kMissing : GridFileStatus::kUnreadable, 0, std::move(why));
  KeptGrids& kept = kept_grids();
  FileIdentity id;
  const bool keeping = kept.budget > 0 && identity_of(fd.get(), &id);
  if (keeping) {
    if (const auto k = find_grid(kept, id)) {
      k->cells(cells, needed);
      return done(GridFileStatus::kComplete, needed * sizeof(int32_t));
    }
  }
  // One load for both fast paths. Kept grids are read whole: the next
  // request may show other rows.
  const LoadedFile file = load(fd.get());
  if (!keeping && read_prefix(file, cells, needed))
    return done(GridFileStatus::kComplete, needed * sizeof(int32_t));
  GridFileRead r = read_whole(file, cells) ? done(GridFileStatus::kComplete, kGridFileBytes)
                                           : read_streaming(fd.get(), cells);
  if (keeping && r.status == GridFileStatus::kComplete) keep_grid(kept, id, cells);
  r.cells = std::min(r.cells, needed);
  return r;
}

void keep_grids_between_requests(size_t budget_bytes) {
  KeptGrids& kept = kept_grids();
  const std::lock_guard<std::mutex> hold(kept.mutex);
  kept.budget = budget_bytes;
  if (budget_bytes == 0) {
    kept.grids.clear();
    kept.held = 0;
  }
}

bool write_grid_file(const std::string& path, const int32_t* cells, std::string* error) {
  const std::filesystem::path target(path);
  const std::string dir = target.parent_path().string();
  std::string tmp = (dir.empty() ? "" : dir + "/") + "." + target.filename().string() + ".XXXXXX";
  UniqueFd fd(::mkstemp(tmp.data()));
  if (!fd) {
    *error = "cannot write " + path + ": " + why(errno);
    return false;
  }
  int err = write_cells(fd.get(), cells);
  if (!err && ::fsync(fd.get()) != 0) err = errno;
  if (const int e = fd.close(); e != 0 && !err) err = e;
  if (!err && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    *error = "cannot write " + path + ": " + why(err);
    return false;
  }
  if ((err = sync_folder(dir.c_str())) != 0) {
    *error = "cannot sync folder " + dir + ": " + why(err);
    return false;
  }
  return true;
}

void add_grid_cells(int** grid, const int32_t* cells, size_t n) {
  add_grid_cell_rows(grid, cells, n, 0, kGridSize);
}

void add_grid_cell_rows(int** grid, const int32_t* cells, size_t n, int row_from, int row_to) {
  for (int j = std::max(row_from, 0); j < std::min(row_to, kGridSize); ++j) {
    const size_t first = static_cast<size_t>(j) * kGridSize;
    if (n <= first) return;
    add_row(grid[j], cells + first, std::min(n - first, static_cast<size_t>(kGridSize)));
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
