#include "render/echo_disp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lightning/nrutil.h"
#include "render/resample.h"
#include "render/topo.h"
#include "support/fixture.h"
#include "test_grid.h"
#include "util/gd_image.h"

namespace {

struct Level {
  float v;
  int cnt;
  char tmode;
  int expected;
};

TEST(LevelRule, Table) {
  const Level cases[] = {
      {0.0f, 9, 'D', 35},       {-1.0f, 9, 'D', 35},     {-12800.0f, 9, 'R', 35},
      {-12700.0f, 9, 'M', 35},  {0.04f, 9, 'D', 0},      {0.96f, 9, 'D', 0},
      {1.0f, 9, 'D', 1},        {1.96f, 9, 'D', 1},      {5.99f, 9, 'D', 4},
      {6.0f, 9, 'D', 5},        {14.99f, 9, 'R', 6},     {15.0f, 9, 'R', 7},
      {20.0f, 9, 'D', 8},       {44.0f, 9, 'D', 8},      {15.0f, 9, 'M', 6},
      {20.0f, 9, 'M', 7},       {39.99f, 9, 'Y', 7},     {40.0f, 9, 'M', 8},
      {40.0f, 9, 'Y', 8},       {40.0f, 9, 'D', 8},      {15.0f, 9, 'm', 7},  // lower case: day
      {1e9f, 9, 'Y', 8},
      // Five levels: thresholds 1 to 6, level 4 covers 4 and above.
      {3.99f, 5, 'D', 3},       {4.0f, 5, 'D', 4},       {100.0f, 5, 'D', 4},
      // No level: nothing to paint above the floor.
      {1.0f, 0, 'D', -1},       {0.0f, 0, 'D', 35},
      // More than nine levels: the first nine are served.
      {0.5f, 12, 'D', 0},       {44.0f, 12, 'D', 8},     {1000.0f, 32, 'Y', 8},
  };
  for (const Level& c : cases)
    EXPECT_EQ(lgt_level_color_disp(c.v, c.cnt, 0.0f, c.tmode), c.expected)
        << c.v << " cnt " << c.cnt << " " << c.tmode;
}

TEST(LevelRule, ThresholdTableByPeriod) {
  EXPECT_EQ(threshold_table('M'), dbzMonth);
  EXPECT_EQ(threshold_table('Y'), dbzYear);
  for (char t : {'D', 'R', 'm', 'y', '\0'}) EXPECT_EQ(threshold_table(t), dbzDay) << t;
  EXPECT_EQ(dbzDay[8], 45.0f);
  EXPECT_EQ(dbzMonth[8], 90.0f);
  EXPECT_EQ(dbzYear[8], 135.0f);
}

TEST(LevelCount, AtMostNine) {
  const int cases[][2] = {{0, 0}, {1, 1}, {5, 5}, {9, 9}, {10, 9}, {32, 9}};
  for (const auto& c : cases) {
    COLOR_INFO info;
    info.legend_cnt = c[0];
    EXPECT_EQ(level_count(info), c[1]) << c[0];
  }
}


// A picture with colour k at palette index k for 40 positions, the map area
// pre-filled with the frame colour so that every painted pixel shows.
struct Canvas {
  Canvas(int nx, int ny, int levels) : im(gdImageCreate(nx + 46, ny + 1)) {
    for (int k = 0; k < 40; ++k) color[k] = gdImageColorAllocate(im.get(), k, k, k);
    gdImageFilledRectangle(im.get(), 0, 0, nx, ny, color[34]);
    info.cnt = 40;
    info.legend_cnt = levels;
  }
  int at(int x, int y) const { return gdImageGetPixel(im.get(), x, y); }
  GdImage im;
  int color[256] = {};
  COLOR_INFO info;
};


TEST(EchoPaint, GridValuesToLevels) {
  Grid g;
  const int values[] = {0, 1, 24, 25, 50, 375, 1000, kOutOfRange, kEmpty, -5};
  const int expected[] = {35, 0, 0, 1, 2, 7, 8, 35, 35, 35};
  constexpr int n = static_cast<int>(std::size(values));
  for (int i = 0; i < n; ++i) g.d[500][100 + i] = values[i];
  Canvas c(n, 1, 9);
  lgt_echo_paint(on_cells(n, 1), g.d, c.im.get(), c.color, c.info, nullptr);
  for (int i = 0; i < n; ++i) EXPECT_EQ(c.at(i, 0), expected[i]) << values[i];
  EXPECT_EQ(c.at(n, 0), 34) << "column nDispX is not painted";
  EXPECT_EQ(c.at(0, 1), 34) << "row nDispY is not painted";
}

TEST(EchoPaint, PeriodKindAndLevelCount) {
  Grid g;
  g.d[500][100] = 500;  // 20 level units
  g.d[500][101] = 150;  // 6
  struct Case { char tmode; int levels; int at0, at1; };
  const Case cases[] = {{'R', 9, 8, 5}, {'D', 9, 8, 5}, {'M', 9, 7, 5}, {'Y', 9, 7, 5},
                        {'D', 5, 4, 4}, {'D', 12, 8, 5}};
  for (const Case& k : cases) {
    Canvas c(2, 1, k.levels);
    lgt_echo_paint(on_cells(2, 1, 'N', k.tmode), g.d, c.im.get(), c.color, c.info, nullptr);
    EXPECT_EQ(c.at(0, 0), k.at0) << k.tmode << k.levels;
    EXPECT_EQ(c.at(1, 0), k.at1) << k.tmode << k.levels;
  }
  Canvas none(2, 1, 0);
  lgt_echo_paint(on_cells(2, 1), g.d, none.im.get(), none.color, none.info, nullptr);
  EXPECT_EQ(none.at(0, 0), 34) << "no levels: the pixel stays";
}

TEST(EchoPaint, LandAndSeaMasks) {
  Grid g;
  const short terrain[] = {0, 1, -1, kEmpty, 500, 0};
  const int density[] = {1000, 1000, 1000, 1000, 1000, 0};
  constexpr int n = static_cast<int>(std::size(terrain));
  Raster<short> topo(1, n);
  for (int i = 0; i < n; ++i) {
    topo[0][i] = terrain[i];
    g.d[500][100 + i] = density[i];
  }
  struct Case { char flag; int expected[n]; };
  const Case cases[] = {
      {'L', {34, 8, 34, 34, 8, 34}},   // land only: height above 0
      {'S', {8, 34, 8, 8, 34, 35}},    // sea only: height 0 or below
      {'N', {8, 8, 8, 8, 8, 35}},      // the mask is not read
  };
  for (const Case& k : cases) {
    Canvas c(n, 1, 9);
    lgt_echo_paint(on_cells(n, 1, k.flag), g.d, c.im.get(), c.color, c.info, &topo);
    for (int i = 0; i < n; ++i) EXPECT_EQ(c.at(i, 0), k.expected[i]) << k.flag << " pixel " << i;
  }
}

TEST(EchoPaint, NoTerrainFile) {
  Grid g;
  for (int i = 0; i < 4; ++i) g.d[500 - i][100 + i] = 1000;
  for (char flag : {'L', 'S'}) {
    const PARAM_INFO v = on_cells(4, 4, flag);
    const Raster<short> topo = get_topo_data(v, "/nonexistent/terrain");
    Canvas c(4, 4, 9);
    lgt_echo_paint(v, g.d, c.im.get(), c.color, c.info, &topo);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.at(i, j), flag == 'L' ? 34 : (i == j ? 8 : 35)) << flag << i << j;
  }
}

