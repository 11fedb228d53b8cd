#include "render/topo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lightning/lamcproj.h"
#include "render/resample.h"
#include "util/numeric.h"

namespace {

// Georeferencing of the terrain file, single-precision constants.
constexpr float kXllCorner = 121.000015f;
constexpr float kYllCorner = 30.0000038f;
constexpr float kCellSize = 0.008133333f;
constexpr int kFileCols = 1440;  // values per file row
constexpr int kColShift = 280;   // raster column of projected x 0
constexpr int kRowShift = -550;  // raster row of projected y 0
constexpr std::size_t kBlockRows = 64;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Raster index of a projected coordinate: add 0.5 and truncate toward zero,
// then shift. A coordinate that is not finite or far off has no cell.
inline bool cell_index(float v, int shift, int* idx) {
  const double d = static_cast<double>(v) + 0.5;
  if (!(d > -1e9 && d < 1e9)) return false;
  const int k = static_cast<int>(d) + shift;
  if (k < 0 || k >= kRasterSize) return false;
  *idx = k;
  return true;
}

}  // namespace

lamc_parameter topo_map_parameter() {
  lamc_parameter m{};
  m.Re = 6371.00877f;
  m.grid = 1.0f;
  m.slat1 = 30.0f;
  m.slat2 = 60.0f;
  m.olon = 126.0f;
  m.olat = 38.0f;
  m.xo = 400.0f;
  m.yo = 800.0f;
  m.first = 0;
  return m;
}

// The products with the cell size are single precision, the factors 1.075
// and 1.95 double, each coordinate rounded to single precision at the end.
float topo_longitude(int c) {
  return static_cast<float>(kXllCorner + static_cast<float>(c) * kCellSize * 1.075);
}

float topo_latitude(long long r) {
  const float top = kFileCols * kCellSize + kYllCorner;
  return static_cast<float>(top - static_cast<float>(r) * kCellSize / 1.95);
}

// Each value is projected as lamcproj would: the longitude depends on the
// column only and the latitude on the row only, so the transcendental work
// is done once per column and once per row.
Raster<short> topo_high_data(const char* topo_map_path) {
  Raster<short> high(kRasterSize, kRasterSize, static_cast<short>(kEmpty));
  const std::string name = std::string(topo_map_path ? topo_map_path : "") + "/srtm_1km_sub.bin";
  std::unique_ptr<FILE, FileCloser> f(std::fopen(name.c_str(), "rb"));
  if (!f) return high;

  const lamc_constants lc = lamc_derive(topo_map_parameter());
  std::vector<double> sin_t(kFileCols), cos_t(kFileCols);
  for (int c = 0; c < kFileCols; ++c) {
    const double t = lamc_theta(lc, topo_longitude(c));
    sin_t[static_cast<std::size_t>(c)] = std::sin(t);
    cos_t[static_cast<std::size_t>(c)] = std::cos(t);
  }

  // Whole file rows per read; only the last read can end inside a row.
  std::vector<unsigned char> block(kBlockRows * kFileCols * 2);
  short* cells = high[0];  // the raster's cells are one block
  long long r = 0;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), f.get());
    const std::size_t values = got / 2;  // a trailing odd byte is ignored
    for (std::size_t v0 = 0; v0 < values; v0 += kFileCols, ++r) {
      const int n = static_cast<int>(std::min<std::size_t>(kFileCols, values - v0));
      const unsigned char* b = block.data() + 2 * v0;
      const double ra = lamc_radius(lc, topo_latitude(r));
      for (int c = 0; c < n; ++c) {
        float x, y;
        lamc_xy(lc, ra, sin_t[static_cast<std::size_t>(c)], cos_t[static_cast<std::size_t>(c)], &x, &y);
        int col, row;
        if (!cell_index(x, kColShift, &col) || !cell_index(y, kRowShift, &row)) continue;
        const auto bits = static_cast<uint16_t>(b[2 * c] | b[2 * c + 1] << 8);
        cells[static_cast<std::size_t>(row) * kRasterSize + static_cast<std::size_t>(col)] =
            static_cast<short>(bits);
      }
    }
    if (got < block.size()) break;
  }
  return high;
}

Raster<short> topo_resample(const PARAM_INFO& var, const short* const* high) {
  const int cols = std::max(0, var.nDispX);
  const int rows = std::max(0, var.nDispY);
  Raster<short> topo(rows, cols);
  const ResamplePlan plan(var, cols, rows);
  for (int j = 0; j < rows; ++j) {
    const ResampleAxis& r = plan.row(j);
    short* out = topo[j];
    // West of the raster the extrapolation can leave the 16-bit range.
    for (int i = 0; i < cols; ++i) out[i] = clamp_i16(trunc_i32(plan.at(high, r, i)));
  }
  return topo;
}

Raster<short> get_topo_data(const PARAM_INFO& var, const char* topo_map_path) {
  const Raster<short> high = topo_high_data(topo_map_path);
  return topo_resample(var, high.data());
}
