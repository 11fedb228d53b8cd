#pragma once
#include <gd.h>

#include "render/color_table.h"
#include "params/param_info.h"
#include "params/period_kind.h"
#include "util/raster.h"

// Threshold table of a period kind (the period table's).
const float* threshold_table(char tmode);
// Number of levels painted and shown: the table's levels, at most the nine
// that the threshold tables define.
int level_count(const COLOR_INFO& info);

int lgt_level_color_disp(float v, int cnt, float dbz_min, char tmode);
// Strike counts of a cell per unit of the density the thresholds measure.
inline constexpr double kCountsPerDensity = 25.0;
// The palette position of a resampled grid value n (a count, or a marker):
// n / kCountsPerDensity through the period kind's thresholds, the
// background at or below 0.
int density_level(int n, int cnt, char tmode);
// density_level of every grid value n, as a table: values of 0 or less
// (the markers among them) are at or below the floor; from kTableSize on,
// every value lies above all thresholds and shares the top level.
class LevelTable {
 public:
  static constexpr int kTopThreshold = 135;  // the largest of the three tables
  static constexpr int kTableSize = 25 * kTopThreshold + 2;

  LevelTable(int cnt, char tmode) {
    for (int n = 0; n < kTableSize; ++n) level_[n] = rule(n, cnt, tmode);
    top_ = rule(kTableSize, cnt, tmode);
  }
  int of(int n) const { return n <= 0 ? palette::kBackground : n < kTableSize ? level_[n] : top_; }

  static int rule(int n, int cnt, char tmode) { return density_level(n, cnt, tmode); }

 private:
  int level_[kTableSize];
  int top_;
};


// Paints the density layer; with comp_flg 'L' or 'S' only over land or sea.
int lgt_echo_disp(const PARAM_INFO& var, int** DATA, gdImagePtr im, const int* color,
                  const COLOR_INFO& color_info);
// The painting itself: `topo` (nDispY rows of nDispX terrain heights) is the
// mask for comp_flg 'L' or 'S' and is not read otherwise.
int lgt_echo_paint(const PARAM_INFO& var, const int* const* DATA, gdImagePtr im, const int* color,
                   const COLOR_INFO& color_info, const Raster<short>* topo);
