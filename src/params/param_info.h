#pragma once
// The request and view-state record: filled from the query by param_setting,
// changed by the view operations, passed by value to every stage.
#include <cstdint>

#include "params/view_geometry.h"

inline constexpr int kMaxSteps = 20;        // navigation steps per request
inline constexpr int kStepTextLen = 20;     // step argument text incl. NUL
inline constexpr int kStepTextSlots = 50;

// What a picture draws of the lightning: the density of the cells, each
// strike as a mark coloured by its age, or both.
enum class PictureLayers : char { kDensity, kStrikes, kBoth };

struct PARAM_INFO {
  int32_t seq = 0;  // requested date-time, minutes since 1900-01-01
  int32_t YY = 0, MM = 0, DD = 0, HH = 0, min = 0;
  char size_flg = 0;  // 'P' popup picture, anything else standard
  int32_t nOrgX = 0, nOrgY = 0;    // view window corner, view units
  int32_t nSizeX = 0, nSizeY = 0;  // view window extent, view units
  int32_t nDispX = 0, nDispY = 0;  // map area, pixels
  int32_t nzoomdepth = 0;
  double nXscalef = 0.0, nYscalef = 0.0;  // view units per pixel
  int32_t title_width = 0;
  char comp_flg = 0;
  int32_t intv = 0;
  char fmode[4] = {};
  char tmode = 0;
  int32_t data_stlen = 0;
  int32_t data_zi[kMaxSteps] = {};
  char data_zips[kStepTextSlots][kStepTextLen] = {};
  // Named fields after the positional slots.
  int32_t cell_min = 0;  // min: cells counting fewer strikes are background (0, 1: none)
  PictureLayers layers = PictureLayers::kDensity;  // show
};
