#pragma once
// Pixel-to-raster resampling: maps a picture pixel through the view window
// to a fractional position on a 1440 x 1440 raster and interpolates.
#include <cstddef>
#include <vector>

#include "params/param_info.h"

inline constexpr int kOutOfRange = -12800;  // cell without any value
inline constexpr int kEmpty = -12700;       // empty cell, counts as 0
inline constexpr int kRasterSize = kGridSize;    // rows and columns of a raster

// Bilinear kernel.
inline double calc_val(double jj, double ii, double fx, double fy, double fz, double fw) {
  const double x0 = fx + (fw - fx) * jj;
  const double x1 = fy + (fz - fy) * jj;
  return x0 + (x1 - x0) * ii;
}

// Value of raster `DATA` at pixel (i, j); a pixel whose neighbourhood would
// leave the raster gives kOutOfRange. This is the reference operation; the
// painters use ResamplePlan, which gives the same values.
double lgt_calc_radar_value_add(const PARAM_INFO& var, int* const* DATA, int j, int i);
double lgt_calc_radar_value_add(const PARAM_INFO& var, short* const* DATA, int j, int i);

// One picture column (or row) resolved to the raster: fractional position,
// its cell index (negative raised to 0) and the fraction beyond that cell.
struct ResampleAxis {
  double pos = 0.0;
  int idx = 0;
  double frac = 0.0;
  double weight = 1.0;  // 1 - frac, the weight of row idx
};
ResampleAxis resample_column(const PARAM_INFO& var, int i);
// The axis of a fractional raster position (column or row; row 0 is the
// southern row), as the picture's pixels resolve to it.
ResampleAxis resample_axis(double pos);
ResampleAxis resample_row(const PARAM_INFO& var, int j);
// How many grid rows, from the southern row 0 on, a picture of the view
// reads: 1 + the last row any of its nDispY pixel rows samples, the
// bilinear neighbour row included (0: it reads none, the view lies north
// of the grid). The rows past them play no part in the picture.
int grid_rows_sampled(const PARAM_INFO& var);

namespace resample_detail {

inline double corner(int v) { return static_cast<double>(v == kEmpty ? 0 : v); }

template <class T>
[[gnu::always_inline]] inline double sample(const T* const* D, const ResampleAxis& c, const ResampleAxis& r) {
  const int di = c.idx;
  const int dj = r.idx;
  // Below row 1 the southern row is repeated as stored.
  if (dj == 0) return di < kRasterSize ? static_cast<double>(D[0][di]) : kOutOfRange;
  // The 2 x 2 neighbourhood must lie inside the raster.
  if (c.pos >= kRasterSize - 1 || r.pos >= kRasterSize - 1) return kOutOfRange;
  const T* row = D[dj];
  if (row[di] == kOutOfRange) return kOutOfRange;
  if (c.pos == di && r.pos == dj) return static_cast<double>(row[di]);

  int fx, fy, fz, fw;
  double jj;
  if (r.frac != 0.0) {
    fx = D[dj + 1][di];
    fy = D[dj + 1][di + 1];
    fz = row[di + 1];
    fw = row[di];
    jj = r.weight;
  } else {
    fx = row[di];
    fy = row[di + 1];
    fz = D[dj - 1][di + 1];
    fw = D[dj - 1][di];
    jj = 0.0;
  }
  if (fx == kOutOfRange && fy == kOutOfRange && fz == kOutOfRange && fw == kOutOfRange)
    return kOutOfRange;
  if (fx < kEmpty + 1 && fy < kEmpty + 1 && fz < kEmpty + 1 && fw < kEmpty + 1) return kEmpty;
  return calc_val(jj, c.frac, corner(fx), corner(fy), corner(fz), corner(fw)) + 0.5;
}

}  // namespace resample_detail

// The raster positions of every column and row of a picture, computed once;
// at(D, j, i) equals lgt_calc_radar_value_add(var, D, j, i).
class ResamplePlan {
 public:
  ResamplePlan(const PARAM_INFO& var, int cols, int rows);
  int cols() const { return static_cast<int>(cols_.size()); }
  int rows() const { return static_cast<int>(rows_.size()); }
  const ResampleAxis& column(int i) const { return cols_[static_cast<std::size_t>(i)]; }
  const ResampleAxis& row(int j) const { return rows_[static_cast<std::size_t>(j)]; }

  template <class T>
  double at(const T* const* D, int j, int i) const {
    return resample_detail::sample(D, column(i), row(j));
  }
  template <class T>
  [[gnu::always_inline]] double at(const T* const* D, const ResampleAxis& r, int i) const {
    return resample_detail::sample(D, column(i), r);
  }

 private:
  std::vector<ResampleAxis> cols_, rows_;
};
