#include "accumulate/accumulate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/lamcproj.h"
#include "lightning/nrutil.h"
#include "lightning/raw_strikes.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;
using accumulate::Date;
using namespace std::chrono;

struct Strike {
  float lat, lon;
};

std::string strike_line(int yy, int mo, int dd, int hh, int mi, Strike s) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%06.3f %.4f %.4f %.1f 0 0.0 0.0 0.0 0 0.0 6 G\n", mo, dd,
                yy % 100, hh, mi, 12.5, s.lat, s.lon, -21.5);
  return buf;
}

// A longitude at latitude 38 whose column position lies in (lo, hi).
float lon_with_x_in(float lo, float hi) {
  const lamc_parameter map = comp_map_info().map;
  const float lat = 38.0f;
  for (float lon = 115.0f; lon < 121.0f; lon += 0.0005f) {
    float x = 0, y = 0;
    lamcproj(&lon, &lat, &x, &y, 0, map);
    if (x > lo && x < hi) return lon;
  }
  ADD_FAILURE() << "no longitude found";
  return 0;
}

// Strikes over the grid and outside it: repeated cells, the reference point,
// both sides of the western edge, far outside, and a pole (no finite position).
std::vector<Strike> sample_strikes() {
  return {{38.0f, 126.0f},          {38.0f, 126.0f},          {37.5665f, 126.978f},
          {33.45f, 126.55f},        {35.1796f, 129.0756f},    {43.0f, 131.0f},
          {30.0f, 123.0f},          {38.0f, lon_with_x_in(-1.0f, -0.05f)},
          {38.0f, lon_with_x_in(0.05f, 0.95f)}, {38.0f, lon_with_x_in(-1.9f, -1.0f)},
          {60.0f, 100.0f},          {-90.0f, 126.0f},         {37.5665f, 126.978f}};
}

accumulate::Grid read_grid(const std::string& path, size_t* raw_bytes = nullptr) {
  accumulate::Grid g;
  gzFile f = gzopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return g;
  std::vector<unsigned char> all;
  unsigned char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) all.insert(all.end(), buf, buf + n);
  gzclose(f);
  if (raw_bytes) *raw_bytes = all.size();
  for (size_t i = 0; i < g.cells.size() && 4 * i + 3 < all.size(); ++i)
    g.cells[i] = static_cast<int32_t>(static_cast<uint32_t>(all[4 * i]) | static_cast<uint32_t>(all[4 * i + 1]) << 8 |
                                      static_cast<uint32_t>(all[4 * i + 2]) << 16 |
                                      static_cast<uint32_t>(all[4 * i + 3]) << 24);
  return g;
}

accumulate::Options options(const std::string& root, const char* from, const char* to, const char* net = "both") {
  const char* argv[] = {"lgt_accumulate", "--root", root.c_str(), "--from", from, "--to", to, "--network", net};
  accumulate::Options opt;
  std::string err;
  EXPECT_TRUE(accumulate::parse_args(9, argv, &opt, &err)) << err;
  return opt;
}

std::string run_quiet(const accumulate::Options& opt, int* status) {
  char* text = nullptr;
  size_t len = 0;
  FILE* report = open_memstream(&text, &len);
  *status = accumulate::run(opt, report, nullptr);
  std::fclose(report);
  std::string s(text, len);
  std::free(text);
  return s;
}

Date ymd(int y, unsigned m, unsigned d) { return year{y} / month{m} / day{d}; }

}  // namespace

