/*
 * Turns pixel columns and rows into fractional raster positions, each split into a cell index and
 * a remainder for interpolation. The single-pixel lookups derive both axes on every call, while
 * the plan's constructor stores them for a whole picture. Both go through resample_column and
 * resample_row, which keeps their results equal.
 */
#include "render/resample.h"

#include <algorithm>
#include <cstdint>

#include "util/numeric.h"

ResampleAxis resample_axis(double pos) {
  ResampleAxis a;
  a.pos = pos;
  a.idx = std::max(0, trunc_i32(pos));
  // Position -0.25 gives idx 0, frac -0.25 and weight 1.25, so west of the raster the kernel
  // extrapolates from the first two columns.
  a.frac = pos - a.idx;
  a.weight = 1.0 - a.frac;
  return a;
}

// The origin sums are formed in 64 bits so that no window overflows them.
ResampleAxis resample_column(const PARAM_INFO& var, int i) {
  const int64_t base = int64_t{var.nOrgX} + kMarginX;
  return resample_axis(static_cast<double>(base) + i * var.nXscalef);
}

ResampleAxis resample_row(const PARAM_INFO& var, int j) {
  // Pixel rows count down from the top, raster rows up from the south, so j is subtracted.
  const int64_t base = kResampleTopRow - (int64_t{var.nOrgY} + kMarginY);
  return resample_axis(static_cast<double>(base) - j * var.nYscalef);
}

// The rows resample_detail::sample reads for each pixel row.
int grid_rows_sampled(const PARAM_INFO& var) {
  int rows = 0;
  for (int j = 0; j < var.nDispY; ++j) {
    const ResampleAxis r = resample_row(var, j);
    int last = 0;  // below row 1: the southern row alone
    if (r.idx != 0) {
      // With a positive scale positions fall as j grows, so later pixel rows can still reach the
      // raster.
      if (r.pos >= kRasterSize - 1) continue;  // past the raster's edge: none
      // Position 7.25 also reads row 8, making the count 9; exactly 7.0 stops at row 7, making it
      // 8.
      last = r.frac != 0.0 ? r.idx + 1 : r.idx;
    }
    rows = std::max(rows, last + 1);
  }
  return rows;
}

double lgt_calc_radar_value_add(const PARAM_INFO& var, int* const* DATA, int j, int i) {
  return resample_detail::sample(DATA, resample_column(var, i), resample_row(var, j));
}

double lgt_calc_radar_value_add(const PARAM_INFO& var, short* const* DATA, int j, int i) {
  return resample_detail::sample(DATA, resample_column(var, i), resample_row(var, j));
}

ResamplePlan::ResamplePlan(const PARAM_INFO& var, int cols, int rows) {
  // A negative count gives an empty axis; cast unclamped, it would request an enormous vector.
  cols_.resize(static_cast<std::size_t>(std::max(0, cols)));
  rows_.resize(static_cast<std::size_t>(std::max(0, rows)));
  for (int i = 0; i < this->cols(); ++i) cols_[static_cast<std::size_t>(i)] = resample_column(var, i);
  for (int j = 0; j < this->rows(); ++j) rows_[static_cast<std::size_t>(j)] = resample_row(var, j);
}
