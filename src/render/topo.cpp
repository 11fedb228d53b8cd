#include "render/topo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lightning/lamcproj.h"
#include "render/resample.h"
#include "util/numeric.h"
#include "util/file_fault.h"
#include "util/file_handle.h"
#include "util/file_identity.h"
#include "util/paths.h"

namespace {

// Georeferencing of the terrain file, single-precision constants.
constexpr float kXllCorner = 121.000015f;
constexpr float kYllCorner = 30.0000038f;
constexpr float kCellSize = 0.008133333f;
constexpr int kFileCols = 1440;  // values per file row
constexpr int kColShift = 280;   // raster column of projected x 0
constexpr int kRowShift = -550;  // raster row of projected y 0
constexpr std::size_t kBlockRows = 64;
constexpr char kRole[] = "terrain";

// Truncation bound of a projected coordinate: farther off (or not finite)
// has no cell in any case.
constexpr double kFar = 1e9;

// Raster cells of the values in columns 0 to n - 1 of one file row, whose
// projection radius is ra: lamcproj's x and y (single-precision product and
// addition), then column trunc(x + 0.5) + 280 and row trunc(y + 0.5) - 550,
// or -1 where the value falls outside the raster.
void project_row(const lamc_constants& lc, double ra, const double* sin_t, const double* cos_t,
                 int n, int32_t* cell) {
  int c = 0;
#if defined(__SSE2__)
  // Two columns at a time: the same operations in the same precision.
  const __m128d vra = _mm_set1_pd(ra), vro = _mm_set1_pd(lc.ro), half = _mm_set1_pd(0.5);
  const __m128d lo = _mm_set1_pd(-kFar), hi = _mm_set1_pd(kFar);
  const __m128 xo = _mm_set1_ps(lc.xo), yo = _mm_set1_ps(lc.yo);
  alignas(16) int32_t cx[4], cy[4];
  for (; c + 2 <= n; c += 2) {
    const __m128 fx = _mm_add_ps(_mm_cvtpd_ps(_mm_mul_pd(vra, _mm_loadu_pd(sin_t + c))), xo);
    const __m128 fy =
        _mm_add_ps(_mm_cvtpd_ps(_mm_sub_pd(vro, _mm_mul_pd(vra, _mm_loadu_pd(cos_t + c)))), yo);
    // max(v, lo) gives lo for NaN; the bounds keep the truncation defined.
    const __m128d dx = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(fx), half), lo), hi);
    const __m128d dy = _mm_min_pd(_mm_max_pd(_mm_add_pd(_mm_cvtps_pd(fy), half), lo), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(cx), _mm_cvttpd_epi32(dx));
    _mm_store_si128(reinterpret_cast<__m128i*>(cy), _mm_cvttpd_epi32(dy));
    for (int k = 0; k < 2; ++k) {
      const int col = cx[k] + kColShift, row = cy[k] + kRowShift;
      cell[c + k] = col >= 0 && col < kRasterSize && row >= 0 && row < kRasterSize
                        ? row * kRasterSize + col
                        : -1;
    }
  }
#endif
  for (; c < n; ++c) {
    float x, y;
    lamc_xy(lc, ra, sin_t[c], cos_t[c], &x, &y);
    const double dx = static_cast<double>(x) + 0.5, dy = static_cast<double>(y) + 0.5;
    cell[c] = -1;
    if (!(dx > -kFar && dx < kFar && dy > -kFar && dy < kFar)) continue;
    const int col = static_cast<int>(dx) + kColShift, row = static_cast<int>(dy) + kRowShift;
    if (col >= 0 && col < kRasterSize && row >= 0 && row < kRasterSize) cell[c] = row * kRasterSize + col;
  }
}

}  // namespace

lamc_parameter topo_map_parameter() { return domain_projection(1.0f, 400.0f, 800.0f); }

// The products with the cell size are single precision, the factors 1.075
// and 1.95 double, each coordinate rounded to single precision at the end.
float topo_longitude(int c) {
  return static_cast<float>(kXllCorner + static_cast<float>(c) * kCellSize * 1.075);
}

float topo_latitude(long long r) {
  const float top = kFileCols * kCellSize + kYllCorner;
  return static_cast<float>(top - static_cast<float>(r) * kCellSize / 1.95);
}

