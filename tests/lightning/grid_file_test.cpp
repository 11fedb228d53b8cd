#include "lightning/grid_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iterator>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lightning/nrutil.h"
#include "support/fixture.h"
#include "util/file_handle.h"
#include "util/numeric.h"

namespace {

// A grid of varied counts, and its file bytes (little-endian).
std::vector<int32_t> sample_cells() {
  std::vector<int32_t> cells(kGridFileCells);
  std::mt19937 rng(12);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = static_cast<int32_t>(rng() % ((i / 5000) % 3 == 0 ? 500u : 9u)) - 2;
  return cells;
}

using fixture::gzip;

// The whole cells and completeness that zlib's gzip interface gives, read as
// the reader has always read (128 KB buffer, up to the grid's size, then one
// byte more): the reference the one-piece path must agree with.
struct Reference {
  size_t cells = 0;
  bool complete = false;
  std::vector<int32_t> values;  // the whole cells read (native order)
};
Reference zlib_reference(const std::string& path) {
  Reference r;
  const GzFile file(gzopen(path.c_str(), "rb"));
  gzFile f = file.get();
  if (!f) return r;
  gzbuffer(f, 1u << 17);
  std::vector<unsigned char> buf(kGridFileBytes);
  size_t got = 0;
  int n = 0;
  while (got < kGridFileBytes &&
         (n = gzread(f, buf.data() + got, static_cast<unsigned>(kGridFileBytes - got))) > 0)
    got += static_cast<size_t>(n);
  r.cells = got / 4;
  r.values.resize(r.cells);
  for (size_t i = 0; i < r.cells; ++i)
    r.values[i] = static_cast<int32_t>(uint32_t{buf[4 * i]} | uint32_t{buf[4 * i + 1]} << 8 |
                                       uint32_t{buf[4 * i + 2]} << 16 | uint32_t{buf[4 * i + 3]} << 24);
  unsigned char extra;
  int code = Z_OK;
  gzerror(f, &code);
  r.complete = n >= 0 && code == Z_OK && got == kGridFileBytes && gzread(f, &extra, 1) == 0 &&
               (gzerror(f, &code), code == Z_OK);
  return r;
}

class GridFile : public ::testing::Test {
 protected:
  fixture::TempDir tmp_{"gridfile"};
  const std::vector<int32_t> cells_ = sample_cells();
  const std::string raw_ = fixture::grid_bytes(cells_);
  const std::string gz_ = gzip(raw_);
};

// Every form a grid file takes, through libdeflate or the streaming reader:
// the status, and exactly the whole cells the file delivers, as a plain
// gzread delivers them.
TEST_F(GridFile, StatusAndCellsOfEveryForm) {
  std::string bad_data = gz_;
  bad_data[bad_data.size() / 2] ^= 0x55;
  std::string bad_crc = gz_;
  bad_crc[bad_crc.size() - 6] ^= 0x01;
  std::string bad_length = gz_;
  bad_length[bad_length.size() - 2] ^= 0x01;
  // A header checksum (flag 0x02) after the 10-byte header, which libdeflate
  // does not check and zlib does.
  auto with_header_crc = [&](bool right) {
    std::string h = gz_.substr(0, 10);
    h[3] = static_cast<char>(h[3] | 0x02);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(h.data()), 10) ^ (right ? 0 : 1);
    return h + std::string{static_cast<char>(crc & 0xff), static_cast<char>((crc >> 8) & 0xff)} +
           gz_.substr(10);
  };
  const size_t half = raw_.size() / 2 + 2;  // cuts a cell
  using S = GridFileStatus;
  struct Case {
    const char* name;
    std::string content;
    S status;
  };
  const Case cases[] = {
      {"one member", gz_, S::kComplete},
      {"one member, level 1", gzip(raw_, 1), S::kComplete},
      {"stored blocks", gzip(raw_, 0), S::kComplete},
      {"two members", gzip(raw_.substr(0, half)) + gzip(raw_.substr(half)), S::kComplete},
      {"three members, one empty", gzip(raw_.substr(0, 5760)) + gzip("") + gzip(raw_.substr(5760)),
       S::kComplete},
      // zlib reads a file that is no gzip stream as it is: its bytes are
      // delivered, and the file is damaged whatever its size.
      {"uncompressed", raw_, S::kCorrupt},
      {"header checksum right", with_header_crc(true), S::kComplete},
      {"header checksum wrong", with_header_crc(false), S::kCorrupt},
      {"cut inside the data", gz_.substr(0, gz_.size() / 3), S::kShort},
      {"cut in the trailer", gz_.substr(0, gz_.size() - 3), S::kShort},
      {"cut before the trailer", gz_.substr(0, gz_.size() - 8), S::kShort},
      {"two members, the second cut in its trailer",
       gzip(raw_.substr(0, half)) + gzip(raw_.substr(half)).substr(0, gzip(raw_.substr(half)).size() - 1),
       S::kShort},
      {"member of part of a grid", gzip(raw_.substr(0, 2 * 5760 + 102)), S::kShort},
      {"two members, part of a grid", gzip(raw_.substr(0, 100)) + gzip(raw_.substr(100, 5000)),
       S::kShort},
      {"uncompressed, cut", raw_.substr(0, half), S::kCorrupt},
      {"one byte", "x", S::kCorrupt},
      {"empty", "", S::kShort},
      {"longer member", gzip(raw_ + "abcd"), S::kOversized},
      {"a second member after a grid", gz_ + gzip("abcd"), S::kOversized},
      {"uncompressed, longer", raw_ + "x", S::kCorrupt},
      {"damaged data", bad_data, S::kCorrupt},
      {"damaged checksum", bad_crc, S::kCorrupt},
      {"damaged length", bad_length, S::kCorrupt},
  };
  std::vector<int32_t> got(kGridFileCells);
  for (const Case& c : cases) {
    const std::string path = tmp_.path() + "/grid.bin.gz";
    fixture::write_file(path, c.content);
    std::fill(got.begin(), got.end(), INT32_MIN);
    const GridFileRead r = read_grid_file(path.c_str(), got.data());
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.reason;
    const Reference ref = zlib_reference(path);
    EXPECT_EQ(r.cells, ref.cells) << c.name;
    // Stricter than zlib's interface only where a trailer is cut.
    if (r.status == S::kComplete) {
      EXPECT_TRUE(ref.complete) << c.name;
    }
    ASSERT_LE(r.cells, kGridFileCells);
    for (size_t i = 0; i < r.cells; ++i) ASSERT_EQ(got[i], cells_[i]) << c.name << ", cell " << i;
    if (c.status == S::kComplete || c.status == S::kOversized) {
      EXPECT_EQ(r.cells, kGridFileCells) << c.name;
    }
  }
}

