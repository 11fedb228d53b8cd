/*
 * Checks a Lambert conformal conic projection from longitude and latitude to grid coordinates in
 * three ways: against fixed expected points, against a literal computation of the formula, and at
 * edge cases. Most tests start from the parameters comp_map_info returns and change a copy where
 * another grid is needed. The sweep also runs the separate steps in their order, lamc_derive, then
 * lamc_theta and lamc_radius, then lamc_xy, and holds them to the same result as lamcproj.
 */
#include "lightning/lamcproj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The projection computed literally, every constant afresh.
void reference(float lon, float lat, float* x, float* y, const lamc_parameter& m) {
  const double PI = 3.141592653589793, DEGRAD = PI / 180.0;
  const double re = static_cast<double>(m.Re / m.grid);
  const double slat1 = m.slat1 * DEGRAD, slat2 = m.slat2 * DEGRAD;
  const double olon = m.olon * DEGRAD, olat = m.olat * DEGRAD;
  // Cone constant. The two standard parallels must differ, since equal ones would give 0/0.
  const double sn = std::log(std::cos(slat1) / std::cos(slat2)) /
                    std::log(std::tan(PI * 0.25 + slat2 * 0.5) / std::tan(PI * 0.25 + slat1 * 0.5));
  const double sf = std::pow(std::tan(PI * 0.25 + slat1 * 0.5), sn) * std::cos(slat1) / sn;
  const double ro = re * sf / std::pow(std::tan(PI * 0.25 + olat * 0.5), sn);
  const double ra = re * sf / std::pow(std::tan(PI * 0.25 + lat * DEGRAD * 0.5), sn);
  double theta = lon * DEGRAD - olon;
  // One turn is enough for the longitudes used here: -250 against a meridian of 126 gives -376
  // degrees, which becomes -16.
  if (theta > PI) theta -= 2.0 * PI;
  if (theta < -PI) theta += 2.0 * PI;
  theta *= sn;
  *x = static_cast<float>(ra * std::sin(theta)) + m.xo;
  *y = static_cast<float>(ro - ra * std::cos(theta)) + m.yo;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CompMapInfo, FixedParameterSet) {
  const MAP_INFO m = comp_map_info();
  EXPECT_EQ(m.zm, 0.0f);
  EXPECT_EQ(m.map.Re, 6371.0087890625f);
  EXPECT_EQ(m.map.grid, 2.0f);
  EXPECT_EQ(m.map.slat1, 30.0f);
  EXPECT_EQ(m.map.slat2, 60.0f);
  EXPECT_EQ(m.map.olon, 126.0f);
  EXPECT_EQ(m.map.olat, 38.0f);
  EXPECT_EQ(m.map.xo, 350.0f);
  EXPECT_EQ(m.map.yo, 440.0f);
  EXPECT_EQ(m.map.first, 0);
}

TEST(Lamcproj, KnownPoints) {
  // Longitudes -100 and 260 are the same meridian, so both rows expect one point: -226 degrees
  // from 126 wraps to 134.
  struct Case { float lon, lat; double x, y; };
  const Case cases[] = {
      {126.0f, 38.0f, 350.000, 440.000}, {127.0f, 37.5f, 393.011, 413.176},
      {129.0f, 35.0f, 484.101, 279.442}, {120.0f, 30.0f, 61.377, 12.459},
      {132.0f, 43.0f, 585.623, 718.423}, {-100.0f, 38.0f, 3748.930, 4207.348},
      {260.0f, 38.0f, 3748.930, 4207.348},
  };
  const lamc_parameter map = comp_map_info().map;
  for (const Case& c : cases) {
    float x = 0, y = 0;
    EXPECT_EQ(lamcproj(&c.lon, &c.lat, &x, &y, 0, map), 0);
    // The tolerance is half the last printed digit, and just above the float spacing near 4207
    // (about 0.00049).
    EXPECT_NEAR(x, c.x, 0.0005) << c.lon << ", " << c.lat;
    EXPECT_NEAR(y, c.y, 0.0005) << c.lon << ", " << c.lat;
  }
  const float lon = 126.0f, lat = 38.0f;
  float x = 0, y = 0;
  lamcproj(&lon, &lat, &x, &y, 0, map);
  // Exact equality holds because at the reference point the angle is 0 and both radii are equal,
  // leaving only the offsets.
  EXPECT_EQ(x, 350.0f);
  EXPECT_EQ(y, 440.0f);
}

