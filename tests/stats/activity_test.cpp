// The activity numbers against counts made directly from fixture files,
// and against the grid the picture's own readers fill for the same query.
#include "stats/activity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lightning/accumulated.h"
#include "lightning/data_source.h"
#include "lightning/density_grid.h"
#include "lightning/lamcproj.h"
#include "lightning/raw_strikes.h"
#include "request/parameter.h"
#include "stats/answer.h"
#include "stats/nearest.h"
#include "support/fixture.h"
#include "util/paths.h"

namespace {

// A rectangle of grid cells, both ends included; `step` 2 keeps every other
// column and row (a view at scale 2 samples only those); `south` adds the
// southern row under the same columns (pixels below row 1 repeat it).
struct Rect {
  int col0, col1, row0, row1, step = 1;
  bool south = false;
  bool has(int col, int row) const {
    const bool column = col >= col0 && col <= col1 && (col - col0) % step == 0;
    if (row == 0 && south) return column;
    return column && row >= row0 && row <= row1 && (row - row0) % step == 0;
  }
};

// Views of the queries below, worked out by hand from the resampler's
// mapping: column (nOrgX + 150) + i x scale, row 719 - (nOrgY + 80) - j x scale.
// Unzoomed: columns 150-749, rows 0-639.
const char kBase[] = "150&80&600&640&600&640";
const Rect kBaseView{150, 749, 0, 639};
// Zoomed in and panned: scale 1/2 from column 280, row 469.
const char kZoom[] = "150&80&600&640&600&640&26&300-320&10040-9980";
const Rect kZoomView{280, 580, 149, 469};
// Zoomed out: scale 2, even columns, odd rows and the southern row.
const char kOut[] = "150&80&600&640&600&640&5&300-320";
const Rect kOutView{150, 1348, 1, 639, 2, true};

PARAM_INFO request(const std::string& q) {
  RequestError err;
  const PARAM_INFO var = param_setting_from(q.c_str(), &err);
  EXPECT_FALSE(err) << q << ": " << err.message;
  return var;
}

// What every request must show, whatever its kind: the grid cell for cell,
// and the in-view total as the picture grid's sum over the hand-made view.
void expect_picture_grid(const std::string& q, const Rect& view, int** mine, const Activity& a) {
  const PARAM_INFO var = request(q);
  DensityGrid theirs;
  read_source(var, theirs.rows());
  int64_t differ = 0, over_view = 0;
  for (int r = 0; r < kGridAlloc; ++r)
    for (int c = 0; c < kGridAlloc; ++c) {
      differ += mine[r][c] != theirs.rows()[r][c];
      if (view.has(c, r) && r < kGridSize && c < kGridSize) over_view += theirs.rows()[r][c];
    }
  EXPECT_EQ(differ, 0) << q;
  EXPECT_EQ(a.in_view, over_view) << q;
}

// ---- Real time -------------------------------------------------------------

struct Strike {
  const char* hhmm;
  int col, row;  // the cell it is placed in
};

const lamc_constants kC = lamc_derive(comp_map_info().map);

std::string strike_lines(const char* mmddyy, const std::vector<Strike>& strikes) {
  std::string out;
  for (const Strike& s : strikes) {
    const GeoPoint g = grid_to_geo(kC, s.col + 0.5, s.row + 0.5);
    char line[200];
    std::snprintf(line, sizeof line, "%s %s:17.250 %.5f %.5f -12.5 1 0.3 0.2 1.4 3 0.5 7 G\n", mmddyy,
                  s.hhmm, g.lat, g.lon);
    out += line;
    // The fixture puts the strike where it means to.
    float lat, lon, x, y;
    std::sscanf(line, "%*s %*s %f %f", &lat, &lon);
    lamcproj(&lon, &lat, &x, &y, 0, comp_map_info().map);
    EXPECT_EQ(static_cast<int>(x), s.col);
    EXPECT_EQ(static_cast<int>(y), s.row);
  }
  return out;
}

class Stats : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& p : written_) std::remove(p.c_str());
  }
  void write(const std::string& abs_path, const std::string& content) {
    written_.push_back(fixture::rooted(abs_path));
    fixture::write_file(written_.back(), content);
  }
  void write_grid(const std::string& abs_path, const std::vector<std::array<int, 3>>& cells) {
    std::vector<int32_t> g(static_cast<size_t>(kGridSize) * kGridSize, 0);
    for (const auto& [row, col, v] : cells) g[static_cast<size_t>(row) * kGridSize + static_cast<size_t>(col)] = v;
    written_.push_back(fixture::rooted(abs_path));
    fixture::write_grid(written_.back(), g);
  }

 private:
  std::vector<std::string> written_;
};