// The first `bytes` bytes (or fewer, up to an error) that zlib's inflater
// decodes from gzip members one after another, as cells.
std::vector<int32_t> zlib_prefix(const std::string& gz, size_t bytes) {
  std::vector<unsigned char> out(bytes);
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(bytes);
  while (z.avail_out > 0) {
    const int ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END && z.avail_in > 0 && inflateReset(&z) == Z_OK) continue;
    if (ret != Z_OK) break;
  }
  inflateEnd(&z);
  std::vector<int32_t> cells((bytes - z.avail_out) / 4);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = static_cast<int32_t>(uint32_t{out[4 * i]} | uint32_t{out[4 * i + 1]} << 8 |
                                    uint32_t{out[4 * i + 2]} << 16 | uint32_t{out[4 * i + 3]} << 24);
  return cells;
}

// A reader that needs only the leading cells gets as many of them as it
// needs, exactly as zlib's inflater decodes them, when a plain member is
// inflated only so far (its stream runs on past them: the last cell is
// never written); a file with several members, a cut or a fault the stream
// shows before those cells, or an optional header field is read whole,
// with the status and cells of a whole read. This guards libdeflate's way
// of stopping short (grid_file.cpp): over stored blocks, matches across
// every stopping point (a grid of one count, rows repeated), and every
// count from none to all. Damage that still decodes goes unnoticed without
// the checksum of the whole member: the cells are what the damaged stream
// decodes to, as zlib decodes it.
TEST_F(GridFile, LeadingCellsAreTheCellsZlibDecodes) {
  std::vector<int32_t> same(kGridFileCells, 3), rows(kGridFileCells), zeros(kGridFileCells);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int32_t>((i % kGridSize) * 7 % 1000);
  // Mostly zero bytes, no long runs: the zero byte a literal of the
  // shortest code, all zero bits, which is what the zeros libdeflate
  // supplies past a cut input decode to (it stops after a few of them).
  std::mt19937 rng(8);
  for (int32_t& z : zeros) z = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 200) : 0;
  const std::string same_raw = fixture::grid_bytes(same), rows_raw = fixture::grid_bytes(rows);
  const std::string zeros_gz = gzip(fixture::grid_bytes(zeros));
  std::string decodes_damaged = gz_, damaged_late = gz_, bad_block = gz_;
  decodes_damaged[gz_.size() / 5] ^= 0x55;
  damaged_late[gz_.size() * 3 / 4] ^= 0x55;
  bad_block[10] |= 0x06;  // the first block of the reserved type 3
  std::string named = gz_.substr(0, 10) + "grid" + '\0' + gz_.substr(10);  // FNAME
  named[3] = 0x08;
  const size_t shown = size_t{641} * kGridSize;  // the rows a default view shows
  const size_t counts[] = {0, 1, kGridSize + 3, shown, shown + 1, kGridFileCells / 2,
                           kGridFileCells - 16500, kGridFileCells - 1, kGridFileCells};
  using S = GridFileStatus;
  struct Case {
    const char* name;
    std::string content;
    bool every_count;  // else `shown` only
    S status;          // with `shown` cells needed
    bool partial;      // inflated only part of the way then
  };
  const std::string first = raw_.substr(0, raw_.size() * 3 / 5), second = raw_.substr(raw_.size() * 3 / 5);
  const Case cases[] = {
      {"varied, level 6", gz_, true, S::kComplete, true},
      {"varied, level 1", gzip(raw_, 1), true, S::kComplete, true},
      {"stored blocks", gzip(raw_, 0), true, S::kComplete, true},
      {"one count: long matches", gzip(same_raw), true, S::kComplete, true},
      {"rows repeated, level 9", gzip(rows_raw, 9), true, S::kComplete, true},
      {"two members, the first past the cells", gzip(first) + gzip(second), false, S::kComplete, true},
      {"two members, the first before them", gzip(raw_.substr(0, 5762)) + gzip(raw_.substr(5762)), false,
       S::kComplete, false},
      {"two members, the second cut", gzip(raw_.substr(0, 5762)) + gzip(raw_.substr(5762)).substr(0, 9000),
       false, S::kShort, false},
      {"with a file name", named, false, S::kComplete, false},
      {"cut before the cells", gz_.substr(0, gz_.size() / 5), false, S::kShort, false},
      {"cut before the cells, zeros a literal", zeros_gz.substr(0, zeros_gz.size() / 5), false, S::kShort,
       false},
      {"cut past them", gz_.substr(0, gz_.size() * 3 / 4), false, S::kComplete, true},
      {"stored blocks, cut past them", gzip(raw_, 0).substr(0, raw_.size() * 3 / 4), false, S::kComplete, true},
      {"a block of no type", bad_block, false, S::kCorrupt, false},
      {"damaged before the cells, still decoding", decodes_damaged, false, S::kComplete, true},
      {"damaged past them", damaged_late, false, S::kComplete, true},
      {"longer than a grid", gzip(raw_ + "abcd"), false, S::kComplete, true},
  };
  const std::string path = tmp_.path() + "/grid.bin.gz";
  std::vector<int32_t> got(kGridFileCells);
  for (const Case& c : cases) {
    fixture::write_file(path, c.content);
    const Reference whole = zlib_reference(path);
    for (const size_t needed : c.every_count ? std::vector<size_t>(std::begin(counts), std::end(counts))
                                             : std::vector<size_t>{shown}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(needed) + " cells");
      std::fill(got.begin(), got.end(), INT32_MIN);
      const GridFileRead r = read_grid_file(path.c_str(), got.data(), needed);
      EXPECT_EQ(r.status, c.status) << r.reason;
      const std::vector<int32_t> want =
          r.status == S::kComplete ? zlib_prefix(c.content, needed * 4) : whole.values;
      EXPECT_EQ(r.cells, std::min(needed, want.size()));
      if (r.status == S::kComplete) {
        EXPECT_EQ(r.cells, needed);
        EXPECT_EQ(got.back() == INT32_MIN, c.partial && needed <= kGridFileCells - 16500);
      }
      ASSERT_LE(r.cells, want.size());
      for (size_t i = 0; i < r.cells; ++i) ASSERT_EQ(got[i], want[i]) << "cell " << i;
    }
  }
  // Cut around where the inflating stops: the cells needed as decoded, or
  // the file read whole and found cut (both happen).
  int taken = 0, found_cut = 0;
  for (int permille = 435; permille <= 465; permille += 2) {
    SCOPED_TRACE("zeros a literal, cut at " + std::to_string(permille) + " permille");
    const std::string cut = zeros_gz.substr(0, zeros_gz.size() * static_cast<size_t>(permille) / 1000);
    fixture::write_file(path, cut);
    const GridFileRead r = read_grid_file(path.c_str(), got.data(), shown);
    ASSERT_TRUE(r.status == S::kComplete || r.status == S::kShort) << r.reason;
    const std::vector<int32_t> want = r.status == S::kComplete ? zlib_prefix(cut, shown * 4) : zlib_reference(path).values;
    EXPECT_EQ(r.cells, std::min(shown, want.size()));
    for (size_t i = 0; i < r.cells; ++i) ASSERT_EQ(got[i], want[i]) << "cell " << i;
    ++(r.status == S::kComplete ? taken : found_cut);
  }
  EXPECT_GT(taken, 0);
  EXPECT_GT(found_cut, 0);
}

