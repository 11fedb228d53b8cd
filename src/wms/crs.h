#pragma once
// The coordinate reference systems the map service offers, and the way from
// a map's pixels to the density grid: each pixel centre goes through PROJ to
// longitude and latitude, then through the grid's own projection
// (lightning/lamcproj.h) to a fractional grid position, as strikes are
// projected when they are counted.
#include <proj.h>

#include <memory>
#include <string>
#include <vector>

// The grid's own Lambert conformal conic projection, in metres from its
// reference point, under the identifier kGridCrsName.
inline constexpr const char kGridCrsName[] = "LGT:GRID";
std::string grid_crs_definition();  // as a PROJ CRS string

// Every transformation is a PROJ pipeline written out from the CRSs'
// projection steps, so that no request opens PROJ's database (which costs
// more than drawing a map); the datums (WGS 84, GRS 80 of Korea 2000, the
// grid's sphere) are taken as one, as PROJ's own ballpark and null
// transformations between them do. The tests check every pipeline against
// the transformations PROJ finds in its database.
struct OfferedCrs {
  const char* name;        // as a request names it ("EPSG:4326")
  const char* definition;  // the CRS in PROJ's database; nullptr: grid_crs_definition()
  const char* projection;  // its projection step (radians to metres); "" for
                           // longitude and latitude; nullptr: the grid's
  bool north_first;        // WMS 1.3.0 gives coordinates in (north, east) order
  bool separable;          // longitude follows x alone and latitude y alone
};
// Every CRS the service offers; the first is the one a 1.1.1 client gets
// as EPSG:4326 too.
const std::vector<OfferedCrs>& offered_crs();
// The offered CRS a request's name (case-insensitive) stands for, or nullptr.
const OfferedCrs* find_crs(const std::string& name);

struct PjDeleter {
  void operator()(PJ* p) const { proj_destroy(p); }
};
using PjHandle = std::unique_ptr<PJ, PjDeleter>;

// A transformation from `crs` (its easting first) to longitude, latitude in
// degrees; nullptr when PROJ cannot build it.
PjHandle to_lon_lat(const OfferedCrs& crs);

// A map request's frame: the bounding box in the CRS's own units with
// easting first, and the picture's size.
struct MapFrame {
  const OfferedCrs* crs = nullptr;
  double minx = 0, miny = 0, maxx = 0, maxy = 0;
  int width = 0, height = 0;
};

// Fractional grid positions (column, row; row 0 the southern row) of the
// pixel centres of a frame, one picture row at a time from the top; NaN
// where PROJ gives no longitude and latitude.
class FramePositions {
 public:
  explicit FramePositions(const MapFrame& frame);
  // False when PROJ cannot transform from the frame's CRS.
  bool ok() const { return p_ != nullptr; }
  // Row y's frame.width positions into col[] and row[].
  void row(int y, float* col, float* row) const;

 private:
  MapFrame f_;
  PjHandle p_;
  double dx_ = 0, dy_ = 0;
  // Separable frames: per column the angle's sine and cosine, per row the radius.
  std::vector<double> sin_t_, cos_t_, radius_;
  std::vector<char> col_ok_, row_ok_;
  mutable std::vector<double> x_, y_;  // one row's coordinates otherwise
};

// Every pixel's positions, row by row from the top.
struct GridPositions {
  std::vector<float> col, row;
};
bool grid_positions(const MapFrame& frame, GridPositions* out);

// Longitude and latitude of the grid position (col, row), through PROJ from
// the grid's CRS; false when PROJ fails.
bool grid_lon_lat(double col, double row, double* lon, double* lat);
// The grid's CRS coordinates (metres) of a grid position.
void grid_metres(double col, double row, double* x, double* y);

// A transformation between two offered CRSs (each easting first).
PjHandle between(const OfferedCrs& from, const OfferedCrs& to);