TEST(EchoPaint, OnePixelAndSmallPictures) {
  Grid g;
  g.d[500][100] = 25;
  Canvas one(1, 1, 9);
  lgt_echo_disp(on_cells(1, 1), g.d, one.im.get(), one.color, one.info);
  EXPECT_EQ(one.at(0, 0), 1);
  // A picture narrower than the map area: painting is clipped.
  GdImage small(gdImageCreate(3, 2));
  int color[256] = {};
  for (int k = 0; k < 40; ++k) color[k] = gdImageColorAllocate(small.get(), k, k, k);
  COLOR_INFO info;
  info.legend_cnt = 9;
  lgt_echo_disp(on_cells(8, 6), g.d, small.get(), color, info);
  EXPECT_EQ(gdImageGetPixel(small.get(), 0, 0), 1);
  EXPECT_EQ(gdImageGetPixel(small.get(), 2, 1), 35);
}

// Zoomed, zoomed-out and panned windows paint what the reference resampler
// and the level rule give pixel by pixel.
// Over a grid of scattered counts and markers, and over one of smooth
// counts whose neighbourhoods often share a level (as a storm's do), with
// the markers and extremes here and there.
TEST(EchoPaint, MatchesPerPixelReference) {
  Grid g;
  struct Win { int ox, oy, nx, ny; double sx, sy; char tmode; int levels; };
  const Win wins[] = {{-150, -80, 60, 64, 30.0, 28.0, 'R', 9}, {130, 170, 60, 64, 0.5, 0.5, 'M', 9},
                      {-500, 900, 40, 40, 5.5, 4.5, 'Y', 7}, {1250, -200, 30, 30, 3.0, 3.0, 'D', 3},
                      {100, 100, 90, 80, 0.37, 0.41, 'R', 9}, {1380, 640, 80, 60, 1.3, 0.5, 'D', 0},
                      // Large enough to be painted in bands of rows on several threads.
                      {-150, -80, 600, 640, 2.4, 2.25, 'D', 9}};
  for (const bool smooth : {false, true}) {
  unsigned s = 99;
  for (int r = 0; r < 1440; ++r)
    for (int c = 0; c < 1440; ++c) {
      s = s * 1103515245u + 12345u;
      const unsigned k = (s >> 16) % (smooth ? 400 : 64);
      const int count = smooth ? (r / 3 * 7 + c / 4 * 5) % 3400 - 20 : static_cast<int>((s >> 4) % 5000);
      g.d[r][c] = k == 0 ? kEmpty : k == 1 ? kOutOfRange : k == 2 && smooth ? INT32_MAX : k < (smooth ? 3 : 40) ? 0 : count;
    }
  for (const char* threads : {"1", "3"})
  for (const Win& w : wins) {
    const fixture::ThreadsGuard t(threads);
    PARAM_INFO v = on_cells(w.nx, w.ny, 'N', w.tmode);
    v.nOrgX = w.ox;
    v.nOrgY = w.oy;
    v.nXscalef = w.sx;
    v.nYscalef = w.sy;
    Canvas c(w.nx, w.ny, w.levels);
    lgt_echo_disp(v, g.d, c.im.get(), c.color, c.info);
    for (int j = 0; j < w.ny; ++j)
      for (int i = 0; i < w.nx; ++i) {
        const int n = static_cast<int>(lgt_calc_radar_value_add(v, g.d, j, i));
        const double f = (n == kOutOfRange || n == kEmpty) ? n : n / 25.0;
        ASSERT_EQ(c.at(i, j), lgt_level_color_disp(static_cast<float>(f), w.levels, 0.0f, w.tmode))
            << (smooth ? "smooth " : "") << threads << " threads, " << w.ox << " " << i << "," << j;
      }
  }
  }
}

