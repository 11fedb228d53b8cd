/*
 * Turns longitude and latitude into grid x and y. lamc_derive reduces a parameter set to
 * constants; lamc_radius and lamc_theta then place a point in polar coordinates, which lamc_xy
 * makes rectangular. lamcproj chains these steps for one point and keeps the constants per thread,
 * so no lock is needed.
 */
#include "lightning/lamcproj.h"

#include <cmath>
#include <cstring>

namespace {

// Derived constants of the last parameter set seen by lamcproj; they depend on
// the set only, so reusing them gives the same results as computing afresh.
struct ConstantsCache {
  bool valid = false;
  float key[6] = {};
  lamc_constants c{};
};

}  // namespace

lamc_parameter domain_projection(float grid, float xo, float yo) {
  lamc_parameter m{};
  m.Re = 6371.00877f;
  m.grid = grid;
  m.slat1 = 30.0f;
  m.slat2 = 60.0f;
  m.olon = 126.0f;
  m.olat = 38.0f;
  m.xo = xo;
  m.yo = yo;
  m.first = 0;
  return m;
}

MAP_INFO comp_map_info() {
  MAP_INFO info{};
  info.zm = 0.0f;
  info.map = domain_projection(2.0f, 350.0f, 440.0f);
  return info;
}

lamc_constants lamc_derive(const lamc_parameter& map) {
  lamc_constants c{};
  // Dividing in double would change the last bits of the projected coordinates.
  const float re_f = map.Re / map.grid;  // single-precision quotient
  c.re = re_f;
  const double slat1 = static_cast<double>(map.slat1) * kDegRad;
  const double slat2 = static_cast<double>(map.slat2) * kDegRad;
  c.olon = static_cast<double>(map.olon) * kDegRad;
  const double olat = static_cast<double>(map.olat) * kDegRad;

  double sn = std::tan(kPi * 0.25 + slat2 * 0.5) / std::tan(kPi * 0.25 + slat1 * 0.5);
  // The parallels must differ: equal ones make both logarithms 0 and sn NaN.
  sn = std::log(std::cos(slat1) / std::cos(slat2)) / std::log(sn);
  double sf = std::tan(kPi * 0.25 + slat1 * 0.5);
  sf = std::pow(sf, sn) * std::cos(slat1) / sn;
  double ro = std::tan(kPi * 0.25 + olat * 0.5);
  // Same formula as lamc_radius, so the reference point itself lands on (xo, yo).
  ro = c.re * sf / std::pow(ro, sn);
  c.sn = sn;
  c.sf = sf;
  c.ro = ro;
  c.xo = map.xo;
  c.yo = map.yo;
  return c;
}

double lamc_radius(const lamc_constants& c, float lat) {
  const double ra = std::tan(kPi * 0.25 + static_cast<double>(lat) * kDegRad * 0.5);
  return c.re * c.sf / std::pow(ra, c.sn);
}

double lamc_theta(const lamc_constants& c, float lon) {
  double theta = static_cast<double>(lon) * kDegRad - c.olon;
  // Takes the short way round: longitude -170 against 126 gives -296 degrees, which becomes 64.
  // One turn at most is corrected.
  if (theta > kPi) theta -= 2.0 * kPi;
  if (theta < -kPi) theta += 2.0 * kPi;
  return theta * c.sn;
}

int lamcproj(const float* lon, const float* lat, float* x, float* y, int /*code*/,
             lamc_parameter map) {
  thread_local ConstantsCache cache;
  const float key[6] = {map.Re, map.grid, map.slat1, map.slat2, map.olon, map.olat};
  // xo and yo stay out of the key, so grids differing only in offset share constants.
  if (!cache.valid || std::memcmp(cache.key, key, sizeof key) != 0) {
    cache.c = lamc_derive(map);
    std::memcpy(cache.key, key, sizeof key);
    cache.valid = true;
  }
  // The cached offsets may come from an earlier call with the same key, so a copy takes this
  // call's.
  lamc_constants c = cache.c;
  c.xo = map.xo;
  c.yo = map.yo;
  const double ra = lamc_radius(c, *lat);
  const double theta = lamc_theta(c, *lon);
  lamc_xy(c, ra, std::sin(theta), std::cos(theta), x, y);
  return 0;
}