TEST_F(Stats, RealTimeCountsEqualTheFixtureAndThePictureGrid) {
  // 2013-08-20, cells in and out of each view, minutes in and out of the windows.
  const std::vector<Strike> day = {
      // Before every window below.
      {"13:29", 200, 300},
      // Column 100 is counted, but lies left of the base view.
      {"13:30", 200, 300}, {"13:30", 200, 300}, {"13:31", 100, 300},
      // Not at scale 2: an even row or an odd column.
      {"13:45", 300, 300}, {"13:45", 301, 301}, {"13:45", 302, 302},
      // On and just off the edges of the zoomed view.
      {"14:00", 280, 469}, {"14:00", 580, 149}, {"14:00", 581, 300}, {"14:00", 300, 148},
      // East of the map area's 600 pixels, still in the grid and the base view.
      {"14:10", 650, 300},
      // Outside the grid's used cells: never counted.
      {"14:10", 1440, 300}, {"14:10", 300, 1440},
      {"14:30", 598, 639}, {"14:30", 152, 1},
      // After every window.
      {"14:31", 200, 300},
  };
  write("/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc", strike_lines("08/20/13", day));
  // The day before, for a window that reaches back over midnight.
  write("/DATA/INPUT/LGT/2013/LGT_QNV_20130819.asc", strike_lines("08/19/13", {{"23:59", 200, 300}}));

  struct Case {
    std::string query;
    Rect view;
    const char* first;  // the window's first minute (2013-08-20 unless it says otherwise)
    int minutes;        // bins
  };
  const Case cases[] = {
      {std::string("N&M&R&201308201430&60&N&") + kBase, kBaseView, "13:30", 61},
      {std::string("N&M&R&201308201430&60&N&") + kZoom, kZoomView, "13:30", 61},
      {std::string("N&M&R&201308201430&60&N&") + kOut, kOutView, "13:30", 61},
      {std::string("T&M&R&201308201430&10&N&") + kZoom, kZoomView, "13:30", 61},
      {std::string("N&M&R&201308201400&0&N&") + kBase, kBaseView, "14:00", 1},
      {std::string("N&M&R&201308201345&870&N&") + kBase, kBaseView, "23:15", 871},  // from 08-19
  };
  for (const Case& c : cases) {
    const PARAM_INFO var = request(c.query);
    DensityGrid grid;
    const Activity a = measure_activity(var, std::nullopt, grid.rows());
    expect_picture_grid(c.query, c.view, grid.rows(), a);

    // Counted straight from the fixture's list.
    const int start = std::string(c.first) == "23:15" ? -45 : std::stoi(c.first) * 60 + std::stoi(c.first + 3);
    const auto minute_of = [](const char* hhmm) { return std::stoi(hhmm) * 60 + std::stoi(hhmm + 3); };
    std::vector<int64_t> hist(static_cast<size_t>(c.minutes), 0);
    int64_t total = 0;
    std::vector<Strike> all = day;
    all.push_back({"-00:01", 200, 300});  // the 08-19 strike, minute -1
    for (const Strike& s : all) {
      const int m = s.hhmm[0] == '-' ? -1 : minute_of(s.hhmm);
      if (m < start || m > start + c.minutes - 1) continue;
      if (s.col >= kGridSize || s.row >= kGridSize) continue;  // the grid's used cells only
      ++total;
      if (c.view.has(s.col, s.row)) ++hist[static_cast<size_t>(m - start)];
    }
    int64_t in_view = 0;
    for (int64_t h : hist) in_view += h;
    EXPECT_EQ(a.total, total) << c.query;
    EXPECT_EQ(a.in_view, in_view) << c.query;
    EXPECT_EQ(a.minutes, hist) << c.query;
    EXPECT_GT(a.in_view, 0) << c.query;
  }

  const Activity a = [&] {
    DensityGrid grid;
    return measure_activity(request(std::string("N&M&R&201308201430&60&N&") + kBase), std::nullopt, grid.rows());
  }();
  EXPECT_EQ(a.start, "2013-08-20T13:30+00:00");
  EXPECT_EQ(a.end, "2013-08-20T14:30+00:00");
  EXPECT_EQ(a.newest, "2013-08-20T14:31+00:00");  // the day file's newest, after the window
  EXPECT_EQ(a.view_cells, 600 * 640);
}

