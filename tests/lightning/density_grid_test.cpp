#include "lightning/density_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "lightning/lamcproj.h"
#include "lightning/nrutil.h"
#include "support/fixture.h"

namespace {

struct Grid {
  int** m = imatrix(0, kGridSize, 0, kGridSize);
  Grid() { fill(7); }
  ~Grid() { free_imatrix(m, 0, kGridSize, 0, kGridSize); }
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;
  void fill(int v) {
    for (int r = 0; r <= kGridSize; ++r)
      for (int c = 0; c <= kGridSize; ++c) m[r][c] = v;
  }
  long long sum() const {
    long long s = 0;
    for (int r = 0; r <= kGridSize; ++r)
      for (int c = 0; c <= kGridSize; ++c) s += m[r][c];
    return s;
  }
};

LDATA at(float lon, float lat) {
  LDATA d{};
  d.lon = lon;
  d.lat = lat;
  return d;
}

void project(float lon, float lat, float* x, float* y) {
  lamcproj(&lon, &lat, x, y, 0, comp_map_info().map);
}

// The longitude at `lat` whose projected x is closest to `target` from
// the side of `above`.
float lon_for_x(float lat, double target, bool above) {
  float lo = 60.0f, hi = 200.0f;
  for (int i = 0; i < 200; ++i) {
    const float mid = lo + (hi - lo) / 2;
    float x, y;
    project(mid, lat, &x, &y);
    if (x < target || (!above && x == target)) lo = mid; else hi = mid;
  }
  return above ? hi : lo;
}

// The same for y along the meridian 126 E (x = 350 there).
float lat_for_y(double target, bool above) {
  float lo = 0.0f, hi = 80.0f;
  for (int i = 0; i < 200; ++i) {
    const float mid = lo + (hi - lo) / 2;
    float x, y;
    project(126.0f, mid, &x, &y);
    if (y < target || (!above && y == target)) lo = mid; else hi = mid;
  }
  return above ? hi : lo;
}

PARAM_INFO display(int nx, int ny) {
  PARAM_INFO var;
  var.nDispX = nx;
  var.nDispY = ny;
  return var;
}

TEST(DataInit, ClearsTheUsedCellsOnly) {
  Grid g;
  EXPECT_EQ(data_init(g.m), 0);
  EXPECT_EQ(g.m[0][0], 0);
  EXPECT_EQ(g.m[1439][1439], 0);
  EXPECT_EQ(g.m[1440][0], 7);
  EXPECT_EQ(g.m[0][1440], 7);
  EXPECT_EQ(g.sum(), 7LL * (1441 * 1441 - 1440 * 1440));
}

TEST(RealTimeDataRead, CountsStrikesIntoCells) {
  Grid g;
  const std::vector<LDATA> s = {at(126.0f, 38.0f), at(127.0f, 37.5f), at(127.0f, 37.5f)};
  EXPECT_EQ(real_time_data_read(display(600, 640), 3, s.data(), g.m), 0);
  EXPECT_EQ(g.m[440][350], 1);
  EXPECT_EQ(g.m[413][393], 2);
  g.m[1440][0] = g.m[0][1440] = 0;
  for (int c = 0; c <= kGridSize; ++c) g.m[1440][c] = 0;
  for (int r = 0; r <= kGridSize; ++r) g.m[r][1440] = 0;
  EXPECT_EQ(g.sum(), 3);
}

TEST(RealTimeDataRead, NoStrikeLeavesGridCleared) {
  Grid g;
  real_time_data_read(display(600, 640), 0, nullptr, g.m);
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) ASSERT_EQ(g.m[r][c], 0);
}

// The display sizes of a phone, the unzoomed picture and the largest one:
// the counted cells are the grid's used ones at every size.
const PARAM_INFO kDisplays[] = {display(330, 352), display(600, 640), display(1441, 1441)};

// Truncation toward zero counts (-1, 0) into column 0; columns past the
// display's width count up to the grid's last used column 1439.
TEST(RealTimeDataRead, EdgesOfTheCountedRectangle) {
  const float lat = 36.0f;
  struct Case { double target; bool above; int column; };  // column -1: not counted
  const Case cases[] = {{-0.4, true, 0},      {-1.0, false, -1},     {599.9, true, 599},
                        {600.0, true, 600},   {620.5, true, 620},    {0.0, true, 0},
                        {1439.9, true, 1439}, {1440.0, true, -1}};
  for (const PARAM_INFO& var : kDisplays)
    for (const Case& c : cases) {
      const float lon = lon_for_x(lat, c.target, c.above);
      float x, y;
      project(lon, lat, &x, &y);
      Grid g;
      g.fill(0);
      const LDATA s = at(lon, lat);
      real_time_data_read(var, 1, &s, g.m);
      if (c.column < 0) EXPECT_EQ(g.sum(), 0) << x << " at width " << var.nDispX;
      else EXPECT_EQ(g.m[static_cast<int>(y)][c.column], 1) << x << " at width " << var.nDispX;
      EXPECT_NEAR(x, c.target, 0.05);
    }
}

TEST(RealTimeDataRead, RowsBoundedTheSameWay) {
  struct Case { double target; bool above; int row; };  // row -1: not counted
  const Case cases[] = {{-0.4, true, 0},   {-1.0, false, -1},    {639.9, true, 639},
                        {640.0, true, 640}, {1439.9, true, 1439}, {1440.0, true, -1}};
  for (const PARAM_INFO& var : kDisplays)
    for (const Case& c : cases) {
      const float lat = lat_for_y(c.target, c.above);
      Grid g;
      g.fill(0);
      const LDATA s = at(126.0f, lat);
      real_time_data_read(var, 1, &s, g.m);
      if (c.row < 0) EXPECT_EQ(g.sum(), 0) << lat << " at height " << var.nDispY;
      else EXPECT_EQ(g.m[c.row][350], 1) << lat << " at height " << var.nDispY;
    }
}

