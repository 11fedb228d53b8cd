/*
 * Turns outline text into the two map products of the demo tree. parse_outlines fills an Outlines
 * with open lines and closed rings in degrees. map_line_records then uses the lines alone and
 * land_mask the rings alone; both project each point with grid_position, so the drawn coast and
 * the land mask share one grid. The two are independent of each other and may run in either order.
 */
#include "map_outlines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "lightning/lamcproj.h"

namespace demo {
namespace {

// Line points are kept this far around the grid so that lines run off its edges.
constexpr float kLineMargin = 20.0f;

bool near_grid(const GridXY& g) {
  return g.x >= -kLineMargin && g.x <= kGridSize + kLineMargin && g.y >= -kLineMargin &&
         g.y <= kGridSize + kLineMargin;
}

// Shifting the bytes out, lowest first, gives little-endian output on any host: 300 becomes 2C 01
// 00 00.
void put_i32(std::string* out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Copies the float's bit pattern with memcpy, as a cast would convert the value instead.
void put_f32(std::string* out, float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  put_i32(out, static_cast<int32_t>(u));
}

void put_record(std::string* out, int32_t code, const std::vector<GridXY>& run) {
  put_i32(out, static_cast<int32_t>(run.size()));
  put_i32(out, code);
  for (const GridXY& g : run) {
    put_f32(out, line_x(g.x));
    put_f32(out, line_y(g.y));
  }
}

}  // namespace

// Reads whitespace-separated tokens, so line breaks in the text carry no meaning. On false, *out
// may hold the part parsed so far.
bool parse_outlines(const std::string& text, Outlines* out, std::string* error) {
  std::istringstream in(text);
  std::string word;
  *out = Outlines{};
  while (in >> word) {
    if (word == "box") {
      double skip;
      for (int i = 0; i < 4; ++i) in >> skip;
      continue;
    }
    std::vector<LonLat>* points = nullptr;
    if (word == "line") {
      std::string kind;
      in >> kind;
      if (kind != "coast" && kind != "border") {
        *error = "unknown line kind '" + kind + "'";
        return false;
      }
      out->lines.push_back({kind == "coast" ? LineKind::Coast : LineKind::Border, {}});
      // Taken after push_back, which may move the elements, and used only until the next one is
      // added.
      points = &out->lines.back().points;
    } else if (word == "ring") {
      out->rings.emplace_back();
      points = &out->rings.back();
    } else {
      *error = "unexpected '" + word + "'";
      return false;
    }
    long n = -1;
    in >> n;
    // Checked before resize, so a damaged count cannot ask for a huge allocation.
    if (!in || n < 0 || n > 10000000) {
      *error = "bad point count after '" + word + "'";
      return false;
    }
    points->resize(static_cast<size_t>(n));
    for (LonLat& p : *points) in >> p.lon >> p.lat;
    // A failed read leaves the stream failed, so one check covers all the points.
    if (!in) {
      *error = "file ends inside a '" + word + "'";
      return false;
    }
  }
  return true;
}

GridXY grid_position(const LonLat& p) {
  // Built on the first call and shared by all later ones.
  static const lamc_parameter map = comp_map_info().map;
  GridXY g;
  lamcproj(&p.lon, &p.lat, &g.x, &g.y, 0, map);
  return g;
}

// Projects each line and writes one record per stretch near the grid. For points A out, B in, C
// in, D out, the record is A B C D; if the next point is in again, D also opens the next record.
std::string map_line_records(const Outlines& outlines, LineFileStats* stats) {
  std::string out;
  LineFileStats st;
  std::vector<GridXY> run;
  for (const Polyline& line : outlines.lines) {
    const int32_t code = line.kind == LineKind::Coast ? kCoastCode : kBorderCode;
    // Runs of points near the grid, each with one point beyond either end.
    run.clear();
    GridXY prev{};
    bool have_prev = false;
    auto flush = [&] {
      // A single point draws no line and gets no record.
      if (run.size() >= 2) {
        put_record(&out, code, run);
        ++st.records;
        st.points += static_cast<int>(run.size());
      }
      run.clear();
    };
    for (const LonLat& p : line.points) {
      const GridXY g = grid_position(p);
      if (near_grid(g)) {
        if (run.empty() && have_prev) run.push_back(prev);
        run.push_back(g);
      } else if (!run.empty()) {
        run.push_back(g);
        flush();
      }
      prev = g;
      have_prev = true;
    }
    // Writes the run of a line that ends while still near the grid.
    flush();
  }
  if (stats) *stats = st;
  return out;
}

Raster<uint8_t> land_mask(const Outlines& outlines) {
  // Crossings of every ring edge with the grid rows y = 0 ... 1439.
  std::vector<std::vector<double>> crossings(kGridSize);
  std::vector<GridXY> ring;
  for (const std::vector<LonLat>& lonlat : outlines.rings) {
    ring.resize(lonlat.size());
    std::transform(lonlat.begin(), lonlat.end(), ring.begin(), grid_position);
    for (size_t i = 0; i < ring.size(); ++i) {
      const GridXY& a = ring[i];
      // The modulo closes the ring. If the first point is repeated at the end, the extra edge has
      // no height and crosses no row.
      const GridXY& b = ring[(i + 1) % ring.size()];
      const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
      if (!(y1 > 0.0) || !(y0 < kGridSize)) continue;
      // Rows r with y0 <= r < y1 (half-open, so a vertex on a row counts once).
      const int r0 = static_cast<int>(std::ceil(std::max(y0, 0.0)));
      // For y from 2.3 to 5.4 the rows are 3 to 5. A horizontal edge gives r1 < r0, so the
      // division below never sees a zero height.
      const int r1 = static_cast<int>(std::ceil(std::min(y1, static_cast<double>(kGridSize)))) - 1;
      for (int r = r0; r <= r1; ++r) {
        const double t = (r - static_cast<double>(a.y)) / (static_cast<double>(b.y) - a.y);
        crossings[r].push_back(a.x + t * (static_cast<double>(b.x) - a.x));
      }
    }
  }
  Raster<uint8_t> mask(kGridSize, kGridSize, 0);
  for (int r = 0; r < kGridSize; ++r) {
    std::vector<double>& xs = crossings[r];
    std::sort(xs.begin(), xs.end());
    // Crossings of all rings are paired together, so a ring inside another cuts a hole: 10, 20,
    // 30, 50 fills columns 10 to 19 and 30 to 49.
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      // Columns c with xs[k] <= c < xs[k + 1].
      const double lo = std::max(0.0, std::ceil(xs[k]));
      const double hi = std::min(static_cast<double>(kGridSize), std::ceil(xs[k + 1]));
      for (int c = static_cast<int>(lo); c < static_cast<int>(hi); ++c) mask[r][c] = 1;
    }
  }
  return mask;
}

}  // namespace demo