// The whole map at a phone's size up to the largest picture: the window's
// total is the grid's strikes at every size, and the picture's grid is the
// same, so the strike at column 620 (east of a 600-pixel map) shows in all.
TEST_F(Stats, RealTimeTotalDoesNotDependOnThePictureSize) {
  write("/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc",
        strike_lines("08/20/13", {{"14:00", 620, 300}, {"14:00", 200, 300}, {"14:10", 700, 630},
                                  {"14:10", 1439, 1439}, {"14:20", 1440, 300}}));
  std::vector<int> phone;  // the grid at the first size, row by row
  for (const char* size : {"330&352", "450&480", "600&640", "630&672", "1200&1280", "1441&1441"}) {
    const std::string q = std::string("N&M&R&201308201430&60&N&150&80&600&640&") + size;
    DensityGrid grid;
    const Activity a = measure_activity(request(q), std::nullopt, grid.rows());
    EXPECT_EQ(a.total, 4) << q;  // all but the strike in column 1440
    EXPECT_EQ(grid.rows()[300][620], 1) << q;
    std::vector<int> cells;
    for (int r = 0; r < kGridAlloc; ++r) cells.insert(cells.end(), grid.rows()[r], grid.rows()[r] + kGridAlloc);
    if (phone.empty()) phone = cells;
    EXPECT_TRUE(cells == phone) << q;
  }
}

// Enough strikes for the counting's projection tables: the histogram, made
// strike by strike, still sums to the grid's cells in view.
TEST_F(Stats, ManyStrikesInViewSumToTheGrid) {
  std::mt19937 rng(3);
  std::string lines;
  for (int k = 0; k < 30000; ++k) {
    char line[200];
    std::snprintf(line, sizeof line, "08/20/13 14:%02d:05.000 %.4f %.4f -9.0 1 0.3 0.2 1.4 3 0.5 7 G\n",
                  static_cast<int>(rng() % 60), 33.0 + static_cast<double>(rng() % 60000) / 10000.0,
                  124.0 + static_cast<double>(rng() % 70000) / 10000.0);
    lines += line;
  }
  write("/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc", lines);
  const std::string q = std::string("N&M&R&201308201459&59&N&") + kZoom;
  DensityGrid grid;
  const Activity a = measure_activity(request(q), std::nullopt, grid.rows());
  expect_picture_grid(q, kZoomView, grid.rows(), a);
  int64_t sum = 0;
  for (int64_t m : a.minutes) sum += m;
  EXPECT_EQ(sum, a.in_view);
  EXPECT_GT(a.in_view, 1000);
}

// A window that ends in the hour shown twice reaches back from its first showing.
TEST_F(Stats, WindowInTheRepeatedHourIsTheReadersWindow) {
  fixture::ZoneGuard zone("America/New_York");
  write("/DATA/INPUT/LGT/2013/LGT_QNV_20131103.asc",
        strike_lines("11/03/13", {{"00:29", 200, 300}, {"00:30", 200, 300}, {"01:30", 200, 300}, {"01:31", 200, 300}}));
  const std::string q = std::string("N&M&R&201311030130&60&N&") + kBase;
  DensityGrid grid;
  const Activity a = measure_activity(request(q), std::nullopt, grid.rows());
  expect_picture_grid(q, kBaseView, grid.rows(), a);
  EXPECT_EQ(a.start, "2013-11-03T00:30-04:00");
  ASSERT_EQ(a.minutes.size(), 61u);
  EXPECT_EQ(a.minutes.front(), 1);
  EXPECT_EQ(a.minutes.back(), 1);
  EXPECT_EQ(a.total, 2);
}