// A FIFO, a folder or a device in a grid's place is refused before a byte is
// read (a FIFO without a writer would block the reader for good).
TEST_F(GridFile, NoRegularFileIsRead) {
  const std::string fifo = tmp_.path() + "/fifo.bin.gz", dir = tmp_.path() + "/dir.bin.gz";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {{fifo, "a FIFO, not a regular file"}, {dir, "Is a directory"}, {"/dev/zero", "a device"}};
  std::vector<int32_t> got(kGridFileCells, 7);
  for (const auto& c : cases) {
    const GridFileRead r = read_grid_file(c.path.c_str(), got.data());
    EXPECT_EQ(r.status, GridFileStatus::kUnreadable) << c.path;
    EXPECT_EQ(r.cells, 0u) << c.path;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.path << ": " << r.reason;
  }
  EXPECT_EQ(got[0], 7);
}

TEST_F(GridFile, MissingFileAndTrailingBytes) {
  std::vector<int32_t> got(kGridFileCells);
  EXPECT_EQ(read_grid_file((tmp_.path() + "/none.bin.gz").c_str(), got.data()).status,
            GridFileStatus::kMissing);
  // Bytes after the member that are no gzip header are ignored by zlib's
  // reader: the file is complete.
  const std::string path = tmp_.path() + "/tail.bin.gz";
  fixture::write_file(path, gz_ + "trailing junk");
  const GridFileRead r = read_grid_file(path.c_str(), got.data());
  EXPECT_EQ(r.status, GridFileStatus::kComplete) << r.reason;
  EXPECT_EQ(r.cells, kGridFileCells);
  EXPECT_EQ(got, cells_);
}

