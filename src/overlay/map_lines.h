#pragma once
#include <gd.h>

#include <functional>

#include "params/param_info.h"
#include "params/view_geometry.h"

// Draws the polylines of the binary line file, by kind and zoom depth.
int map_disp(const PARAM_INFO& var, const char* MAP_LINE_FILE, gdImagePtr im, const int* color);

// The density grid position (column, row; row 0 the southern row) that the
// pictures draw a line file point (x, y) at: the map lines' margins and top
// row against the resampler's (params/view_geometry.h), whatever the view.
struct LinePoint {
  double col, row;
};
inline LinePoint line_file_grid_position(float x, float y) {
  return {2.0 * x + 2 * kMarginX, 2.0 * y + kMapLineTopRow + 2 * kMarginY - kResampleTopRow};
}

// Calls `segment` with the grid positions of both ends of every segment
// the pictures draw at zoom depth 0 (the kinds drawn at every depth), in
// file order; a fault of the file is logged as map_disp logs it.
void for_each_line_segment(const char* MAP_LINE_FILE,
                           const std::function<void(LinePoint, LinePoint)>& segment);