// The newest strike is that of the day files the window reads, inside the
// window or not: the feed's freshness, also when the window is empty.
TEST_F(Stats, NewestStrikeOfTheDayFilesRead) {
  struct Case {
    const char* what;
    std::vector<Strike> strikes;  // of 2013-08-20 (none: no file)
    std::string query;
    int64_t total;
    const char* newest;  // JSON
    std::string other_days = {};  // lines appended to the day file
  };
  const std::string base = std::string("&N&") + kBase;
  const Case cases[] = {
      {"an empty window between strikes", {{"13:00", 200, 300}, {"15:10", 200, 300}, {"14:50", 200, 300}},
       "N&M&R&201308201430&30" + base, 0, "\"2013-08-20T15:10+00:00\""},
      {"an empty window after them", {{"13:00", 200, 300}}, "N&M&R&201308201600&10" + base, 0,
       "\"2013-08-20T13:00+00:00\""},
      {"strikes in the window and after it", {{"14:20", 200, 300}, {"14:40", 200, 300}},
       "N&M&R&201308201430&30" + base, 1, "\"2013-08-20T14:40+00:00\""},
      {"a minute past the clock, where its fields add up to", {{"13:00", 200, 300}, {"14:75", 200, 300}},
       "N&M&R&201308201430&30" + base, 0, "\"2013-08-20T15:15+00:00\""},
      {"no day file", {}, "N&M&R&201308201430&30" + base, 0, "null"},
      // Lines whose fields name another day than the file's: a year 2013
      // read as 4013, the next day, a minute past the day's end.
      {"lines of other days in the day file", {{"13:00", 200, 300}}, "N&M&R&201308201430&30" + base, 0,
       "\"2013-08-20T13:00+00:00\"",
       strike_lines("08/20/2013", {{"15:00", 200, 300}}) + strike_lines("08/21/13", {{"00:05", 200, 300}}) +
           strike_lines("08/20/13", {{"23:75", 200, 300}}) + strike_lines("08/20/13", {{"99:99", 200, 300}})},
      {"only lines of other days", {}, "N&M&R&201308201430&30" + base, 0, "null",
       strike_lines("09/20/13", {{"15:00", 200, 300}})},
  };
  for (const Case& c : cases) {
    if (!c.strikes.empty() || !c.other_days.empty())
      write("/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc", strike_lines("08/20/13", c.strikes) + c.other_days);
    else std::remove(fixture::rooted("/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc").c_str());
    const PARAM_INFO var = request(c.query);
    DensityGrid grid;
    const Activity a = measure_activity(var, std::nullopt, grid.rows());
    EXPECT_EQ(a.total, c.total) << c.what;
    const std::string json = activity_json(var, a);
    EXPECT_NE(json.find(std::string("\"newest\":") + c.newest + "}"), std::string::npos) << c.what << "\n" << json;
  }
}

// ---- Days, months, years ------------------------------------------------------

