#include "stats/nearest.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "params/view_geometry.h"

namespace {

struct Plane {
  lamc_constants c;
  double radius_km;  // the projection's sphere
  double grid_km;    // km per grid unit
};

Plane plane() {
  const MAP_INFO info = comp_map_info();
  return {lamc_derive(info.map), info.map.Re, info.map.grid};
}

void project(const lamc_constants& c, const GeoPoint& p, double* x, double* y) {
  const double theta = lamc_theta(c, static_cast<float>(p.lon));
  const double ra = lamc_radius(c, static_cast<float>(p.lat));
  *x = ra * std::sin(theta) + c.xo;
  *y = c.ro - ra * std::cos(theta) + c.yo;
}

// Map scale of the projection at a latitude: plane length per sphere length.
double scale_at(const lamc_constants& c, double lat_deg) {
  const double phi = lat_deg * kDegRad;
  const double ra = c.re * c.sf / std::pow(std::tan(kPi * 0.25 + phi * 0.5), c.sn);
  return c.sn * ra / (c.re * std::cos(phi));
}

// kmax / kmin over the latitudes that a great circle from the point to a
// cell of the grid can pass: from the lowest latitude of both to the
// vertex of a circle through the highest, as wide in longitude as both.
double scale_ratio(const lamc_constants& c, const GeoPoint& p) {
  double lat_min = p.lat, lat_max = p.lat;
  // Longitudes about the reference meridian, as the projection takes them.
  double lon_p = p.lon;
  while (lon_p - c.olon / kDegRad > 180.0) lon_p -= 360.0;
  while (lon_p - c.olon / kDegRad < -180.0) lon_p += 360.0;
  double lon_min = lon_p, lon_max = lon_p;
  constexpr int kSteps = 256;
  for (int k = 0; k <= kSteps; ++k) {
    const double t = static_cast<double>(kGridSize) * k / kSteps;
    for (const auto& [x, y] :
         {std::pair{t, 0.0}, {t, 1.0 * kGridSize}, {0.0, t}, {1.0 * kGridSize, t}}) {
      const GeoPoint g = grid_to_geo(c, x, y);
      lat_min = std::min(lat_min, g.lat);
      lat_max = std::max(lat_max, g.lat);
      lon_min = std::min(lon_min, g.lon);
      lon_max = std::max(lon_max, g.lon);
    }
  }
  const double half_span = std::min((lon_max - lon_min) * 0.5, 89.0) * kDegRad;
  lat_max = std::min(std::atan(std::tan(lat_max * kDegRad) / std::cos(half_span)) / kDegRad, 89.0);
  double kmin = 1e9, kmax = 0.0;
  for (double lat = lat_min - 0.5; lat <= lat_max + 0.5; lat += 0.05) {
    const double k = scale_at(c, lat);
    kmin = std::min(kmin, k);
    kmax = std::max(kmax, k);
  }
  return kmax / kmin * (1.0 + 1e-6);
}

}  // namespace

GeoPoint grid_to_geo(const lamc_constants& c, double x, double y) {
  const double dx = x - c.xo;
  const double dy = c.ro - (y - c.yo);
  const double rho = std::hypot(dx, dy);
  GeoPoint g;
  g.lon = (c.olon + std::atan2(dx, dy) / c.sn) / kDegRad;
  g.lat = (2.0 * std::atan(std::pow(c.re * c.sf / rho, 1.0 / c.sn)) - kPi * 0.5) / kDegRad;
  return g;
}

double great_circle_km(const GeoPoint& a, const GeoPoint& b, double radius_km) {
  // Haversine: accurate for short distances as well.
  const double p1 = a.lat * kDegRad, p2 = b.lat * kDegRad;
  const double dp = p2 - p1, dl = (b.lon - a.lon) * kDegRad;
  const double h = std::sin(dp * 0.5) * std::sin(dp * 0.5) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl * 0.5) * std::sin(dl * 0.5);
  return 2.0 * radius_km * std::asin(std::sqrt(std::min(1.0, h)));
}