namespace {

// Raster cells that a picture's resampling reads, inclusive bounds.
struct CellBox {
  int col_lo = 0, col_hi = kRasterSize - 1;
  int row_lo = 0, row_hi = kRasterSize - 1;
};

// Columns di and di + 1 and rows dj - 1 to dj + 1 of every pixel.
CellBox cells_read(const ResamplePlan& plan) {
  int64_t cmin = kRasterSize, cmax = 0, rmin = kRasterSize, rmax = 0;
  for (int i = 0; i < plan.cols(); ++i) {
    cmin = std::min<int64_t>(cmin, plan.column(i).idx);
    cmax = std::max<int64_t>(cmax, plan.column(i).idx);
  }
  for (int j = 0; j < plan.rows(); ++j) {
    rmin = std::min<int64_t>(rmin, plan.row(j).idx);
    rmax = std::max<int64_t>(rmax, plan.row(j).idx);
  }
  const auto in_raster = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, 0, kRasterSize - 1));
  };
  return {in_raster(cmin), in_raster(cmax + 1), in_raster(rmin - 1), in_raster(rmax + 1)};
}

// Raster index of a projected coordinate, as in project_row.
int index_of(float v, int shift) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{round_half_up(static_cast<double>(v))} + shift,
                                              -1, kRasterSize));
}

// Each value is projected as lamcproj would: the longitude depends on the
// column only and the latitude on the row only, so the transcendental work
// is done once per column and once per row. Values that can only land
// outside `box` are not projected: along a file row the raster column never
// decreases (the angles grow with the column, the radius is positive), and
// the raster row lies between those of the row's extreme cosines.
std::string terrain_name(const char* topo_map_path) {
  return paths::in_folder(topo_map_path ? topo_map_path : "", paths::kTerrainFileName);
}

// The values of the open terrain file `f` (called `name`) that land in `box`.
Raster<short> read_high_data(std::FILE* f, const std::string& name, const CellBox& box) {
  Raster<short> high(kRasterSize, kRasterSize, static_cast<short>(kEmpty));

  const lamc_constants lc = lamc_derive(topo_map_parameter());
  std::vector<double> sin_t(kFileCols), cos_t(kFileCols);
  for (int c = 0; c < kFileCols; ++c) {
    const double t = lamc_theta(lc, topo_longitude(c));
    sin_t[static_cast<std::size_t>(c)] = std::sin(t);
    cos_t[static_cast<std::size_t>(c)] = std::cos(t);
  }
  const bool ordered = std::is_sorted(sin_t.begin(), sin_t.end());
  const double cos_min = *std::min_element(cos_t.begin(), cos_t.end());
  const double cos_max = *std::max_element(cos_t.begin(), cos_t.end());
  const auto col_at = [&](double ra, int c) {
    return index_of(static_cast<float>(ra * sin_t[static_cast<std::size_t>(c)]) + lc.xo, kColShift);
  };
  const auto row_at = [&](double ra, double cs) {
    return index_of(static_cast<float>(lc.ro - ra * cs) + lc.yo, kRowShift);
  };
  // First column in [lo, hi) whose raster column is above `limit`.
  const auto first_above = [&](double ra, int lo, int hi, int limit) {
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (col_at(ra, mid) > limit) hi = mid; else lo = mid + 1;
    }
    return lo;
  };

  // Whole file rows per read; only the last read can end inside a row.
  std::vector<unsigned char> block(kBlockRows * kFileCols * 2);
  std::vector<int32_t> cell(kFileCols);
  short* cells = high[0];  // the raster's cells are one block
  long long r = 0;
  std::size_t total = 0;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), f);
    total += got;
    const std::size_t values = got / 2;  // a trailing odd byte is ignored
    for (std::size_t v0 = 0; v0 < values; v0 += kFileCols, ++r) {
      const int n = static_cast<int>(std::min<std::size_t>(kFileCols, values - v0));
      const unsigned char* b = block.data() + 2 * v0;
      const double ra = lamc_radius(lc, topo_latitude(r));
      int c0 = 0, c1 = n;
      if (ordered && ra > 0.0 && std::isfinite(ra)) {
        if (row_at(ra, cos_min) < box.row_lo || row_at(ra, cos_max) > box.row_hi) continue;
        c0 = first_above(ra, 0, n, box.col_lo - 1);
        c1 = first_above(ra, c0, n, box.col_hi);
      }
      project_row(lc, ra, sin_t.data() + c0, cos_t.data() + c0, c1 - c0, cell.data() + c0);
      for (int c = c0; c < c1; ++c) {
        if (cell[static_cast<std::size_t>(c)] < 0) continue;
        const auto bits = static_cast<uint16_t>(b[2 * c] | b[2 * c + 1] << 8);
        cells[cell[static_cast<std::size_t>(c)]] = static_cast<short>(bits);
      }
    }
    if (got < block.size()) break;
  }
  // Whatever was read is used; a file that is not whole rows of heights is
  // reported.
  if (std::ferror(f))
    log_file_errno(kRole, name.c_str());
  else if (total == 0)
    log_file_fault(kRole, name.c_str(), "empty");
  else if (total % (2 * kFileCols) != 0)
    log_file_fault(kRole, name.c_str(),
                   ("cut short: " + std::to_string(total) + " bytes is not a whole number of " +
                    std::to_string(2 * kFileCols) + "-byte rows").c_str());
  return high;
}

