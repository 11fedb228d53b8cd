#include "render/topo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lightning/lamcproj.h"
#include "render/resample.h"
#include "support/fixture.h"
#include "test_raster.h"
#include "util/paths.h"

namespace {

// A private directory for one test's terrain file.
class TerrainDir {
 public:
  const char* path() const { return dir_.c_str(); }
  void write(const std::string& bytes) const { fixture::write_file(paths::in_folder(dir_, paths::kTerrainFileName), bytes); }
  void write_values(const std::vector<short>& v) const {
    std::string b;
    b.reserve(v.size() * 2);
    for (short s : v) {
      const auto u = static_cast<uint16_t>(s);
      b.push_back(static_cast<char>(u & 0xFF));
      b.push_back(static_cast<char>(u >> 8));
    }
    write(b);
  }

 private:
  fixture::TempDir tmp_{"topo"};
  const std::string& dir_ = tmp_.path();
};

std::vector<short> counting_values(long long n) {
  std::vector<short> v(static_cast<size_t>(n));
  for (long long k = 0; k < n; ++k) v[static_cast<size_t>(k)] = static_cast<short>(k % 32000);
  return v;
}

int count_not_empty(const Raster<short>& r) {
  int n = 0;
  for (int row = 0; row < r.rows(); ++row)
    for (int col = 0; col < r.cols(); ++col) n += r[row][col] != kEmpty;
  return n;
}

TEST(TopoGeoreference, SinglePrecisionSteps) {
  EXPECT_EQ(topo_longitude(0), 121.00001525878906f);
  EXPECT_EQ(topo_latitude(0), 41.712005615234375f);
  EXPECT_NEAR(topo_longitude(1439), 133.581665, 1e-5);
  EXPECT_NEAR(topo_latitude(1439), 35.710, 5e-4);
}

// Value k of a file of n values (value k holds k) lands in the cell.
struct Placement {
  long long n;
  int row, col;
  short expected;
};

TEST(TopoHighData, WorkedPlacements) {
  const Placement cases[] = {
      {1, 663, 280, 0},        // k 0: x -1.461 rounds toward zero to column 280
      {3, 663, 280, 2},
      {1440, 679, 1288, 1439},  // last value of the first row
      {1441, 663, 280, 1440},
      {1443, 663, 280, 1442},   // 0, 1, 2, 1440, 1441, 1442 share the cell
      {2881, 662, 279, 2880},   // x -1.517 gives column 279
      {1440LL * 1440, 33, 1350, static_cast<short>(2073599 % 32000)},
  };
  for (const Placement& p : cases) {
    TerrainDir d;
    d.write_values(counting_values(p.n));
    const Raster<short> h = topo_high_data(d.path());
    EXPECT_EQ(h[p.row][p.col], p.expected) << p.n << " values";
  }
}

TEST(TopoHighData, MissingEmptyAndOddFiles) {
  TerrainDir d;
  EXPECT_EQ(count_not_empty(topo_high_data(d.path())), 0) << "missing";
  d.write("");
  EXPECT_EQ(count_not_empty(topo_high_data(d.path())), 0) << "empty";
  d.write(std::string("\x34\x12\x99", 3));
  const Raster<short> h = topo_high_data(d.path());
  EXPECT_EQ(count_not_empty(h), 1);
  EXPECT_EQ(h[663][280], 0x1234) << "little-endian, odd byte ignored";
  d.write(std::string("\xfe\xff", 2));
  EXPECT_EQ(topo_high_data(d.path())[663][280], -2);
}

// The separable projection gives the raster that projecting every value
// with lamcproj gives, over a whole file and rows that leave the raster.
TEST(TopoHighData, SameAsProjectingEachValue) {
  constexpr long long kRows = 1600;
  std::vector<short> v(static_cast<size_t>(kRows * 1440));
  unsigned s = 7;
  for (auto& x : v) {
    s = s * 1103515245u + 12345u;
    x = static_cast<short>(s >> 16);
  }
  TerrainDir d;
  d.write_values(v);
  const Raster<short> fast = topo_high_data(d.path());

  TestRaster<short> ref(static_cast<short>(kEmpty));
  const lamc_parameter map = topo_map_parameter();
  const float xll = 121.000015f, yll = 30.0000038f, cellsize = 0.008133333f;
  const float top = 1440 * cellsize + yll;
  int dropped = 0;
  for (long long k = 0; k < kRows * 1440; ++k) {
    const int c = static_cast<int>(k % 1440);
    const int r = static_cast<int>(k / 1440);
    const float lon = static_cast<float>(xll + static_cast<float>(c) * cellsize * 1.075);
    const float lat = static_cast<float>(top + static_cast<float>(r) * cellsize / -1.95);
    float x, y;
    lamcproj(&lon, &lat, &x, &y, 0, map);
    const int col = static_cast<int>(std::trunc(static_cast<double>(x) + 0.5)) + 280;
    const int row = static_cast<int>(std::trunc(static_cast<double>(y) + 0.5)) - 550;
    if (col >= 0 && col < 1440 && row >= 0 && row < 1440)
      ref.at(row, col) = v[static_cast<size_t>(k)];
    else
      ++dropped;
  }
  EXPECT_GT(dropped, 0);
  for (int row = 0; row < 1440; ++row)
    for (int col = 0; col < 1440; ++col)
      ASSERT_EQ(fast[row][col], ref.at(row, col)) << row << "," << col;
}

PARAM_INFO picture(int nx, int ny, int org_x, int org_y, double sx, double sy) {
  PARAM_INFO p;
  p.nDispX = nx;
  p.nDispY = ny;
  p.nOrgX = org_x;
  p.nOrgY = org_y;
  p.nXscalef = sx;
  p.nYscalef = sy;
  return p;
}

TEST(GetTopoData, NoFileGivesEmptyEverywhere) {
  TerrainDir d;
  const Raster<short> t = get_topo_data(picture(7, 5, -150, -80, 200.0, 280.0), d.path());
  ASSERT_EQ(t.rows(), 5);
  ASSERT_EQ(t.cols(), 7);
  EXPECT_EQ(count_not_empty(t), 0);
}

TEST(GetTopoData, OnePixelPicture) {
  TerrainDir d;
  d.write_values(counting_values(1443));
  // Pixel (0, 0) falls on raster column 280, row 663.
  const Raster<short> t = get_topo_data(picture(1, 1, 130, 719 - 663 - 80, 1.0, 1.0), d.path());
  ASSERT_EQ(t.rows(), 1);
  ASSERT_EQ(t.cols(), 1);
  EXPECT_EQ(t[0][0], 1442);
}

// The picture reads only part of the raster, and only that part is filled
// from the file; every pixel is still the resampled full raster's value.
TEST(GetTopoData, ResamplesEveryPixel) {
  TerrainDir d;
  std::vector<short> v = counting_values(1600LL * 1440);
  for (size_t k = 0; k < v.size(); k += 7) v[k] = static_cast<short>(-v[k]);
  d.write_values(v);
  const Raster<short> h = topo_high_data(d.path());
  struct Win { int nx, ny, ox, oy; double sx, sy; };
  const Win wins[] = {
      {23, 17, 120, -10, 47.3, 61.9},     // zoomed out past every edge
      {60, 64, -150, -80, 24.0, 22.5},    // the whole raster
      {60, 64, 130, 170, 0.5, 0.5},       // zoomed in
      {40, 40, 1100, 400, 0.25, 0.25},    // zoomed in near the terrain's east edge
      {40, 40, 60, 0, 1.0, 1.0},          // near the west edge of the terrain
      {50, 30, 300, 600, 0.75, 0.5},      // south of the terrain's rows
      {50, 30, 300, -500, 2.0, 2.0},      // north of the raster
      {30, 30, 1300, 100, 3.0, 3.0},      // east of the raster
      {30, 30, -900, 100, 3.0, 3.0},      // west of the raster
      {12, 10, 130, -34, 0.5, 1.0},       // last row on row 664, north of the terrain
      {1, 1, 130, -24, 1.0, 1.0},
  };
  for (const Win& w : wins) {
    const PARAM_INFO var = picture(w.nx, w.ny, w.ox, w.oy, w.sx, w.sy);
    const Raster<short> t = get_topo_data(var, d.path());
    ASSERT_EQ(t.rows(), w.ny);
    ASSERT_EQ(t.cols(), w.nx);
    for (int j = 0; j < w.ny; ++j)
      for (int i = 0; i < w.nx; ++i)
        ASSERT_EQ(t[j][i], std::clamp(std::trunc(lgt_calc_radar_value_add(var, h.data(), j, i)), -32768.0, 32767.0))
            << w.ox << "," << w.oy << " pixel " << i << "," << j;
  }
}

TEST(TopoResample, ExtrapolationIsClampedTo16Bits) {
  // Columns 0 and 1 hold w0 and w1; pixel 0 lies at column f0, pixel 1 at f1
  // (row 419 exactly), so a negative column extrapolates w0 + (w1 - w0) * f.
  struct Case { short w0, w1; int base; double scale; short at0, at1; };
  const Case cases[] = {
      {-30000, 30000, 0, -5.0, -30000, -32768},   // -330000
      {30000, -30000, 0, -5.0, 30000, 32767},     // 330000
      {-30000, 30000, -2, 5.0, -32768, 0},        // -150000, then column 3
      {100, 200, 0, -0.5, 100, 50},               // inside the range: 50.5
  };
  for (const Case& c : cases) {
    TestRaster<short> h(0);
    for (int row = 0; row < 1440; ++row) {
      h.at(row, 0) = c.w0;
      h.at(row, 1) = c.w1;
    }
    const Raster<short> t = topo_resample(picture(2, 1, c.base - 150, 300 - 80, c.scale, 1.0), h.data());
    EXPECT_EQ(t[0][0], c.at0);
    EXPECT_EQ(t[0][1], c.at1);
  }
}

}  // namespace