// A grid that is zero but for a storm block, lone cells (a count, a
// negative value, both markers) and counts along every edge; windows over
// all of it, past the north-east corner, west of column 0 and south of row
// 1, zoomed in and on the cells, with and without a mask. Every pixel is
// what the reference resampler and the level rule give, the background ones
// written as such (the canvas starts in another colour).
TEST(EchoPaint, ZeroNeighbourhoodsAsReference) {
  Grid g;
  for (int r = 300; r < 320; ++r)
    for (int c = 400; c < 440; ++c) g.d[r][c] = (r * 7 + c * 3) % 900;
  const int lone[][3] = {{600, 700, 1},  {610, 720, -1},     {620, 740, kEmpty},
                         {630, 760, kOutOfRange}, {640, 780, 30}, {0, 5, 200},
                         {0, 1439, 40},  {1439, 1439, 600}, {1439, 3, 75},
                         {700, 0, 90},   {701, 1439, 55},   {1, 200, 500},
                         {285, 430, 1000}};  // right of the last column a zoomed view takes
  for (const auto& l : lone) g.d[l[0]][l[1]] = l[2];
  struct Win { int ox, oy, nx, ny; double sx, sy; };
  const Win wins[] = {{-150, -800, 600, 600, 2.4, 2.4}, {1150, -821, 40, 40, 1.0, 1.0},
                      {-170, 629, 30, 30, 0.7, 0.7},    {230, 309, 100, 100, 0.5, 0.5},
                      {240, 314, 60, 60, 1.0, 1.0},     {-150, -80, 60, 64, 30.0, 28.0}};
  for (const Win& w : wins) {
    Raster<short> topo(w.ny, w.nx);
    for (int j = 0; j < w.ny; ++j)
      for (int i = 0; i < w.nx; ++i) topo[j][i] = static_cast<short>((i / 3 + j / 5) % 2);
    for (const char flag : {'N', 'L', 'S'}) {
      PARAM_INFO v = on_cells(w.nx, w.ny, flag, 'D');
      v.nOrgX = w.ox, v.nOrgY = w.oy, v.nXscalef = w.sx, v.nYscalef = w.sy;
      Canvas c(w.nx, w.ny, 9);
      lgt_echo_paint(v, g.d, c.im.get(), c.color, c.info, &topo);
      for (int j = 0; j < w.ny; ++j)
        for (int i = 0; i < w.nx; ++i) {
          const bool out = (flag == 'L' && topo[j][i] <= 0) || (flag == 'S' && topo[j][i] > 0);
          const int n = static_cast<int>(lgt_calc_radar_value_add(v, g.d, j, i));
          const double f = (n == kOutOfRange || n == kEmpty) ? n : n / 25.0;
          const int want = out ? 34 : lgt_level_color_disp(static_cast<float>(f), 9, 0.0f, 'D');
          ASSERT_EQ(c.at(i, j), want) << w.ox << "," << w.oy << " " << flag << " pixel " << i << "," << j;
        }
    }
  }
}