// The writer's file is a whole grid the reader takes back cell for cell; it
// replaces the file before it and leaves nothing else in the folder. A
// folder that is not there fails with the file and the reason.
TEST_F(GridFile, WrittenGridReadsBack) {
  const std::string path = tmp_.path() + "/LGT_QNV_20120715.bin.gz";
  fixture::write_file(path, "old");
  std::string error;
  ASSERT_TRUE(write_grid_file(path, cells_.data(), &error)) << error;
  std::vector<int32_t> got(kGridFileCells);
  const GridFileRead r = read_grid_file(path.c_str(), got.data());
  EXPECT_EQ(r.status, GridFileStatus::kComplete) << r.reason;
  EXPECT_EQ(got, cells_);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp_.path()), {}), 1);

  const std::string lost = tmp_.path() + "/none/LGT_QNV_20120715.bin.gz";
  EXPECT_FALSE(write_grid_file(lost, cells_.data(), &error));
  EXPECT_EQ(error, "cannot write " + lost + ": No such file or directory");
}

// Kept between requests, a grid reads back the same cells, whatever width
// its rows need (zeros, small counts, every bit width, negative counts, the
// extremes), all of them or the leading ones a picture needs; a file
// replaced or rewritten is read again, a short one is never kept.
TEST_F(GridFile, KeptGridsReadBackTheSameCells) {
  std::vector<int32_t> cells(kGridFileCells);
  std::mt19937 rng(5);
  for (int y = 0; y < kGridSize; ++y) {
    const int bits = y % 34;  // 0 to 32 bits, and rows with negative counts
    for (int x = 0; x < kGridSize; ++x) {
      int32_t& c = cells[static_cast<size_t>(y) * kGridSize + static_cast<size_t>(x)];
      if (bits == 33) c = static_cast<int32_t>(rng());
      else if (bits > 0) c = static_cast<int32_t>(static_cast<uint32_t>(rng()) >> (32 - bits) >> (x % 3 == 0 ? 0 : 1));
    }
  }
  cells[7] = INT32_MAX;
  cells[kGridFileCells - 1] = INT32_MIN;
  const std::string path = tmp_.path() + "/LGT_QNV_20120715.bin.gz";
  const std::string other = fixture::grid_bytes(cells_);
  keep_grids_between_requests(size_t{64} << 20);
  struct Step {
    const char* what;
    std::string bytes;
    bool rename;
    GridFileStatus status;
    const std::vector<int32_t>* want;
  };
  const Step steps[] = {
      {"first read", gzip(fixture::grid_bytes(cells)), true, GridFileStatus::kComplete, &cells},
      {"kept", "", false, GridFileStatus::kComplete, &cells},
      {"replaced", gzip(other), true, GridFileStatus::kComplete, &cells_},
      {"rewritten, cut", gzip(other).substr(0, 1000), false, GridFileStatus::kShort, nullptr},
      {"rewritten, whole", gzip(fixture::grid_bytes(cells)), false, GridFileStatus::kComplete, &cells},
  };
  for (const Step& step : steps) {
    if (step.rename) {
      fixture::write_file(path + ".new", step.bytes);
      std::filesystem::rename(path + ".new", path);
    } else if (!step.bytes.empty()) {
      fixture::write_file(path, step.bytes);
    }
    for (int twice = 0; twice < 2; ++twice) {
      std::vector<int32_t> got(kGridFileCells, 99);
      const GridFileRead r = read_grid_file(path.c_str(), got.data());
      EXPECT_EQ(r.status, step.status) << step.what;
      if (step.want) {
        EXPECT_TRUE(got == *step.want) << step.what;
      }
      // A kept grid's leading cells alone (a part row among them).
      const size_t needed = size_t{641} * kGridSize + 5;
      std::fill(got.begin(), got.end(), 99);
      const GridFileRead p = read_grid_file(path.c_str(), got.data(), needed);
      EXPECT_EQ(p.status, step.status) << step.what;
      if (step.want) {
        EXPECT_EQ(p.cells, needed) << step.what;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(needed), step.want->begin()))
            << step.what;
      }
    }
  }
  keep_grids_between_requests(0);
}

