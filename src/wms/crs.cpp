/*
 * Converts between the offered CRSs, longitude and latitude, and fractional positions in the
 * density grid. Each transformation is a PROJ pipeline text made of two halves, source to radians
 * and radians to target, and is built in one shared context. FramePositions takes a frame's pixel
 * centres through such a pipeline and then through the lamc_ functions; its constructor does the
 * per-frame work and row() the rest, with grid_positions running it over all rows. Failure shows
 * as a null handle, a false result or, for single pixels, NaN.
 */
#include "wms/crs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <strings.h>

#include "lightning/lamcproj.h"

namespace {

constexpr double kMetresPerKm = 1000.0;
// NaN compares unequal even to itself, so a pixel without a position has to be found with isnan,
// not with ==.
constexpr float kNoPosition = std::numeric_limits<float>::quiet_NaN();
// PROJ looks for its resource files (database, grids) here only: nowhere.
constexpr const char* kNoResources = "/nonexistent/proj-resources";

struct ContextDeleter {
  void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};

void quiet(void*, int, const char*) {}

// The service's PROJ context: no database, no messages.
PJ_CONTEXT* context() {
  // Made on first use and kept until the program ends: every PjHandle from pipeline() refers to
  // this context, which must therefore outlive them.
  static const std::unique_ptr<PJ_CONTEXT, ContextDeleter> ctx = [] {
    std::unique_ptr<PJ_CONTEXT, ContextDeleter> c(proj_context_create());
    proj_log_func(c.get(), nullptr, quiet);
    const char* paths[] = {kNoResources};
    proj_context_set_search_paths(c.get(), 1, paths);
    return c;
  }();
  return ctx.get();
}

// The earth radius is held in kilometres and PROJ wants metres: 6371 becomes +R=6371000. The false
// origin stays at zero, so coordinates count from the reference point, and grid_metres accounts
// for xo and yo instead.
std::string grid_projection() {
  const lamc_parameter m = comp_map_info().map;
  char text[256];
  std::snprintf(text, sizeof text, "+proj=lcc +lat_1=%.6g +lat_2=%.6g +lat_0=%.6g +lon_0=%.6g +x_0=0 +y_0=0 +R=%.10g",
                static_cast<double>(m.slat1), static_cast<double>(m.slat2), static_cast<double>(m.olat),
                static_cast<double>(m.olon), static_cast<double>(m.Re) * kMetresPerKm);
  return text;
}

std::string projection_of(const OfferedCrs& crs) { return crs.projection ? crs.projection : grid_projection(); }

// The steps from `crs` to longitude, latitude in radians, and back from them.
std::string steps_to_radians(const OfferedCrs& crs) {
  const std::string p = projection_of(crs);
  // PROJ's projection steps work in radians. A longitude and latitude CRS has no projection to
  // undo, so it needs just the change of unit.
  return p.empty() ? " +step +proj=unitconvert +xy_in=deg +xy_out=rad" : " +step +inv " + p;
}
std::string steps_from_radians(const OfferedCrs& crs) {
  const std::string p = projection_of(crs);
  return p.empty() ? " +step +proj=unitconvert +xy_in=rad +xy_out=deg" : " +step " + p;
}

PjHandle pipeline(const OfferedCrs& from, const OfferedCrs& to) {
  // From EPSG:3857 to CRS:84, for instance, this joins an inverse webmerc step and a conversion
  // from radians to degrees. The handle is null if PROJ rejects the text.
  return PjHandle(proj_create(context(), ("+proj=pipeline" + steps_to_radians(from) + steps_from_radians(to)).c_str()));
}

bool usable(double v) { return std::isfinite(v) && v != HUGE_VAL; }

}  // namespace

std::string grid_crs_definition() { return grid_projection() + " +units=m +no_defs +type=crs"; }

// The grid must stay last, because grid_bounds and grid_lon_lat fetch it with back(); new entries
// go before it. A CRS may be marked separable only if its meridians and parallels are straight
// lines along the axes, since FramePositions then transforms one row and one column only.
const std::vector<OfferedCrs>& offered_crs() {
  static const std::vector<OfferedCrs> kCrs = {
      {"EPSG:4326", "EPSG:4326", "", true, true},
      {"CRS:84", "OGC:CRS84", "", false, true},
      {"EPSG:3857", "EPSG:3857", "+proj=webmerc +lat_0=0 +lon_0=0 +x_0=0 +y_0=0 +ellps=WGS84", false, true},
      {"EPSG:5179", "EPSG:5179",
       "+proj=tmerc +lat_0=38 +lon_0=127.5 +k=0.9996 +x_0=1000000 +y_0=2000000 +ellps=GRS80", true, false},
      {kGridCrsName, nullptr, nullptr, false, false},
  };
  return kCrs;
}

// The pointer leads into the static table, so it stays valid and the caller must not free it.
const OfferedCrs* find_crs(const std::string& name) {
  for (const OfferedCrs& c : offered_crs())
    if (strcasecmp(c.name, name.c_str()) == 0) return &c;
  return nullptr;
}

PjHandle to_lon_lat(const OfferedCrs& crs) { return pipeline(crs, *find_crs("CRS:84")); }

PjHandle between(const OfferedCrs& from, const OfferedCrs& to) { return pipeline(from, to); }