TEST_F(Stats, PeriodCountsEqualTheFixtureAndThePictureGrid) {
  // Cells as {row, col, value}: (300, 300) in the base and zoomed views, not
  // at scale 2 (an even row); (300, 200) in the base view only; (300, 100) in
  // none; (0, 152) in the southern row of the base and scale-2 views; a
  // negative count (301, 302) in all three.
  const std::vector<std::array<int, 3>> a = {{300, 300, 5}, {300, 200, 7}, {300, 100, 11}};
  const std::vector<std::array<int, 3>> b = {{300, 300, 2}, {0, 152, 3}, {301, 302, -1}};
  write_grid("/DATA/OUTPUT/BIN/DSTR/201203/LGT_QNV_20120301.bin.gz", a);
  write_grid("/DATA/OUTPUT/BIN/DSTR/201202/LGT_QNV_20120228.bin.gz", b);  // 02-29 missing
  write_grid("/DATA/OUTPUT/BIN/DSTR/2012/LGT_VUZ_201203.bin.gz", a);
  write_grid("/DATA/OUTPUT/BIN/DSTR/2012/LGT_VUZ_201201.bin.gz", b);
  write_grid("/DATA/OUTPUT/BIN/DSTR/2012/LGT_QNV_2012.bin.gz", a);

  struct Period { const char* label; int64_t count; const char* file; };
  struct Case {
    std::string query;
    Rect view;
    std::vector<Period> periods;  // oldest first
    int64_t total;
  };
  const Case cases[] = {
      {std::string("N&M&D&201203010000&2&N&") + kBase, kBaseView,
       {{"2012-02-28", 2 + 3 - 1, "complete"}, {"2012-02-29", 0, "missing"}, {"2012-03-01", 5 + 7, "complete"}}, 27},
      {std::string("N&M&D&201203010000&2&N&") + kZoom, kZoomView,
       {{"2012-02-28", 2 - 1, "complete"}, {"2012-02-29", 0, "missing"}, {"2012-03-01", 5, "complete"}}, 27},
      {std::string("N&M&D&201203010000&2&N&") + kOut, kOutView,
       {{"2012-02-28", 3 - 1, "complete"}, {"2012-02-29", 0, "missing"}, {"2012-03-01", 0, "complete"}}, 27},
      {std::string("N&P&M&201203311200&2&N&") + kZoom, kZoomView,
       {{"2012-01", 2 - 1, "complete"}, {"2012-02", 0, "missing"}, {"2012-03", 5, "complete"}}, 27},
      // 365 days back from 2012-12-31 is 2012-01-01: the year's file twice.
      {std::string("N&M&Y&201212310000&1&N&") + kBase, kBaseView,
       {{"2012", 12, "complete"}, {"2012", 12, "complete"}}, 46},
      {std::string("N&M&D&201203010000&-1&N&") + kBase, kBaseView, {}, 0},
  };
  for (const Case& c : cases) {
    DensityGrid grid;
    const Activity got = measure_activity(request(c.query), std::nullopt, grid.rows());
    expect_picture_grid(c.query, c.view, grid.rows(), got);
    EXPECT_EQ(got.total, c.total) << c.query;
    ASSERT_EQ(got.periods.size(), c.periods.size()) << c.query;
    int64_t in_view = 0;
    for (size_t k = 0; k < c.periods.size(); ++k) {
      EXPECT_EQ(got.periods[k].period, c.periods[k].label) << c.query;
      EXPECT_EQ(got.periods[k].count, c.periods[k].count) << c.query << " " << k;
      EXPECT_STREQ(grid_file_status_text(got.periods[k].file), c.periods[k].file) << c.query;
      in_view += c.periods[k].count;
    }
    EXPECT_EQ(got.in_view, in_view) << c.query;
    if (!c.periods.empty()) {
      EXPECT_EQ(got.start, c.periods.front().label);
      EXPECT_EQ(got.end, c.periods.back().label);
    } else {
      EXPECT_EQ(got.start, "");
    }
  }
}

// ---- The count threshold, masked views, counts within radii ----------------

