#include "lightning/accumulated.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lightning/density_grid.h"
#include "lightning/nrutil.h"
#include "support/fixture.h"
#include "util/numeric.h"

namespace {


constexpr size_t kCells = 1440 * 1440;

struct Grid {
  int** m = imatrix(0, kGridSize, 0, kGridSize);
  Grid() {
    for (int r = 0; r <= kGridSize; ++r)
      for (int c = 0; c <= kGridSize; ++c) m[r][c] = 3;
  }
  ~Grid() { free_imatrix(m, 0, kGridSize, 0, kGridSize); }
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;
};

using fixture::grid_bytes;

void write_gz(const std::string& path, const std::string& content) {
  fixture::write_file(path, fixture::gzip(content));
}

// A full grid file: zero except the given cells.
struct Cell { int row, col; int32_t value; };
std::string grid_file(const std::vector<Cell>& set) {
  std::vector<int32_t> cells(kCells, 0);
  for (const Cell& c : set) cells[static_cast<size_t>(c.row) * 1440 + static_cast<size_t>(c.col)] = c.value;
  return grid_bytes(cells);
}

class Accumulated : public ::testing::Test {
 protected:

  std::string pattern(char tmode) const {
    switch (tmode) {
      case 'D': return dir_ + "/%Y%m/LGT_QNV_%Y%m%d.bin.gz";
      case 'M': return dir_ + "/%Y/LGT_QNV_%Y%m.bin.gz";
      default: return dir_ + "/%Y/LGT_QNV_%Y.bin.gz";
    }
  }
  // A file of the period named by "YYYY", "YYYYMM" or "YYYYMMDD" holding
  // `tag` in cell [100][200].
  void period(const std::string& name, int32_t tag) {
    std::string path;
    if (name.size() == 8) path = dir_ + "/" + name.substr(0, 6) + "/LGT_QNV_" + name + ".bin.gz";
    else path = dir_ + "/" + name.substr(0, 4) + "/LGT_QNV_" + name + ".bin.gz";
    write_gz(path, grid_file({{100, 200, tag}}));
  }
  int read(char tmode, int YY, int MM, int DD, int intv, Grid* g, int HH = 10) {
    PARAM_INFO var;
    var.YY = YY, var.MM = MM, var.DD = DD, var.HH = HH, var.min = 30;
    var.intv = intv;
    var.tmode = tmode;
    return lgt_data_read(var, g->m, pattern(tmode).c_str());
  }

