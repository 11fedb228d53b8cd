/*
 * Checks how lgt_calc_radar_value_add blends the four raster cells around a pixel's position, and
 * how it treats the empty and out of range markers, raster edges and extreme windows. The helpers
 * build a window that puts a chosen pixel on a chosen raster position. Hand-worked values fix the
 * reference operation first; the last test then holds ResamplePlan to it, value by value, for int
 * and short cells.
 */
#include "render/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "test_raster.h"

namespace {

PARAM_INFO window(int org_x, int org_y, double sx, double sy) {
  PARAM_INFO v;
  v.nOrgX = org_x;
  v.nOrgY = org_y;
  v.nXscalef = sx;
  v.nYscalef = sy;
  return v;
}

// Window whose pixel (1, 1) lies at column cx + fx, row ry - fy.
PARAM_INFO at_pixel_1(int cx, double fx, int ry, double fy) {
  // With cx 10 and fx 0.25 the corner is -140, and pixel 1 lies at column 150 - 140 + 0.25 =
  // 10.25. The scale can serve as the offset because the pixel index is 1, so it may also be 0 or
  // negative.
  return window(cx - 150, 719 - ry - 80, fx, fy);
}

// The four values run round the cell: two of one row, then the other row from right to left. In
// the first case the rows blend to 1 and 6, whose middle is 3.5; in the last, weight 1 on the
// second row and 0 across picks the fourth value, 5.
TEST(CalcVal, EvaluatesRowsThenColumns) {
  EXPECT_DOUBLE_EQ(calc_val(0.5, 0.5, 0, 2, 8, 4), 3.5);
  EXPECT_DOUBLE_EQ(calc_val(0.0, 0.5, 4, 8, 1, 1), 6.0);
  EXPECT_DOUBLE_EQ(calc_val(1.0, 0.0, 7, 9, 3, 5), 5.0);
}

TEST(Resample, WorkedExample) {
  TestRaster<int> r;
  r.at(438, 251) = 4;
  r.at(438, 252) = 8;
  r.at(439, 251) = 0;
  r.at(439, 252) = 2;
  const PARAM_INFO v = window(100, 200, 0.5, 0.5);
  // Column 150 + 100 + 1.5 = 251.5 and row 639 - 200 - 0.5 = 438.5: the mean of 4, 8, 0 and 2 is
  // 3.5, and a blended value gets 0.5 added. The next call lies on row 438 itself, so only 4 and 8
  // count: 6 + 0.5.
  EXPECT_EQ(lgt_calc_radar_value_add(v, r.data(), 1, 3), 4.0);
  EXPECT_EQ(lgt_calc_radar_value_add(v, r.data(), 2, 3), 6.5);
}

// The blend takes an empty corner as 0, so three empty cells and 100 give 25 + 0.5, but an out of
// range corner as -12800, which drags the result down. Four empty cells give empty, and an out of
// range base cell, the one at the truncated row and column, gives out of range. Below row 1 the
// value comes unblended from row 0.
struct MarkerCase {
  const char* name;
  int cx;
  double fx;
  int ry;
  double fy;
  // Cells set around the position: {row, col, value}.
  std::vector<std::vector<int>> cells;
  // West of column 0 the line through columns 0 and 1 is extended: at column -2, 10 + (20 - 10) *
  // -2 + 0.5 = -9.5.
  double expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class MarkerCases : public ::testing::TestWithParam<MarkerCase> {};

template <class T>
double run_case(const MarkerCase& c) {
  TestRaster<T> r;
  for (const auto& cell : c.cells) r.at(cell[0], cell[1]) = static_cast<T>(cell[2]);
  return lgt_calc_radar_value_add(at_pixel_1(c.cx, c.fx, c.ry, c.fy), r.data(), 1, 1);
}

TEST_P(MarkerCases, BothCellWidths) {
  const MarkerCase& c = GetParam();
  EXPECT_EQ(run_case<int>(c), c.expected) << c.name;
  EXPECT_EQ(run_case<short>(c), c.expected) << c.name;
}

// Positions: fi = cx + fx, fj = ry - fy.
INSTANTIATE_TEST_SUITE_P(
    Resample, MarkerCases,
    ::testing::Values(
        MarkerCase{"on a cell, no 0.5", 10, 0.0, 20, 0.0, {{20, 10, 7}, {21, 10, 99}}, 7.0},
        MarkerCase{"on an empty cell", 10, 0.0, 20, 0.0, {{20, 10, kEmpty}}, kEmpty},
        MarkerCase{"four equal cells", 10, 0.25, 21, 0.25,
                   {{20, 10, 5}, {20, 11, 5}, {21, 10, 5}, {21, 11, 5}}, 5.5},
        MarkerCase{"south of row 1 repeats row 0", 10, 0.5, 1, 0.5,
                   {{0, 10, kEmpty}, {0, 11, 40}, {1, 10, 40}}, kEmpty},
        MarkerCase{"negative fj repeats row 0", 10, 0.5, 0, 3.0, {{0, 10, 17}}, 17.0},
        MarkerCase{"four empty", 10, 0.5, 21, 0.5,
                   {{20, 10, kEmpty}, {20, 11, kEmpty}, {21, 10, kEmpty}, {21, 11, kEmpty}},
                   kEmpty},
        MarkerCase{"three empty and 100", 10, 0.5, 21, 0.5,
                   {{20, 10, kEmpty}, {20, 11, kEmpty}, {21, 10, kEmpty}, {21, 11, 100}},
                   25.5},
        MarkerCase{"empty and out of range mixed", 10, 0.5, 21, 0.5,
                   {{20, 10, kEmpty}, {20, 11, kOutOfRange}, {21, 10, kOutOfRange},
                    {21, 11, kEmpty}},
                   kEmpty},
        MarkerCase{"four out of range", 10, 0.5, 21, 0.5,
                   {{20, 10, kOutOfRange}, {20, 11, kOutOfRange}, {21, 10, kOutOfRange},
                    {21, 11, kOutOfRange}},
                   kOutOfRange},
        MarkerCase{"base cell out of range", 10, 0.5, 21, 0.5,
                   {{20, 10, kOutOfRange}, {20, 11, 9}, {21, 10, 9}, {21, 11, 9}}, kOutOfRange},
        MarkerCase{"one out of range corner pulls down", 10, 0.5, 21, 0.5,
                   {{20, 10, 8}, {20, 11, 8}, {21, 10, 8}, {21, 11, kOutOfRange}},
                   (8 + 8 + 8 - 12800) / 4.0 + 0.5},
        MarkerCase{"fdj 0: empty row, real row below", 10, 0.5, 20, 0.0,
                   {{20, 10, kEmpty}, {20, 11, kEmpty}, {19, 10, 50}, {19, 11, 50}}, 0.5},
        MarkerCase{"fdj 0: row below only in marker tests", 10, 0.5, 20, 0.0,
                   {{20, 10, kEmpty}, {20, 11, kEmpty}, {19, 10, kEmpty}, {19, 11, kEmpty}},
                   kEmpty},
        MarkerCase{"west of the raster extrapolates", 0, -2.0, 21, 0.5,
                   {{20, 0, 10}, {20, 1, 20}, {21, 0, 10}, {21, 1, 20}}, -9.5},
        // The neighbourhood would leave the raster.
        MarkerCase{"fi at 1439", 1439, 0.0, 20, 0.5, {{20, 1439, 3}}, kOutOfRange},
        MarkerCase{"fi just below 1439", 1438, 0.5, 21, 0.0,
                   {{21, 1438, 4}, {21, 1439, 8}, {20, 1438, 1}}, 6.5},
        MarkerCase{"fj at 1439", 20, 0.5, 1439, 0.0, {{1439, 20, 3}}, kOutOfRange},
        MarkerCase{"fj far north", 20, 0.0, 5000, 0.0, {}, kOutOfRange},
        MarkerCase{"row 0 path, last column", 1439, 0.5, 0, 0.0, {{0, 1439, 12}}, 12.0},
        MarkerCase{"row 0 path, past the last column", 1440, 0.0, 0, 0.0, {}, kOutOfRange},
        MarkerCase{"row 0 path, far east", 100000, 0.0, 0, 0.0, {}, kOutOfRange}));

TEST(Resample, NonFiniteAndHugeWindowsStayInside) {
  TestRaster<int> r(3);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int big = std::numeric_limits<int>::max();
  const int small = std::numeric_limits<int>::min();
  for (const PARAM_INFO& v :
       {window(big, big, 1e300, 1e300), window(small, small, -1e300, -1e300),
        window(0, 0, inf, inf), window(0, 0, -inf, -inf), window(0, 0, nan, nan),
        window(big, small, 1.0, 1.0), window(small, big, 1.0, 1.0)}) {
    // Each pixel lands inside the raster (the fill, 3) or is out of range;
    // nothing is read outside the rows.
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        const double got = lgt_calc_radar_value_add(v, r.data(), j, i);
        // Four cells of 3 would blend to 3.5, so a value of exactly 3 means an unblended read.
        EXPECT_TRUE(got == kOutOfRange || got == 3.0) << got << " at " << i << ", " << j;
      }
  }
}

// The painters' per-picture plan gives the reference operation's values bit
// for bit, over zoomed, zoomed-out and panned windows.
TEST(ResamplePlan, MatchesReferenceOperation) {
  TestRaster<int> d;
  TestRaster<short> t;
  unsigned s = 12345;
  for (int row = 0; row < kRasterSize; ++row)
    for (int col = 0; col < kRasterSize; ++col) {
      // Unsigned arithmetic wraps, so the fixed seed gives the same raster on each run. About 1
      // cell in 16 is empty and 1 in 16 out of range, which makes mixed neighbourhoods common.
      s = s * 1103515245u + 12345u;
      const unsigned k = (s >> 16) % 16;
      const int v = k == 0 ? kEmpty : k == 1 ? kOutOfRange : static_cast<int>((s >> 8) % 3000);
      d.at(row, col) = v;
      t.at(row, col) = static_cast<short>(v);
    }
  struct Win { int ox, oy, nx, ny; double sx, sy; };
  const Win wins[] = {
      {-150, -80, 96, 80, 15.0, 18.0},        // whole raster, zoomed out past the edges
      {100, 200, 60, 64, 0.5, 0.5},           // zoom in
      {-400, 300, 50, 40, 3.3, 2.7},          // pan west: negative fi
      {1200, 500, 40, 40, 1.75, 1.25},        // pan east: fi beyond 1439
      {300, 550, 40, 60, 1.0, 1.0},           // south edge: fj below 1, negative
      {200, -900, 30, 30, 2.0, 2.0},          // north: fj beyond 1439
      {0, 0, 37, 29, 0.123456789, 0.987654321},
      {-150, -80, 1, 1, 1440.0, 1440.0}};
  for (const Win& w : wins) {
    PARAM_INFO v = window(w.ox, w.oy, w.sx, w.sy);
    // Built from the window and picture size alone, so one plan serves both the int and the short
    // raster.
    const ResamplePlan plan(v, w.nx, w.ny);
    for (int j = 0; j < w.ny; ++j)
      for (int i = 0; i < w.nx; ++i) {
        const double a = lgt_calc_radar_value_add(v, d.data(), j, i);
        const double b = plan.at(d.data(), j, i);
        // NaN never equals itself, hence the second half of the condition.
        ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << w.ox << "," << j << "," << i;
        ASSERT_EQ(lgt_calc_radar_value_add(v, t.data(), j, i), plan.at(t.data(), j, i));
      }
  }
}

}  // namespace
