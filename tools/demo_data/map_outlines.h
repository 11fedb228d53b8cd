#pragma once
// Coastlines, borders and land polygons of the map domain (read from the text
// file that tools/mapdata/extract_outlines.mjs writes), turned into the binary
// map line file and into the land mask of the density grid.
#include <cstdint>
#include <string>
#include <vector>

#include "params/view_geometry.h"
#include "util/raster.h"

namespace demo {

struct LonLat {
  float lon = 0, lat = 0;
};

enum class LineKind { Coast, Border };

struct Polyline {
  LineKind kind = LineKind::Coast;
  std::vector<LonLat> points;
};

struct Outlines {
  std::vector<Polyline> lines;
  std::vector<std::vector<LonLat>> rings;  // land where a point lies inside an odd number
};

// Parses the outline text; false with a message in *error on a malformed file.
bool parse_outlines(const std::string& text, Outlines* out, std::string* error);

// Line kinds of the map line file: coastlines are drawn at every zoom depth
// (thickened when zoomed in), borders from zoom depth 3 on.
inline constexpr int32_t kCoastCode = 0;
inline constexpr int32_t kBorderCode = 3;

// Position on the density grid (column, row units) of a geographic point.
struct GridXY {
  float x = 0, y = 0;
};
GridXY grid_position(const LonLat& p);

// Line file coordinates of a density grid position, for pictures with the
// default composition flag: a file point (x, y) is drawn where the density
// grid's column 2x + 300 and row 2y - 41 are painted.
inline float line_x(float grid_x) { return (grid_x - 300.0f) / 2.0f; }
inline float line_y(float grid_y) { return (grid_y + 41.0f) / 2.0f; }

struct LineFileStats {
  int records = 0;
  int points = 0;
};
// The binary map line file: per polyline int32 num, int32 code, num float32
// pairs, little-endian. Lines are cut to the parts over the density grid.
std::string map_line_records(const Outlines& outlines, LineFileStats* stats);

// Land (1) or sea (0) of every density grid point (column, row) = (x, y),
// addressed [row][column]: an even-odd scanline fill of the projected rings.
Raster<uint8_t> land_mask(const Outlines& outlines);

}  // namespace demo
