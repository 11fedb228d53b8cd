#pragma once
#include <gd.h>

#include "params/param_info.h"

// Draws the polylines of the binary line file, by kind and zoom depth.
int map_disp(const PARAM_INFO& var, const char* MAP_LINE_FILE, gdImagePtr im, const int* color);