double initial_bearing(const GeoPoint& a, const GeoPoint& b) {
  const double p1 = a.lat * kDegRad, p2 = b.lat * kDegRad, dl = (b.lon - a.lon) * kDegRad;
  const double y = std::sin(dl) * std::cos(p2);
  const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
  double deg = std::atan2(y, x) / kDegRad;
  if (deg < 0.0) deg += 360.0;
  return deg >= 360.0 ? 0.0 : deg;
}

bool point_near_grid(const GeoPoint& p) {
  if (!(p.lat >= -90.0 && p.lat <= 90.0 && p.lon >= -180.0 && p.lon <= 180.0)) return false;
  double x, y;
  project(plane().c, p, &x, &y);
  const double lo = -kPointMargin, hi = kGridSize + kPointMargin;
  return x >= lo && x <= hi && y >= lo && y <= hi;
}

Nearest nearest_activity(const int* const* grid, int rows, int cols, const GeoPoint& p) {
  const Plane pl = plane();
  double px, py;
  project(pl.c, p, &px, &py);

  // Nearest on the plane (squared grid units between cell centres and the point).
  double best2 = INFINITY;
  for (int r = 0; r < rows; ++r) {
    const int* row = grid[r];
    const double dy = r + 0.5 - py;
    for (int c = 0; c < cols; ++c) {
      if (row[c] <= 0) continue;
      const double dx = c + 0.5 - px;
      best2 = std::min(best2, dx * dx + dy * dy);
    }
  }
  Nearest n;
  if (!std::isfinite(best2)) return n;

  // Then on the sphere, among the cells that can still be nearest.
  const double reach = std::sqrt(best2) * scale_ratio(pl.c, p) + 1e-9;
  const double reach2 = reach * reach;
  const int r0 = std::max(0, static_cast<int>(std::floor(py - reach)));
  const int r1 = std::min(rows - 1, static_cast<int>(std::ceil(py + reach)));
  const int c0 = std::max(0, static_cast<int>(std::floor(px - reach)));
  const int c1 = std::min(cols - 1, static_cast<int>(std::ceil(px + reach)));
  double best_km = INFINITY;
  for (int r = r0; r <= r1; ++r) {
    const int* row = grid[r];
    const double dy = r + 0.5 - py;
    for (int c = c0; c <= c1; ++c) {
      if (row[c] <= 0) continue;
      const double dx = c + 0.5 - px;
      if (dx * dx + dy * dy > reach2) continue;
      const GeoPoint g = grid_to_geo(pl.c, c + 0.5, r + 0.5);
      const double km = great_circle_km(p, g, pl.radius_km);
      if (km < best_km) {
        best_km = km;
        n.found = true;
        n.row = r;
        n.col = c;
        n.km = km;
        n.bearing = initial_bearing(p, g);
      }
    }
  }
  return n;
}

std::vector<CellDistance> cells_within(const GeoPoint& p, double km) {
  const Plane pl = plane();
  double px, py;
  project(pl.c, p, &px, &py);
  // Plane length per sphere length is the map scale; its largest value over
  // the latitudes within reach bounds the box on the plane.
  const double dlat = km / (pl.radius_km * kDegRad) + 0.5;
  const double k = std::max({scale_at(pl.c, p.lat - dlat), scale_at(pl.c, p.lat),
                             scale_at(pl.c, std::min(p.lat + dlat, 89.0))});
  const double reach = km / pl.grid_km * k * 1.01 + 2.0;
  const int r0 = std::max(0, static_cast<int>(std::floor(py - reach)));
  const int r1 = std::min(kGridSize - 1, static_cast<int>(std::ceil(py + reach)));
  const int c0 = std::max(0, static_cast<int>(std::floor(px - reach)));
  const int c1 = std::min(kGridSize - 1, static_cast<int>(std::ceil(px + reach)));
  std::vector<CellDistance> out;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      const double d = great_circle_km(p, grid_to_geo(pl.c, c + 0.5, r + 0.5), pl.radius_km);
      if (d <= km) out.push_back({r * kGridAlloc + c, d});
    }
  return out;
}