TEST(Accumulate, DayFileCountsLikeTheRealTimePicture) {
  const fixture::TempDir root("acc");
  const accumulate::Network& net = *accumulate::find_network('M');
  std::string text;
  int minute = 0;
  for (const Strike& s : sample_strikes()) text += strike_line(2026, 7, 15, 10, minute++, s);
  text += "a heading line\n\n";
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 15)), text);

  int status = -1;
  const std::string report = run_quiet(options(root.path(), "20260715", "20260715", "M"), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(report.find("M 20260715: 10 of 13 strikes inside the grid"), std::string::npos) << report;
  size_t bytes = 0;
  const accumulate::Grid day = read_grid(accumulate::expand(root.path(), net.day, ymd(2026, 7, 15)), &bytes);
  EXPECT_EQ(bytes, 1440u * 1440u * 4u);

  int64_t total = 0, column0 = 0;
  for (int y = 0; y < 1440; ++y) {
    column0 += day.at(0, y);
    for (int x = 0; x < 1440; ++x) total += day.at(x, y);
  }
  EXPECT_EQ(day.at(350, 440), 2);  // the reference point, twice
  // Thirteen strikes: one left of column -1, one far outside, one at the pole.
  EXPECT_EQ(total, 10);
  EXPECT_EQ(column0, 2);  // x in (-1, 0) and x in (0, 1) both truncate to 0

  // The real-time path over the same file, with a window of the whole day
  // and a display as large as the grid, counts the same cells.
  PARAM_INFO var{};
  var.YY = 2026, var.MM = 7, var.DD = 15, var.HH = 23, var.min = 59;
  var.intv = 24 * 60 - 1;
  var.comp_flg = 'N';
  var.nDispX = var.nDispY = 1440;
  const std::string pattern = root.path() + net.raw;
  int lcount = 0;
  const std::vector<LDATA> strikes = ReadLightingRaw(var, pattern.c_str(), &lcount);
  ASSERT_EQ(lcount, 13);
  int** grid = imatrix(0, 1440, 0, 1440);
  for (int r = 0; r <= 1440; ++r) std::memset(grid[r], 0, 1441 * sizeof(int));
  real_time_data_read(var, lcount, strikes.data(), grid);
  int64_t differing = 0;
  for (int y = 0; y < 1440; ++y)
    for (int x = 0; x < 1440; ++x)
      if (day.at(x, y) != grid[y][x]) ++differing;
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(grid[440][350], 2);
  free_imatrix(grid, 0, 1440, 0, 1440);
}