// The rows a view samples (grid_rows_sampled) are all the painting reads:
// the grid's rows past them, filled with anything, change no pixel, with
// and without a mask. Views over the south, the middle and the north of
// the grid, zoomed in and out, upside down (a negative scale), of one grid
// row (scale 0), partly or wholly north or south of the grid.
TEST(EchoPaint, RowsPastTheSampledOnesPlayNoPart) {
  Grid g, other;
  for (int r = 0; r < 1440; ++r)
    for (int c = 0; c < 1440; ++c) {
      const int k = (r * 31 + c * 17) % 97;
      g.d[r][c] = k == 0 ? kEmpty : k == 1 ? kOutOfRange : (r * 13 + c * 7) % 4000 - 20;
    }
  struct Win { int oy, ny; double sy; int rows; };
  const Win wins[] = {
      {0, 640, 1.0, 640},       // the default view: rows 639 down to the south
      {400, 640, 1.0, 240},     // the south only, below row 1 the southern row
      {-400, 640, 1.0, 1040},   // the middle
      {-800, 640, 1.0, 1439},   // the north: row 1439 itself has no neighbour
      {100, 80, 0.41, 540},     // zoomed in
      {0, 640, 2.25, 640},      // zoomed out
      {0, 640, -1.5, 1440},     // upside down, up to the last row
      {0, 640, 0.0, 640},       // every pixel row on one grid row
      {-1000, 640, 1.0, 1439},  // partly north of the grid
      {-2000, 640, 1.0, 0},     // wholly north of it
      {1500, 640, 1.0, 1},      // wholly south: the southern row
      {2000000000, 30, 1.0, 1}, {-2000000000, 30, 1.0, 0},
  };
  for (const Win& w : wins) {
    PARAM_INFO v = on_cells(90, w.ny, 'N', 'D');
    v.nOrgX = 200, v.nOrgY = w.oy, v.nXscalef = 1.3, v.nYscalef = w.sy;
    const int rows = grid_rows_sampled(v);
    EXPECT_EQ(rows, w.rows) << w.oy << " " << w.sy;
    for (int r = 0; r <= 1440; ++r)
      for (int c = 0; c <= 1440; ++c) other.d[r][c] = r < rows ? g.d[r][c] : (r + c) % 3 == 0 ? kOutOfRange : 3000;
    Raster<short> topo(w.ny, 90);
    for (int j = 0; j < w.ny; ++j)
      for (int i = 0; i < 90; ++i) topo[j][i] = static_cast<short>((i / 3 + j / 5) % 2);
    for (const char flag : {'N', 'L'}) {
      v.comp_flg = flag;
      Canvas a(90, w.ny, 9), b(90, w.ny, 9);
      lgt_echo_paint(v, g.d, a.im.get(), a.color, a.info, &topo);
      lgt_echo_paint(v, other.d, b.im.get(), b.color, b.info, &topo);
      for (int j = 0; j < w.ny; ++j)
        for (int i = 0; i < 90; ++i)
          ASSERT_EQ(a.at(i, j), b.at(i, j)) << w.oy << " " << w.sy << " " << flag << " pixel " << i << "," << j;
    }
  }
}

}  // namespace
