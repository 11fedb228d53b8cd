#include "wms/crs.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <strings.h>

#include "lightning/lamcproj.h"

namespace {

constexpr double kMetresPerKm = 1000.0;
constexpr float kNoPosition = std::numeric_limits<float>::quiet_NaN();

PjHandle normalised(PJ* p) {
  PjHandle raw(p);
  if (!raw) return nullptr;
  PjHandle norm(proj_normalize_for_visualization(nullptr, raw.get()));
  return norm;
}

std::string definition_of(const OfferedCrs& crs) {
  return crs.definition ? crs.definition : grid_crs_definition();
}

bool usable(double v) { return std::isfinite(v) && v != HUGE_VAL; }

}  // namespace

std::string grid_crs_definition() {
  const lamc_parameter m = comp_map_info().map;
  char text[256];
  std::snprintf(text, sizeof text,
                "+proj=lcc +lat_1=%.6g +lat_2=%.6g +lat_0=%.6g +lon_0=%.6g +x_0=0 +y_0=0 +R=%.10g "
                "+units=m +no_defs +type=crs",
                static_cast<double>(m.slat1), static_cast<double>(m.slat2), static_cast<double>(m.olat),
                static_cast<double>(m.olon), static_cast<double>(m.Re) * kMetresPerKm);
  return text;
}

const std::vector<OfferedCrs>& offered_crs() {
  static const std::vector<OfferedCrs> kCrs = {
      {"EPSG:4326", "EPSG:4326", true, true},
      {"CRS:84", "OGC:CRS84", false, true},
      {"EPSG:3857", "EPSG:3857", false, true},
      {"EPSG:5179", "EPSG:5179", true, false},
      {kGridCrsName, nullptr, false, false},
  };
  return kCrs;
}

const OfferedCrs* find_crs(const std::string& name) {
  for (const OfferedCrs& c : offered_crs())
    if (strcasecmp(c.name, name.c_str()) == 0) return &c;
  return nullptr;
}

PjHandle to_lon_lat(const OfferedCrs& crs) {
  return normalised(proj_create_crs_to_crs(nullptr, definition_of(crs).c_str(), "EPSG:4326", nullptr));
}

PjHandle from_lon_lat(const OfferedCrs& crs) {
  return normalised(proj_create_crs_to_crs(nullptr, "EPSG:4326", definition_of(crs).c_str(), nullptr));
}

void grid_metres(double col, double row, double* x, double* y) {
  const lamc_parameter m = comp_map_info().map;
  const double cell = static_cast<double>(m.grid) * kMetresPerKm;
  *x = (col - static_cast<double>(m.xo)) * cell;
  *y = (row - static_cast<double>(m.yo)) * cell;
}

bool grid_lon_lat(double col, double row, double* lon, double* lat) {
  static const OfferedCrs& grid = offered_crs().back();
  thread_local PjHandle p = to_lon_lat(grid);
  if (!p) return false;
  PJ_COORD c = proj_coord(0, 0, 0, 0);
  grid_metres(col, row, &c.xy.x, &c.xy.y);
  const PJ_COORD r = proj_trans(p.get(), PJ_FWD, c);
  if (!usable(r.lp.lam) || !usable(r.lp.phi)) return false;
  *lon = r.lp.lam;
  *lat = r.lp.phi;
  return true;
}

bool grid_positions(const MapFrame& f, GridPositions* out) {
  const PjHandle p = to_lon_lat(*f.crs);
  if (!p) return false;
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  const double dx = (f.maxx - f.minx) / f.width, dy = (f.maxy - f.miny) / f.height;
  out->col.assign(w * h, kNoPosition);
  out->row.assign(w * h, kNoPosition);
  const lamc_constants c = lamc_derive(comp_map_info().map);

  if (f.crs->separable) {
    // Longitudes of the column centres along the middle row, latitudes of
    // the row centres along the middle column.
    std::vector<double> cx(w), cy(w, (f.miny + f.maxy) / 2), rx(h, (f.minx + f.maxx) / 2), ry(h);
    for (size_t i = 0; i < w; ++i) cx[i] = f.minx + (static_cast<double>(i) + 0.5) * dx;
    for (size_t j = 0; j < h; ++j) ry[j] = f.maxy - (static_cast<double>(j) + 0.5) * dy;
    proj_trans_generic(p.get(), PJ_FWD, cx.data(), sizeof(double), w, cy.data(), sizeof(double), w,
                       nullptr, 0, 0, nullptr, 0, 0);
    proj_trans_generic(p.get(), PJ_FWD, rx.data(), sizeof(double), h, ry.data(), sizeof(double), h,
                       nullptr, 0, 0, nullptr, 0, 0);
    std::vector<double> sin_t(w), cos_t(w);
    std::vector<char> col_ok(w);
    for (size_t i = 0; i < w; ++i) {
      col_ok[i] = usable(cx[i]);
      const double t = col_ok[i] ? lamc_theta(c, static_cast<float>(cx[i])) : 0.0;
      sin_t[i] = std::sin(t);
      cos_t[i] = std::cos(t);
    }
    for (size_t j = 0; j < h; ++j) {
      if (!usable(ry[j]) || std::fabs(ry[j]) >= 90.0) continue;
      const double ra = lamc_radius(c, static_cast<float>(ry[j]));
      for (size_t i = 0; i < w; ++i) {
        if (!col_ok[i]) continue;
        lamc_xy(c, ra, sin_t[i], cos_t[i], &out->col[j * w + i], &out->row[j * w + i]);
      }
    }
    return true;
  }

  std::vector<double> x(w * h), y(w * h);
  for (size_t j = 0; j < h; ++j)
    for (size_t i = 0; i < w; ++i) {
      x[j * w + i] = f.minx + (static_cast<double>(i) + 0.5) * dx;
      y[j * w + i] = f.maxy - (static_cast<double>(j) + 0.5) * dy;
    }
  proj_trans_generic(p.get(), PJ_FWD, x.data(), sizeof(double), w * h, y.data(), sizeof(double), w * h,
                     nullptr, 0, 0, nullptr, 0, 0);
  for (size_t k = 0; k < w * h; ++k) {
    if (!usable(x[k]) || !usable(y[k]) || std::fabs(y[k]) >= 90.0) continue;
    const float lon = static_cast<float>(x[k]), lat = static_cast<float>(y[k]);
    const double t = lamc_theta(c, lon);
    lamc_xy(c, lamc_radius(c, lat), std::sin(t), std::cos(t), &out->col[k], &out->row[k]);
  }
  return true;
}

PjHandle between(const OfferedCrs& from, const OfferedCrs& to) {
  return normalised(proj_create_crs_to_crs(nullptr, definition_of(from).c_str(), definition_of(to).c_str(), nullptr));
}