// min=N sets the cells below N to 0 and nothing else, in the picture's grid
// and in every number made from it.
TEST_F(Stats, CountThresholdDropsExactlyTheCellsBelowIt) {
  // Cells of 3, 1 and 2 strikes in the base view, one of 4 outside it.
  write("/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc",
        strike_lines("08/20/13", {{"14:00", 200, 300}, {"14:01", 200, 300}, {"14:02", 200, 300},
                                  {"14:03", 300, 300}, {"14:04", 400, 400}, {"14:05", 400, 400},
                                  {"14:06", 100, 300}, {"14:06", 100, 300}, {"14:06", 100, 300},
                                  {"14:06", 100, 300}}));
  const std::string q = std::string("N&M&R&201308201430&60&N&") + kBase;
  struct Case { int32_t min; int64_t total, in_view; };
  for (const Case& c : {Case{0, 10, 6}, Case{1, 10, 6}, Case{2, 9, 5}, Case{3, 7, 3}, Case{5, 0, 0}}) {
    PARAM_INFO var = request(q);
    var.cell_min = c.min;
    DensityGrid grid, plain;
    const Activity a = measure_activity(var, std::nullopt, grid.rows());
    read_source(request(q), plain.rows());
    int64_t changed = 0;
    for (int r = 0; r < kGridSize; ++r)
      for (int col = 0; col < kGridSize; ++col) {
        const int v = plain.rows()[r][col];
        EXPECT_EQ(grid.rows()[r][col], v < c.min ? 0 : v) << c.min;
        changed += grid.rows()[r][col] != v;
      }
    EXPECT_EQ(a.total, c.total) << c.min;
    EXPECT_EQ(a.in_view, c.in_view) << c.min;
    int64_t minutes = 0;
    for (int64_t m : a.minutes) minutes += m;
    EXPECT_EQ(minutes, c.in_view) << c.min;
    // The picture's reader applies the same threshold.
    DensityGrid picture;
    read_source(var, picture.rows());
    for (int r = 0; r < kGridSize; ++r)
      for (int col = 0; col < kGridSize; ++col) ASSERT_EQ(picture.rows()[r][col], grid.rows()[r][col]) << c.min;
  }

  // Periods: the threshold is on the sum of the periods, each period
  // counting only the cells that reach it.
  write_grid("/DATA/OUTPUT/BIN/DSTR/201203/LGT_QNV_20120301.bin.gz", {{300, 300, 5}, {300, 200, 2}});
  write_grid("/DATA/OUTPUT/BIN/DSTR/201202/LGT_QNV_20120229.bin.gz", {{300, 300, 1}, {300, 200, 3}, {300, 210, 4}});
  PARAM_INFO var = request(std::string("N&M&D&201203010000&1&N&") + kBase);
  var.cell_min = 5;
  DensityGrid grid;
  const Activity a = measure_activity(var, std::nullopt, grid.rows());
  EXPECT_EQ(a.total, 11);
  EXPECT_EQ(a.in_view, 11);
  ASSERT_EQ(a.periods.size(), 2u);
  EXPECT_EQ(a.periods[0].count, 1 + 3);
  EXPECT_EQ(a.periods[1].count, 5 + 2);
}

// The counts within 10, 20, 50 and 100 km against every strike of the day
// file measured on its own: its cell by the projection, the great circle to
// that cell's centre, its minute against the window.
TEST_F(Stats, CountsWithinRadiiEqualABruteForceCount) {
  std::mt19937 rng(11);
  std::string lines;
  struct Line { float lat, lon; int minute; };
  std::vector<Line> all;
  for (int k = 0; k < 25000; ++k) {
    const Line l{static_cast<float>(35.2 + static_cast<double>(rng() % 20000) / 10000.0),
                 static_cast<float>(127.0 + static_cast<double>(rng() % 25000) / 10000.0),
                 static_cast<int>(rng() % 90)};
    char line[200];
    std::snprintf(line, sizeof line, "08/20/13 %02d:%02d:05.000 %.4f %.4f -9.0 1 0.3 0.2 1.4 3 0.5 7 G\n",
                  13 + l.minute / 60, l.minute % 60, static_cast<double>(l.lat), static_cast<double>(l.lon));
    lines += line;
    float lat, lon;
    std::sscanf(line, "%*s %*s %f %f", &lat, &lon);
    all.push_back({lat, lon, l.minute});
  }
  write("/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc", lines);
  const GeoPoint point{36.1, 128.2};
  const std::string q = std::string("N&M&R&201308201429&59&N&") + kBase;  // minutes 30 to 89
  DensityGrid grid;
  const Activity a = measure_activity(request(q), point, grid.rows());
  ASSERT_EQ(a.within.size(), 4u);

  const MAP_INFO info = comp_map_info();
  for (int k = 0; k < kRadiusCount; ++k) {
    int64_t count = 0;
    int newest = -1;
    for (const Line& l : all) {
      if (l.minute < 30) continue;
      float lat = l.lat, lon = l.lon, x, y;
      lamcproj(&lon, &lat, &x, &y, 0, info.map);
      const int col = static_cast<int>(x), row = static_cast<int>(y);
      if (x < 0 || y < 0 || col >= kGridSize || row >= kGridSize) continue;
      if (great_circle_km(point, grid_to_geo(kC, col + 0.5, row + 0.5), info.map.Re) > kRadiiKm[k]) continue;
      ++count;
      newest = std::max(newest, l.minute);
    }
    EXPECT_EQ(a.within[static_cast<size_t>(k)].km, kRadiiKm[k]);
    EXPECT_EQ(a.within[static_cast<size_t>(k)].count, count) << kRadiiKm[k];
    char want[40];
    std::snprintf(want, sizeof want, "2013-08-20T%02d:%02d+00:00", 13 + newest / 60, newest % 60);
    EXPECT_EQ(a.within[static_cast<size_t>(k)].newest, newest < 0 ? "" : want) << kRadiiKm[k];
  }
  EXPECT_GT(a.within[0].count, 0);
  EXPECT_LT(a.within[2].count, a.within[3].count);
}