  fixture::TempDir tmp_{"acc"};
  const std::string& dir_ = tmp_.path();
};

// Each file carries one bit; the sum in cell [100][200] shows which files
// were added, and how often.
TEST_F(Accumulated, SeriesOfPeriods) {
  period("20120227", 1), period("20120228", 2), period("20120229", 4), period("20120301", 8);
  period("201112", 1), period("201201", 2), period("201202", 4), period("201203", 8);
  period("2011", 1), period("2012", 2), period("2013", 4);
  struct Case { char tmode; int YY, MM, DD, intv; int32_t sum; };
  const Case cases[] = {
      {'D', 2012, 3, 1, 2, 8 + 4 + 2},  {'D', 2012, 3, 1, 0, 8},
      {'M', 2012, 3, 31, 2, 8 + 4 + 2}, {'Y', 2013, 6, 15, 1, 4 + 2},
      {'Y', 2012, 12, 31, 1, 2 + 2},    {'Y', 2012, 12, 31, 2, 2 + 2 + 1},
  };
  for (const Case& c : cases) {
    Grid g;
    EXPECT_EQ(read(c.tmode, c.YY, c.MM, c.DD, c.intv, &g), 1);
    EXPECT_EQ(g.m[100][200], c.sum) << c.tmode << ' ' << c.YY << c.MM << c.DD << ' ' << c.intv;
    EXPECT_EQ(g.m[100][201], 0);
    EXPECT_EQ(g.m[1440][5], 3);  // outside the 1440 x 1440 cells read
    EXPECT_EQ(g.m[5][1440], 3);
  }
}

TEST_F(Accumulated, GapAndNothingToRead) {
  period("20120228", 2), period("20120301", 8);
  Grid g;
  EXPECT_EQ(read('D', 2012, 3, 1, 2, &g), 1);
  EXPECT_EQ(g.m[100][200], 10);
  Grid none;
  EXPECT_EQ(read('D', 2012, 3, 1, -1, &none), 0);
  EXPECT_EQ(none.m[100][200], 0);
  Grid missing;
  EXPECT_EQ(read('D', 2011, 3, 1, 3, &missing), 0);
  EXPECT_EQ(missing.m[100][200], 0);
  EXPECT_EQ(missing.m[0][0], 0);
}

TEST_F(Accumulated, CellsAddAndSaturate) {
  write_gz(dir_ + "/201203/LGT_QNV_20120301.bin.gz",
           grid_file({{0, 0, 5}, {1439, 1439, INT_MAX - 1}, {7, 9, INT_MIN + 1}, {8, 8, -4}}));
  write_gz(dir_ + "/201202/LGT_QNV_20120229.bin.gz",
           grid_file({{0, 0, 7}, {1439, 1439, 5}, {7, 9, -5}, {8, 8, 1}}));
  Grid g;
  read('D', 2012, 3, 1, 1, &g);
  EXPECT_EQ(g.m[0][0], 12);
  EXPECT_EQ(g.m[1439][1439], INT_MAX);
  EXPECT_EQ(g.m[7][9], INT_MIN);
  EXPECT_EQ(g.m[8][8], -3);
}

// A short file adds the rows and the whole cells it delivers, nothing else;
// the gzip interface reads an uncompressed file as it is.
TEST_F(Accumulated, ShortAndUncompressedFiles) {
  std::vector<int32_t> ones(kCells, 1);
  const std::string full = grid_bytes(ones);
  const size_t delivered = 2 * 5760 + 100 + 2;  // rows 0, 1, 25 cells and half a cell
  write_gz(dir_ + "/201203/LGT_QNV_20120301.bin.gz", full.substr(0, delivered));
  fixture::write_file(dir_ + "/201202/LGT_QNV_20120229.bin.gz", full.substr(0, 5760) + std::string(5760, '\0'));
  Grid g;
  EXPECT_EQ(read('D', 2012, 3, 1, 1, &g), 1);
  EXPECT_EQ(g.m[0][0], 2);
  EXPECT_EQ(g.m[0][1439], 2);
  EXPECT_EQ(g.m[1][0], 1);
  EXPECT_EQ(g.m[1][1439], 1);
  EXPECT_EQ(g.m[2][24], 1);
  EXPECT_EQ(g.m[2][25], 0);
  EXPECT_EQ(g.m[3][0], 0);
  EXPECT_EQ(g.m[1439][1439], 0);
  // Bytes past the 1440 rows are not read.
  write_gz(dir_ + "/201203/LGT_QNV_20120301.bin.gz", full + full.substr(0, 5760));
  Grid h;
  read('D', 2012, 3, 1, 0, &h);
  EXPECT_EQ(h.m[1439][1439], 1);
  EXPECT_EQ(h.m[1440][0], 3);
}

// Files are inflated on several threads and added in period order: sums
// that saturate on the way, the log lines of damaged files and the calls
// for each period are those of one thread, whatever the number of threads.
TEST_F(Accumulated, ThreadsKeepThePeriodOrder) {
  const int32_t values[] = {INT_MAX - 1, 5, -10, INT_MIN, INT_MIN, 7, 0, INT_MAX, INT_MAX, -3, 1, 2, -1, 9};
  constexpr int n = static_cast<int>(std::size(values));
  char name[16];
  for (int k = 0; k < n; ++k) {
    std::tm t{};
    t.tm_year = 112, t.tm_mon = 2, t.tm_mday = 1 - k, t.tm_hour = 12;
    std::mktime(&t);
    std::strftime(name, sizeof name, "%Y%m%d", &t);
    const std::string path = dir_ + "/" + std::string(name, 6) + "/LGT_QNV_" + name + ".bin.gz";
    // A cell in each band of rows that three threads add.
    const std::string grid = grid_file({{0, 0, values[k]}, {720, 720, values[k]}, {1439, 1439, k + 1}});
    if (k == 6) continue;                                             // missing
    if (k == 4) write_gz(path, grid.substr(0, 5760 * 3));              // cut short
    else if (k == 9) fixture::write_file(path, "not a grid file");      // uncompressed, short
    else write_gz(path, grid);
  }
  int32_t want = 0, want_mid = 0, want_last = 0;
  for (int k = 0; k < n; ++k) {
    if (k == 6 || k == 9) continue;
    want = add_sat_i32(want, values[k]);
    if (k != 4) want_mid = add_sat_i32(want_mid, values[k]), want_last += k + 1;
  }
  for (const char* threads : {"1", "2", "3", "4", "8"}) {
    const fixture::ThreadsGuard t(threads);
    Grid g;
    PARAM_INFO var;
    var.YY = 2012, var.MM = 3, var.DD = 1, var.HH = 12, var.min = 0;
    var.intv = n - 1;
    var.tmode = 'D';
    std::vector<int64_t> order;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lgt_data_read_each(var, g.m, pattern('D').c_str(),
                                 [&](const GridPeriod& p) { order.push_back(p.k); }),
              1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.m[0][0], want) << threads;
    EXPECT_EQ(g.m[720][720], want_mid) << threads;
    EXPECT_EQ(g.m[1439][1439], want_last) << threads;
    ASSERT_EQ(order.size(), static_cast<size_t>(n)) << threads;
    for (int k = 0; k < n; ++k) EXPECT_EQ(order[static_cast<size_t>(k)], k) << threads;
    const size_t cut = log.find("20120226"), junk = log.find("20120221");
    EXPECT_NE(cut, std::string::npos) << log;
    EXPECT_NE(junk, std::string::npos) << log;
    EXPECT_LT(cut, junk) << log;
  }
}