TEST(RealTimeDataRead, SouthPoleIsNotCounted) {
  Grid g;
  g.fill(0);
  const LDATA s[] = {at(126.0f, -90.0f), at(-54.0f, -90.0f), at(0.0f, -90.0f)};
  real_time_data_read(display(1441, 1441), 3, s, g.m);
  EXPECT_EQ(g.sum(), 0);
}

// A display as wide as the allocation or wider counts the used cells only:
// the extra row and column stay 0, as in an accumulated picture.
TEST(RealTimeDataRead, DisplayBeyondTheGrid) {
  const float lat = 38.0f;
  const LDATA s[] = {at(lon_for_x(lat, 1441.5, true), lat), at(lon_for_x(lat, 1440.5, true), lat),
                     at(126.0f, lat_for_y(1440.5, true))};
  for (const PARAM_INFO& var : {display(1441, 1441), display(5000, 5000)}) {
    Grid g;
    g.fill(0);
    real_time_data_read(var, 3, s, g.m);
    EXPECT_EQ(g.sum(), 0) << var.nDispX;
  }
}

// Many strikes are counted through interpolation tables; the grid must be
// the one that projecting each strike with lamcproj gives, also for strikes
// right at cell borders and at the edges of the counted rectangle.
TEST(RealTimeDataRead, ManyStrikesGiveTheExactCells) {
  std::mt19937 rng(38126);
  std::uniform_real_distribution<float> ulat(10.0f, 70.0f), ulon(55.0f, 205.0f);
  std::uniform_real_distribution<float> klat(28.0f, 50.0f), klon(115.0f, 140.0f);
  std::vector<LDATA> strikes;
  for (int i = 0; i < 150000; ++i) strikes.push_back(at(ulon(rng), ulat(rng)));
  for (int i = 0; i < 150000; ++i) strikes.push_back(at(klon(rng), klat(rng)));
  // Positions within a float step of a cell border in x, and in y.
  for (int i = 0; i < 3000; ++i) {
    const float lat = klat(rng);
    const int border = static_cast<int>(rng() % 1444) - 2;
    strikes.push_back(at(lon_for_x(lat, border, i % 2 == 0), lat));
  }
  for (int i = 0; i < 3000; ++i) {
    const int border = static_cast<int>(rng() % 1444) - 2;
    strikes.push_back(at(126.0f, lat_for_y(border, i % 2 == 0)));
  }
  const float odd[] = {-90.0f, 90.0f, 15.0f, 65.0f, 60.0f, 200.0f, NAN, INFINITY, -INFINITY, 1e30f};
  for (float a : odd)
    for (float b : odd) strikes.push_back(at(a, b));
  const lamc_parameter map = comp_map_info().map;
  // Every cell and every strike's place, whether the projections are shared
  // among threads or not.
  std::vector<int32_t> want_cells(strikes.size(), -1);
  Grid want;
  data_init(want.m);
  for (size_t i = 0; i < strikes.size(); ++i) {
    float x, y;
    lamcproj(&strikes[i].lon, &strikes[i].lat, &x, &y, 0, map);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const int cx = static_cast<int>(std::trunc(std::fmax(std::fmin(x, 1e6f), -1e6f)));
    const int cy = static_cast<int>(std::trunc(std::fmax(std::fmin(y, 1e6f), -1e6f)));
    if (cx >= 0 && cx < kGridSize && cy >= 0 && cy < kGridSize) {
      ++want.m[cy][cx];
      want_cells[i] = cy * kGridAlloc + cx;
    }
  }
  for (const char* threads : {"1", "3", "4"}) {
    const fixture::ThreadsGuard t(threads);
    for (const PARAM_INFO& var : {display(600, 640), display(1441, 1441), display(1, 700)}) {
      Grid got;
      std::vector<int32_t> cells(strikes.size(), 7);
      real_time_data_read(var, static_cast<int>(strikes.size()), strikes.data(), got.m,
                          var.nDispX == 600 ? cells.data() : nullptr);
      long long counted = 0;
      for (int r = 0; r < kGridSize; ++r)
        for (int c = 0; c < kGridSize; ++c) {
          ASSERT_EQ(got.m[r][c], want.m[r][c]) << threads << " threads, " << var.nDispX << "x" << var.nDispY
                                               << " cell " << r << "," << c;
          counted += got.m[r][c];
        }
      EXPECT_GT(counted, 100);
      if (var.nDispX == 600) {
        EXPECT_EQ(cells, want_cells) << threads << " threads";
      }
    }
    // Each strike's cell worked out alone, and the grid counted from them.
    if (threads[0] == '1') {
      std::vector<int32_t> alone(strikes.size());
      for (size_t i = 0; i < strikes.size(); ++i) alone[i] = strike_cell(strikes[i]);
      EXPECT_EQ(alone, want_cells);
      Grid from_cells;
      real_time_cells_read(static_cast<int>(alone.size()), alone.data(), from_cells.m);
      for (int r = 0; r < kGridSize; ++r)
        for (int c = 0; c < kGridSize; ++c) ASSERT_EQ(from_cells.m[r][c], want.m[r][c]) << "cell " << r << "," << c;
    }
    // The counted number, at once the sum of the grid.
    Grid g;
    data_init(g.m);
    long long cells_counted = 0;
    for (const int32_t c : want_cells) cells_counted += c >= 0;
    EXPECT_EQ(count_strikes(strikes.data(), strikes.size(), kGridSize, kGridSize, g.m),
              static_cast<size_t>(cells_counted))
        << threads << " threads";
  }
}

}  // namespace
