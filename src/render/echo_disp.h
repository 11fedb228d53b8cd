#pragma once
#include <gd.h>

#include "render/color_table.h"
#include "request/param_info.h"

inline constexpr int kThresholdCount = 9;
extern const float dbzDay[kThresholdCount];
extern const float dbzMonth[kThresholdCount];
extern const float dbzYear[kThresholdCount];

// Threshold table of a period kind: 'M' month, 'Y' year, else day.
const float* threshold_table(char tmode);
// Number of levels painted and shown: the table's levels, at most the nine
// that the threshold tables define.
int level_count(const COLOR_INFO& info);

int lgt_level_color_disp(float v, int cnt, float dbz_min, char tmode);
int lgt_echo_disp(const PARAM_INFO& var, int** DATA, gdImagePtr im, const int* color,
                  const COLOR_INFO& color_info);