TEST(Accumulate, MonthAndYearSumTheDaysOnDiskAndTheDaysCounted) {
  const fixture::TempDir root("acc");
  const accumulate::Network& net = *accumulate::find_network('P');
  const Strike seoul{37.5665f, 126.978f}, busan{35.1796f, 129.0756f};
  // 2026-07-01 was accumulated earlier; 07-14 and 07-15 are counted now;
  // 07-13 has no raw file; 2026-03 has a month file on disk.
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 1)), strike_line(2026, 7, 1, 0, 0, seoul));
  int status = -1;
  run_quiet(options(root.path(), "20260701", "20260701", "P"), &status);
  ASSERT_EQ(status, 0);
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 3, 9)), strike_line(2026, 3, 9, 0, 0, busan));
  run_quiet(options(root.path(), "20260309", "20260309", "P"), &status);
  ASSERT_EQ(status, 0);
  fs::remove(accumulate::expand(root.path(), net.day, ymd(2026, 3, 9)));  // month file stays

  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 14)),
                      strike_line(2026, 7, 14, 1, 0, seoul) + strike_line(2026, 7, 14, 2, 0, busan));
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 15)),
                      strike_line(2026, 7, 15, 1, 0, seoul) + strike_line(2026, 7, 15, 1, 0, seoul));
  const std::string report = run_quiet(options(root.path(), "20260713", "20260715", "P"), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(report.find("P 20260713: no raw day file"), std::string::npos) << report;
  EXPECT_NE(report.find("P 202607: 3 days"), std::string::npos) << report;
  EXPECT_NE(report.find("P 2026: 2 months"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(accumulate::expand(root.path(), net.day, ymd(2026, 7, 13))));

  int sx = -1, sy = -1, bx = -1, by = -1;
  {
    accumulate::Grid one;
    accumulate::count_strike(seoul.lat, seoul.lon, &one);
    for (size_t i = 0; i < one.cells.size(); ++i)
      if (one.cells[i]) sx = static_cast<int>(i % 1440), sy = static_cast<int>(i / 1440);
    accumulate::Grid two;
    accumulate::count_strike(busan.lat, busan.lon, &two);
    for (size_t i = 0; i < two.cells.size(); ++i)
      if (two.cells[i]) bx = static_cast<int>(i % 1440), by = static_cast<int>(i / 1440);
  }
  ASSERT_GE(sx, 0);
  ASSERT_GE(bx, 0);

  const struct {
    const char* pattern;
    char tmode;
    Date date;
    int seoul, busan;
  } cases[] = {
      {net.day, 'D', ymd(2026, 7, 14), 1, 1},   {net.day, 'D', ymd(2026, 7, 15), 2, 0},
      {net.month, 'M', ymd(2026, 7, 1), 4, 1},  {net.month, 'M', ymd(2026, 3, 1), 0, 1},
      {net.year, 'Y', ymd(2026, 1, 1), 4, 2},
  };
  int** grid = imatrix(0, 1440, 0, 1440);
  for (const auto& c : cases) {
    const std::string path = accumulate::expand(root.path(), c.pattern, c.date);
    const accumulate::Grid g = read_grid(path);
    EXPECT_EQ(g.at(sx, sy), c.seoul) << path;
    EXPECT_EQ(g.at(bx, by), c.busan) << path;

    // The picture's reader of accumulated files sees the same grid.
    PARAM_INFO var{};
    var.YY = static_cast<int>(c.date.year()), var.MM = static_cast<int>(static_cast<unsigned>(c.date.month()));
    var.DD = static_cast<int>(static_cast<unsigned>(c.date.day()));
    var.tmode = c.tmode;
    const std::string pattern = root.path() + c.pattern;
    EXPECT_EQ(lgt_data_read(var, grid, pattern.c_str()), 1) << path;
    int64_t differing = 0;
    for (int y = 0; y < 1440; ++y)
      for (int x = 0; x < 1440; ++x)
        if (grid[y][x] != g.at(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << path;
  }
  free_imatrix(grid, 0, 1440, 0, 1440);
  // Nothing but the distribution files is left in the folders.
  for (const auto& e : fs::recursive_directory_iterator(root.path() + "/DATA/OUTPUT"))
    if (e.is_regular_file()) {
      EXPECT_EQ(e.path().extension(), ".gz") << e.path();
    }
}

TEST(Accumulate, FileNamesFollowTheDataSourceTable) {
  const Date d = ymd(2026, 7, 5);
  const struct {
    char net;
    std::string raw, day, month, year;
  } cases[] = {
      {'M', "/r/DATA/INPUT/LGT/2026/LGT_QNV_20260705.asc", "/r/DATA/OUTPUT/BIN/DSTR/202607/LGT_QNV_20260705.bin.gz",
       "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_QNV_202607.bin.gz", "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_QNV_2026.bin.gz"},
      {'P', "/r/DATA/INPUT/LGT/2026/LGT_VUZ_20260705.txt", "/r/DATA/OUTPUT/BIN/DSTR/202607/LGT_VUZ_20260705.bin.gz",
       "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_VUZ_202607.bin.gz", "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_VUZ_2026.bin.gz"},
  };
  for (const auto& c : cases) {
    const accumulate::Network* n = accumulate::find_network(c.net);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(accumulate::expand("/r", n->raw, d), c.raw);
    EXPECT_EQ(accumulate::expand("/r", n->day, d), c.day);
    EXPECT_EQ(accumulate::expand("/r", n->month, d), c.month);
    EXPECT_EQ(accumulate::expand("/r", n->year, d), c.year);
  }
  EXPECT_EQ(accumulate::find_network('X'), nullptr);
}

TEST(Accumulate, CommandLine) {
  const struct {
    std::vector<const char*> args;
    bool ok;
    const char* error;  // part of the message
  } cases[] = {
      {{"--root", "/r", "--from", "20260715"}, true, ""},
      {{"--root", "/r", "--from", "20260713", "--to", "20260715", "--network", "M"}, true, ""},
      {{"--from", "20260715"}, false, "--root"},
      {{"--root", "/r"}, false, "--from"},
      {{"--root", "/r", "--from", "20260230"}, false, "--from"},
      {{"--root", "/r", "--from", "2026071"}, false, "--from"},
      {{"--root", "/r", "--from", "20260715", "--to", "20260714"}, false, "before"},
      {{"--root", "/r", "--from", "20260715", "--network", "Q"}, false, "--network"},
      {{"--root", "/r", "--from"}, false, "missing"},
      {{"--root", "/r", "--from", "20260715", "--bogus", "1"}, false, "unknown"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"lgt_accumulate"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    accumulate::Options opt;
    std::string err;
    EXPECT_EQ(accumulate::parse_args(static_cast<int>(argv.size()), argv.data(), &opt, &err), c.ok) << err;
    if (!c.ok) {
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
  }
  accumulate::Options opt;
  std::string err;
  const char* argv[] = {"lgt_accumulate", "--root", "/r", "--from", "20260715"};
  ASSERT_TRUE(accumulate::parse_args(5, argv, &opt, &err));
  EXPECT_EQ(opt.to, opt.from);
  EXPECT_EQ(opt.networks, (std::vector<char>{'M', 'P'}));
}