void grid_metres(double col, double row, double* x, double* y) {
  const lamc_parameter m = comp_map_info().map;
  // With a 2 km cell and xo = 720, column 725 lies (725 - 720) * 2000 = 10000 metres east of the
  // reference point.
  const double cell = static_cast<double>(m.grid) * kMetresPerKm;
  *x = (col - static_cast<double>(m.xo)) * cell;
  *y = (row - static_cast<double>(m.yo)) * cell;
}

bool grid_lon_lat(double col, double row, double* lon, double* lat) {
  static const OfferedCrs& grid = offered_crs().back();
  // Built once per thread and reused, since creating a pipeline costs far more than one
  // transformation.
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

FramePositions::FramePositions(const MapFrame& f) : f_(f), p_(to_lon_lat(*f.crs)) {
  if (!p_ || f.width <= 0 || f.height <= 0) return;
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  dx_ = (f.maxx - f.minx) / f.width;
  dy_ = (f.maxy - f.miny) / f.height;
  // A separable frame needs width + height transformed points instead of width * height: 1400
  // rather than 480000 for 800 x 600. Other frames are transformed row by row in row().
  if (!f.crs->separable) return;
  // Longitudes of the column centres along the middle row, latitudes of the
  // row centres along the middle column.
  const lamc_constants c = lamc_derive(comp_map_info().map);
  std::vector<double> cx(w), cy(w, (f.miny + f.maxy) / 2), rx(h, (f.minx + f.maxx) / 2), ry(h);
  // The half puts the position at the pixel's centre: with minx = 100 and dx_ = 2 the columns lie
  // at 101, 103 and so on. Rows are counted down from maxy, as picture row 0 is the top one.
  for (size_t i = 0; i < w; ++i) cx[i] = f.minx + (static_cast<double>(i) + 0.5) * dx_;
  for (size_t j = 0; j < h; ++j) ry[j] = f.maxy - (static_cast<double>(j) + 0.5) * dy_;
  proj_trans_generic(p_.get(), PJ_FWD, cx.data(), sizeof(double), w, cy.data(), sizeof(double), w, nullptr, 0, 0,
                     nullptr, 0, 0);
  proj_trans_generic(p_.get(), PJ_FWD, rx.data(), sizeof(double), h, ry.data(), sizeof(double), h, nullptr, 0, 0,
                     nullptr, 0, 0);
  sin_t_.resize(w);
  cos_t_.resize(w);
  col_ok_.resize(w);
  for (size_t i = 0; i < w; ++i) {
    col_ok_[i] = usable(cx[i]);
    // The zero only fills the slot of an unusable column; col_ok_ keeps row() from reading it.
    const double t = col_ok_[i] ? lamc_theta(c, static_cast<float>(cx[i])) : 0.0;
    sin_t_[i] = std::sin(t);
    cos_t_[i] = std::cos(t);
  }
  radius_.resize(h);
  row_ok_.resize(h);
  for (size_t j = 0; j < h; ++j) {
    // The poles are left out because the tangent in the Lambert radius runs to zero or infinity
    // there.
    row_ok_[j] = usable(ry[j]) && std::fabs(ry[j]) < 90.0;
    radius_[j] = row_ok_[j] ? lamc_radius(c, static_cast<float>(ry[j])) : 0.0;
  }
}

void FramePositions::row(int y, float* col, float* row) const {
  const size_t w = static_cast<size_t>(f_.width), j = static_cast<size_t>(y);
  const lamc_constants c = lamc_derive(comp_map_info().map);
  // Everything starts as NaN, so the pixels skipped below need no further handling. Both arrays
  // must have room for a full picture row, and y must lie within the frame's height.
  std::fill(col, col + w, kNoPosition);
  std::fill(row, row + w, kNoPosition);
  if (f_.crs->separable) {
    if (!row_ok_[j]) return;
    for (size_t i = 0; i < w; ++i)
      if (col_ok_[i]) lamc_xy(c, radius_[j], sin_t_[i], cos_t_[i], &col[i], &row[i]);
    return;
  }
  // x_ and y_ are scratch space kept between calls to save allocations. They change although the
  // method is const, so two threads must not share one object.
  x_.resize(w);
  y_.resize(w);
  for (size_t i = 0; i < w; ++i) {
    x_[i] = f_.minx + (static_cast<double>(i) + 0.5) * dx_;
    y_[i] = f_.maxy - (static_cast<double>(j) + 0.5) * dy_;
  }
  proj_trans_generic(p_.get(), PJ_FWD, x_.data(), sizeof(double), w, y_.data(), sizeof(double), w, nullptr, 0, 0,
                     nullptr, 0, 0);
  for (size_t i = 0; i < w; ++i) {
    if (!usable(x_[i]) || !usable(y_[i]) || std::fabs(y_[i]) >= 90.0) continue;
    const float lon = static_cast<float>(x_[i]), lat = static_cast<float>(y_[i]);
    const double t = lamc_theta(c, lon);
    lamc_xy(c, lamc_radius(c, lat), std::sin(t), std::cos(t), &col[i], &row[i]);
  }
}

bool grid_positions(const MapFrame& f, GridPositions* out) {
  const FramePositions pos(f);
  if (!pos.ok()) return false;
  const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
  out->col.assign(w * h, kNoPosition);
  out->row.assign(w * h, kNoPosition);
  // Picture row j starts at element j * w in both arrays.
  for (size_t j = 0; j < h; ++j) pos.row(static_cast<int>(j), out->col.data() + j * w, out->row.data() + j * w);
  return true;
}