Raster<short> high_data(const char* topo_map_path, const CellBox& box) {
  const std::string name = terrain_name(topo_map_path);
  File f(std::fopen(name.c_str(), "rb"));
  if (!f) {
    log_file_errno(kRole, name.c_str());
    return Raster<short>(kRasterSize, kRasterSize, static_cast<short>(kEmpty));
  }
  return read_high_data(f.get(), name, box);
}

// The whole projected raster of the terrain file last read, and what it was
// read from: the file's name and identity (device, inode, size, change and
// modification times), or the errno of a file that could not be opened.
struct KeptTerrain {
  bool on = false;
  std::string name;
  FileIdentity identity;  // the default for a file that could not be opened
  int open_errno = 0;
  Raster<short> high;
};

KeptTerrain& kept_terrain() {
  static KeptTerrain kept;
  return kept;
}

// The kept raster when the file is still the one it was read from, else the
// file read whole and kept.
const Raster<short>& kept_high_data(const char* topo_map_path) {
  KeptTerrain& k = kept_terrain();
  const std::string name = terrain_name(topo_map_path);
  File f(std::fopen(name.c_str(), "rb"));
  const int open_errno = errno;
  FileIdentity identity;
  const bool known = f ? identity_of(fileno(f.get()), &identity) : true;
  if (k.high.rows() == kRasterSize && known && k.name == name && k.identity == identity &&
      k.open_errno == (f ? 0 : open_errno))
    return k.high;
  k.high = Raster<short>();
  if (f) {
    k.high = read_high_data(f.get(), name, CellBox{});
  } else {
    log_file_errno(kRole, name.c_str(), open_errno);
    k.high = Raster<short>(kRasterSize, kRasterSize, static_cast<short>(kEmpty));
  }
  k.name = name;
  k.identity = identity;
  k.open_errno = f ? 0 : open_errno;
  // A file whose identity could not be taken is read again next time.
  if (!known) k.name.clear();
  return k.high;
}

Raster<short> resample_topo(const ResamplePlan& plan, const short* const* high) {
  Raster<short> topo(plan.rows(), plan.cols());
  for (int j = 0; j < plan.rows(); ++j) {
    const ResampleAxis& r = plan.row(j);
    short* out = topo[j];
    // West of the raster the extrapolation can leave the 16-bit range.
    for (int i = 0; i < plan.cols(); ++i) out[i] = clamp_i16(trunc_i32(plan.at(high, r, i)));
  }
  return topo;
}

}  // namespace

Raster<short> topo_high_data(const char* topo_map_path) { return high_data(topo_map_path, CellBox{}); }

Raster<short> topo_resample(const PARAM_INFO& var, const short* const* high) {
  return resample_topo(ResamplePlan(var, var.nDispX, var.nDispY), high);
}

// Only the cells the picture reads are filled from the file.
Raster<short> get_topo_data(const PARAM_INFO& var, const char* topo_map_path) {
  const ResamplePlan plan(var, var.nDispX, var.nDispY);
  if (plan.cols() == 0 || plan.rows() == 0) return Raster<short>(plan.rows(), plan.cols());
  if (kept_terrain().on) return resample_topo(plan, kept_high_data(topo_map_path).data());
  const Raster<short> high = high_data(topo_map_path, cells_read(plan));
  return resample_topo(plan, high.data());
}

void keep_terrain_between_requests(bool on) {
  kept_terrain().on = on;
  if (!on) kept_terrain().high = Raster<short>();
}