// A call for one period that throws ends the series there, as on one
// thread: the periods after it are neither added nor told about.
TEST_F(Accumulated, ThrowingCallStopsTheSeries) {
  const char* days[] = {"20120301", "20120229", "20120228", "20120227", "20120226",
                        "20120225", "20120224", "20120223", "20120222", "20120221"};
  for (int k = 0; k < 10; ++k) period(days[k], 1 << k);
  // Ten periods: two buffers a thread on one and two threads, one on four.
  for (const char* threads : {"1", "2", "4"}) {
    const fixture::ThreadsGuard t(threads);
    Grid g;
    PARAM_INFO var;
    var.YY = 2012, var.MM = 3, var.DD = 1, var.HH = 12, var.min = 0;
    var.intv = 9;
    var.tmode = 'D';
    std::vector<int64_t> told;
    EXPECT_THROW(lgt_data_read_each(var, g.m, pattern('D').c_str(),
                                    [&](const GridPeriod& p) {
                                      told.push_back(p.k);
                                      if (p.k == 2) throw std::runtime_error("stop");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(told, (std::vector<int64_t>{0, 1, 2})) << threads;
    EXPECT_EQ(g.m[100][200], 1 + 2 + 4) << threads;
  }
}

// Next to a 23-hour day a daily series still takes every calendar day once.
TEST_F(Accumulated, DailySeriesAcrossDaylightSaving) {
  fixture::ZoneGuard z("Europe/Berlin");
  period("20120324", 1), period("20120325", 2), period("20120326", 4);
  period("20121027", 8), period("20121028", 16);
  Grid g;
  read('D', 2012, 3, 26, 2, &g, 0);
  EXPECT_EQ(g.m[100][200], 7);
  Grid h;
  read('D', 2012, 10, 28, 1, &h, 23);
  EXPECT_EQ(h.m[100][200], 24);
}

}  // namespace