// A land-only or sea-only query counts in view what its picture paints:
// one strike over the terrain (land), one west of it (sea).
TEST_F(Stats, LandAndSeaViewsCountWhatThePicturePaints) {
  const std::string terrain = paths::in_folder(paths::kTerrainDir, paths::kTerrainFileName);
  std::string heights;
  for (int k = 0; k < 1440 * 1440; ++k) heights += std::string("\x64\x00", 2);
  write(terrain.substr(fixture::rooted("").size()), heights);
  write("/DATA/INPUT/LGT/2012/LGT_QNV_20120715.asc",
        "07/15/12 14:00:00.250  37.5000  127.0000   12.0 1 0.5 0.3 1.2 3 0.8 6 G\n"
        "07/15/12 14:10:00.250  36.0000  123.0000   12.0 1 0.5 0.3 1.2 3 0.8 6 G\n");
  struct Case { const char* flag; int64_t in_view, at_1400, at_1410; };
  int64_t cells_n = 0, cells_l = 0, cells_s = 0;
  for (const Case& c : {Case{"N", 2, 1, 1}, Case{"L", 1, 1, 0}, Case{"S", 1, 0, 1}}) {
    const std::string q = std::string(c.flag) + "&M&R&201207151430&60&N&150&80&600&640&600&640";
    DensityGrid grid;
    const Activity a = measure_activity(request(q), std::nullopt, grid.rows());
    EXPECT_EQ(a.total, 2) << c.flag;
    EXPECT_EQ(a.in_view, c.in_view) << c.flag;
    ASSERT_EQ(a.minutes.size(), 61u);
    EXPECT_EQ(a.minutes[30], c.at_1400) << c.flag;
    EXPECT_EQ(a.minutes[40], c.at_1410) << c.flag;
    (c.flag[0] == 'N' ? cells_n : c.flag[0] == 'L' ? cells_l : cells_s) = a.view_cells;
  }
  // Land and sea split the view; a cell on the coast is read by both.
  EXPECT_GT(cells_l, 0);
  EXPECT_GT(cells_s, 0);
  EXPECT_GE(cells_l + cells_s, cells_n);
  EXPECT_LT(cells_l + cells_s, cells_n + cells_n / 20);
}

TEST_F(Stats, NoReaderNoNumbers) {
  for (const char* q : {"N&MM&R&201308201430&60&N&150&80&600&640&600&640",
                        "N&M&r&201308201430&60&N&150&80&600&640&600&640"}) {
    DensityGrid grid;
    const Activity a = measure_activity(request(q), GeoPoint{38.0, 126.0}, grid.rows());
    EXPECT_FALSE(a.reads) << q;
    EXPECT_EQ(a.total, 0);
    EXPECT_TRUE(a.start.empty());
    EXPECT_TRUE(a.has_point);
    EXPECT_FALSE(a.nearest.found);
  }
}

}  // namespace
