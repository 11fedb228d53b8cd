#pragma once
#include <gd.h>

#include "render/color_table.h"
#include "request/param_info.h"

// Standard legend strip at the right edge.
int level_disp_right2(const PARAM_INFO& var, gdImagePtr im, const int* color, const COLOR_INFO& color_info);
// Popup legend strip; draws the map-area frame first.
int level_disp_right_popup(const PARAM_INFO& var, gdImagePtr im, const int* color,
                           const COLOR_INFO& color_info);
