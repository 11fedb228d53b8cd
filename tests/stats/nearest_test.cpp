/*
 * Checks the map projection's inverse and the nearest-cell search built on it. Grid positions go
 * through grid_to_geo and back through the forward formulas, then the search runs on hand-placed
 * cells whose distance and bearing are known, and on random grids against a brute-force scan.
 * Grids are indexed [row][col], so a projected y picks the row and x the column, and a cell's
 * place is its centre, at +0.5 on both axes.
 */
#include "stats/nearest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "lightning/density_grid.h"
#include "lightning/lamcproj.h"

namespace {

const lamc_constants kC = lamc_derive(comp_map_info().map);
// Kilometres. nearest_activity takes no radius, so the near-exact comparison in the full scan test
// holds only while this equals the radius it uses.
constexpr double kRadius = 6371.0087890625;

TEST(Nearest, InverseProjectionUndoesTheForward) {
  for (const auto& [x, y] : {std::pair{350.0, 440.0}, {0.0, 0.0}, {1439.5, 1439.5}, {-700.0, 2100.0},
                             {2100.0, -700.0}, {12.25, 903.75}}) {
    const GeoPoint g = grid_to_geo(kC, x, y);
    const double theta = lamc_theta(kC, static_cast<float>(g.lon));
    const double ra = lamc_radius(kC, static_cast<float>(g.lat));
    // Through single-precision degrees: within a few metres.
    EXPECT_NEAR(ra * std::sin(theta) + kC.xo, x, 2e-3) << x << "," << y;
    // Rows grow northward: a smaller radius from the pole gives a larger y.
    EXPECT_NEAR(kC.ro - ra * std::cos(theta) + kC.yo, y, 2e-3) << x << "," << y;
  }
  const GeoPoint ref = grid_to_geo(kC, 350.0, 440.0);
  EXPECT_NEAR(ref.lat, 38.0, 1e-9);
  EXPECT_NEAR(ref.lon, 126.0, 1e-9);
}

// A cell one degree of latitude north, east or south-west of the point.
TEST(Nearest, DistanceAndBearingOfKnownPlaces) {
  struct Case { GeoPoint from, to; double km, bearing; };
  // About 111.19 km.
  const double deg = kRadius * 3.141592653589793 / 180.0;  // km per degree of a great circle
  const Case cases[] = {
      {{38.0, 126.0}, {39.0, 126.0}, deg, 0.0},
      {{35.0, 129.0}, {34.0, 129.0}, deg, 180.0},
      {{36.0, 127.0}, {36.0, 128.0}, great_circle_km({36.0, 127.0}, {36.0, 128.0}, kRadius), 89.7},
  };
  for (const Case& c : cases) {
    float x, y;
    const float lon = static_cast<float>(c.to.lon), lat = static_cast<float>(c.to.lat);
    lamcproj(&lon, &lat, &x, &y, 0, comp_map_info().map);
    DensityGrid grid;
    grid.rows()[static_cast<int>(y)][static_cast<int>(x)] = 3;
    const Nearest n = nearest_activity(grid.rows(), kGridAlloc, kGridAlloc, c.from);
    ASSERT_TRUE(n.found);
    EXPECT_EQ(n.row, static_cast<int>(y));
    EXPECT_EQ(n.col, static_cast<int>(x));
    // The cell centre lies within 1.5 km of the place.
    EXPECT_NEAR(n.km, c.km, 1.5);
    // The remainder wraps the difference, so a bearing of 359.8 against 0 counts as -0.2.
    EXPECT_NEAR(std::remainder(n.bearing - c.bearing, 360.0), 0.0, 1.0);
  }
  EXPECT_NEAR(great_circle_km({38.0, 126.0}, {38.0, 126.0}, kRadius), 0.0, 1e-12);
}

// The search's answer is the cell a full great-circle scan finds.
TEST(Nearest, EqualsTheFullScan) {
  std::mt19937 rng(15);
  for (int round = 0; round < 40; ++round) {
    DensityGrid grid;
    std::vector<std::pair<int, int>> active;
    const int n = round % 4 == 0 ? 1 : 1 + static_cast<int>(rng() % 300);
    // Clusters or scattered cells; in some rounds a dense disc.
    const int cr = static_cast<int>(rng() % kGridSize), cc = static_cast<int>(rng() % kGridSize);
    for (int k = 0; k < n; ++k) {
      int r = static_cast<int>(rng() % kGridSize), c = static_cast<int>(rng() % kGridSize);
      if (round % 2) {
        r = std::clamp(cr + static_cast<int>(rng() % 81) - 40, 0, kGridSize - 1);
        c = std::clamp(cc + static_cast<int>(rng() % 81) - 40, 0, kGridSize - 1);
      }
      grid.rows()[r][c] = 1 + static_cast<int>(rng() % 5);
      // A cell drawn twice is listed twice, which leaves the minimum unchanged.
      active.push_back({r, c});
    }
    // A negative count is not added to the list, so a search that took it for activity would fail
    // wherever it lay nearest.
    grid.rows()[static_cast<int>(rng() % kGridSize)][static_cast<int>(rng() % kGridSize)] = -4;
    // A point inside the grid or up to the margin outside it.
    const auto place = [&rng] {
      // Runs from 1 - kPointMargin to just under kGridSize + kPointMargin - 1, one cell inside the
      // margin at both ends, so rounding cannot push a point out.
      return 1.0 - kPointMargin + (kGridSize + 2.0 * kPointMargin - 2.0) * static_cast<double>(rng() % 10000) / 10000.0;
    };
    const double px = place(), py = place();
    GeoPoint p = grid_to_geo(kC, px, py);
    if (p.lon > 180.0) p.lon -= 360.0;  // as a query gives it
    ASSERT_TRUE(point_near_grid(p));

    double best = INFINITY;
    for (const auto& [r, c] : active)
      best = std::min(best, great_circle_km(p, grid_to_geo(kC, c + 0.5, r + 0.5), kRadius));
    const Nearest got = nearest_activity(grid.rows(), kGridAlloc, kGridAlloc, p);
    ASSERT_TRUE(got.found);
    // Compares distances, not cells, so a tie between two cells may go either way.
    EXPECT_DOUBLE_EQ(got.km, best) << "round " << round;
  }
  DensityGrid empty;
  EXPECT_FALSE(nearest_activity(empty.rows(), kGridAlloc, kGridAlloc, {38.0, 126.0}).found);
}

TEST(Nearest, PointsFarFromTheGridAreRefused) {
  EXPECT_TRUE(point_near_grid({38.0, 126.0}));
  EXPECT_TRUE(point_near_grid({25.0, 110.0}));
  // Shares its latitude with the accepted 38, 126, and the next its longitude: one coordinate far
  // off is enough to refuse.
  EXPECT_FALSE(point_near_grid({38.0, 60.0}));
  EXPECT_FALSE(point_near_grid({-38.0, 126.0}));
  EXPECT_FALSE(point_near_grid({90.0, 126.0}));
  EXPECT_FALSE(point_near_grid({38.0, 181.0}));
}

}  // namespace
