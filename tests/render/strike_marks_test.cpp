#include "render/strike_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "lightning/nrutil.h"
#include "render/topo.h"
#include "test_grid.h"
#include "util/calendar.h"
#include "util/gd_image.h"

namespace {

struct Strike {
  int i, j;       // the pixel of its cell
  int ago;        // minutes before the window's last minute
};

// Marks in the corners and along the edges (clipped), side by side and
// overlapping, of every age step; strikes of one cell of several ages; a
// window whose last minute is just after midnight, so that the strikes'
// minutes run over two days. Every pixel is what marking each pixel's
// newest step, oldest step first and each as its 3 x 3 square, gives: in
// a palette picture and in a true-colour one (drawn through gd), without
// a mask and with each.
TEST(StrikeMarks, AsEachMarkPaintedOldestFirst) {
  constexpr int nx = 40, ny = 30;
  std::vector<Strike> s = {{0, 0, 200},  {39, 0, 3},   {0, 29, 30},  {39, 29, 50}, {1, 0, 7},
                           {20, 0, 15},  {0, 14, 45},  {39, 15, 2},  {20, 29, 70}, {10, 10, 1},
                           {11, 10, 61}, {12, 10, 12}, {11, 11, 8},  {10, 10, 90}, {25, 20, 300},
                           {25, 20, 4},  {26, 21, 59}, {27, 22, 60}, {5, 5, 10},   {5, 5, 9}};
  std::mt19937 rng(11);
  for (int k = 0; k < 80; ++k)
    s.push_back({static_cast<int>(rng() % nx), static_cast<int>(rng() % ny), static_cast<int>(rng() % 1500)});
  const char* last = "201207160005";
  const int64_t last_min = civil_minute(last);

  const PARAM_INFO view = on_cells(nx, ny, 'N');
  Grid g;
  int** grid = g.d;
  std::vector<LDATA> ld(s.size());
  std::vector<int32_t> cells(s.size());
  for (size_t k = 0; k < s.size(); ++k) {
    const int r = 499 - s[k].j, c = 100 + s[k].i;
    int x = -1, y = -1;
    ASSERT_TRUE(cell_pixel(view, r, c, &x, &y));
    ASSERT_EQ(x, s[k].i);
    ASSERT_EQ(y, s[k].j);
    ++grid[r][c];
    cells[k] = r * kGridAlloc + c;
    const int64_t m = last_min - s[k].ago;
    // Back from 2012-07-16 00:05: the day before is the 15th.
    const int64_t since = 5 - s[k].ago;
    const int day = since >= 0 ? 16 : since >= -1440 ? 15 : 14;
    const int64_t in_day = ((since % 1440) + 1440) % 1440;
    std::snprintf(ld[k].datetime, sizeof ld[k].datetime, "201207%02d%02d%02d", day,
                  static_cast<int>(in_day / 60), static_cast<int>(in_day % 60));
    ASSERT_EQ(civil_minute(ld[k].datetime), m) << ld[k].datetime;
  }
  Raster<short> terrain(ny, nx);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) terrain[j][i] = static_cast<short>((i / 4 + j / 3) % 2);

  for (const char flag : {'N', 'L', 'S'}) {
    // The expected step of each pixel (-1: none), drawn mark by mark.
    std::vector<int> newest(nx * ny, -1), want(nx * ny, -1);
    for (const Strike& t : s) {
      const int step = age_step(t.ago);
      int& n = newest[t.j * nx + t.i];
      n = n < 0 ? step : std::min(n, step);
    }
    for (int step = kAgeSteps - 1; step >= 0; --step)
      for (int p = 0; p < nx * ny; ++p) {
        const int i = p % nx, j = p / nx;
        if (newest[p] < 0 || (newest[p] != step && step != kAgeSteps - 1)) continue;
        if ((flag == 'L' && terrain[j][i] <= 0) || (flag == 'S' && terrain[j][i] > 0)) continue;
        for (int y = std::max(0, j - 1); y <= std::min(ny - 1, j + 1); ++y)
          for (int x = std::max(0, i - 1); x <= std::min(nx - 1, i + 1); ++x) want[y * nx + x] = step;
      }
    for (const bool true_colour : {false, true}) {
      GdImage im(true_colour ? gdImageCreateTrueColor(nx + 10, ny + 1) : gdImageCreate(nx + 10, ny + 1));
      const int bg = gdImageColorAllocate(im.get(), 1, 2, 3);
      gdImageFilledRectangle(im.get(), 0, 0, nx + 9, ny, bg);
      int steps[kAgeSteps];
      age_colors(im.get(), steps);
      const PARAM_INFO v = on_cells(nx, ny, flag, 'R');
      paint_strike_marks(v, ld.data(), cells.data(), ld.size(), last, grid, im.get(), steps, &terrain);
      for (int p = 0; p < nx * ny; ++p) {
        const int got = gdImageGetPixel(im.get(), p % nx, p / nx);
        const int expect = want[p] < 0 ? bg : steps[want[p]];
        ASSERT_EQ(got, expect) << flag << (true_colour ? " true colour" : " palette") << " pixel " << p % nx
                               << "," << p / nx;
      }
    }
  }
}

}  // namespace