// The branch-free add saturates as the plain one does, over the extremes and
// every partial row.
TEST(GridCells, AddSaturatesLikeThePlainSum) {
  const int32_t edge[] = {0, 1, -1, 2, -2, 1000, -1000, INT32_MAX, INT32_MAX - 1, INT32_MIN,
                          INT32_MIN + 1, INT32_MAX / 2 + 1, INT32_MIN / 2 - 1};
  std::vector<int32_t> a(kGridFileCells), b(kGridFileCells);
  std::mt19937 rng(3);
  for (size_t i = 0; i < a.size(); ++i) {
    const bool pick = i % 3 != 0;
    a[i] = pick ? edge[rng() % std::size(edge)] : static_cast<int32_t>(rng());
    b[i] = pick ? edge[rng() % std::size(edge)] : static_cast<int32_t>(rng());
  }
  for (const size_t n : {kGridFileCells, size_t{1440} * 7 + 13, size_t{1}, size_t{0}}) {
    int** grid = imatrix(0, kGridSize, 0, kGridSize);
    for (int r = 0; r <= kGridSize; ++r)
      for (int c = 0; c <= kGridSize; ++c)
        grid[r][c] = r < kGridSize && c < kGridSize ? a[static_cast<size_t>(r) * kGridSize + c] : 7;
    add_grid_cells(grid, b.data(), n);
    for (size_t i = 0; i < kGridFileCells; ++i) {
      const int32_t want = i < n ? add_sat_i32(a[i], b[i]) : a[i];
      ASSERT_EQ(grid[i / kGridSize][i % kGridSize], want) << "n " << n << ", cell " << i;
    }
    EXPECT_EQ(grid[kGridSize][0], 7);
    EXPECT_EQ(grid[0][kGridSize], 7);
    free_imatrix(grid, 0, kGridSize, 0, kGridSize);
  }
}

}  // namespace