TEST(Lamcproj, OtherGridPutsReferenceOnItsOrigin) {
  lamc_parameter map = comp_map_info().map;
  map.grid = 1.0f;
  map.xo = 400.0f;
  map.yo = 800.0f;
  const float lon = 126.0f, lat = 38.0f;
  float x = 0, y = 0;
  lamcproj(&lon, &lat, &x, &y, 0, map);
  EXPECT_EQ(x, 400.0f);
  EXPECT_EQ(y, 800.0f);
}

TEST(Lamcproj, CodeAndFirstPlayNoPart) {
  const lamc_parameter map = comp_map_info().map;
  lamc_parameter other = map;
  other.first = 12345;
  const float lon = 131.7f, lat = 33.2f;
  float x0 = 0, y0 = 0;
  lamcproj(&lon, &lat, &x0, &y0, 0, map);
  for (int code : {1, -1, 7}) {
    float x = 0, y = 0;
    lamcproj(&lon, &lat, &x, &y, code, other);
    EXPECT_TRUE(same_bits(x, x0) && same_bits(y, y0)) << code;
  }
}

// Cached constants and the split pieces give the literal result bit for bit,
// also when calls alternate between parameter sets.
TEST(Lamcproj, MatchesLiteralComputation) {
  // The sets differ in radius, grid, first parallel and meridian, so constants kept from one set
  // would shift the other's result.
  lamc_parameter a = comp_map_info().map;
  lamc_parameter b = a;
  b.Re = 6370.0f;
  b.grid = 1.0f;
  b.slat1 = 25.0f;
  b.olon = 127.5f;
  b.xo = 400.0f;
  b.yo = 800.0f;
  int checked = 0;
  for (float lat = -89.5f; lat < 90.0f; lat += 3.7f) {
    for (float lon = -250.0f; lon < 400.0f; lon += 11.3f) {
      for (const lamc_parameter* m : {&a, &b}) {
        float x = 0, y = 0, rx = 0, ry = 0;
        lamcproj(&lon, &lat, &x, &y, 0, *m);
        reference(lon, lat, &rx, &ry, *m);
        ASSERT_TRUE(same_bits(x, rx) && same_bits(y, ry)) << lon << ", " << lat;
        const lamc_constants c = lamc_derive(*m);
        const double t = lamc_theta(c, lon);
        float sx = 0, sy = 0;
        lamc_xy(c, lamc_radius(c, lat), std::sin(t), std::cos(t), &sx, &sy);
        ASSERT_TRUE(same_bits(sx, rx) && same_bits(sy, ry)) << lon << ", " << lat;
        ++checked;
      }
    }
  }
  // Guards against loops that hardly run; the steps give 49 latitudes by 58 longitudes by 2 sets,
  // 5684 checks.
  EXPECT_GT(checked, 1000);
}

// At -90 the tangent's argument reaches zero and the radius divides by zero; one coordinate that
// is not finite is enough to pass.
TEST(Lamcproj, SouthPoleIsNotFinite) {
  const lamc_parameter map = comp_map_info().map;
  const float lon = 126.0f, lat = -90.0f;
  float x = 0, y = 0;
  lamcproj(&lon, &lat, &x, &y, 0, map);
  EXPECT_FALSE(std::isfinite(x) && std::isfinite(y));
}

}  // namespace
