#pragma once
#include <gd.h>

#include <cstdint>
#include <string>

#include "render/color_table.h"
#include "params/param_info.h"

// Standard legend strip at the right edge.
int level_disp_right2(const PARAM_INFO& var, gdImagePtr im, const int* color, const COLOR_INFO& color_info);
// Popup legend strip; draws the map-area frame first.
int level_disp_right_popup(const PARAM_INFO& var, gdImagePtr im, const int* color,
                           const COLOR_INFO& color_info);

// A legend value as written beside the boxes: "%3.0f".
std::string level_label(float value);
// Label i, counted from the top, of the standard legend with jc levels: the
// threshold between levels jc - 1 - i and jc - 2 - i.
std::string right2_label(char tmode, int jc, int i);
// Label i (1 to jc - 1, from the top) of the popup legend: the table's value
// of level jc - 1 - i, scaled by the period kind.
std::string popup_label(const COLOR_INFO& color_info, char tmode, int jc, int i);
// Point size of the popup legend's text for a map area nDispX pixels wide.
double popup_font_size(int32_t nDispX);
// Factor of the popup legend's values: 2 for months, 3 for years, else 1.
float popup_scale(char tmode);
