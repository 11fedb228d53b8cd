#pragma once
// Pixel-to-raster resampling: maps a picture pixel through the view window
// to a fractional position on a 1440 x 1440 raster and interpolates.
#include "request/param_info.h"

inline constexpr int kOutOfRange = -12800;  // cell without any value
inline constexpr int kEmpty = -12700;       // empty cell, counts as 0

// Bilinear kernel.
double calc_val(double jj, double ii, double fx, double fy, double fz, double fw);

// Value of raster `DATA` at pixel (i, j); a pixel whose neighbourhood would
// leave the raster gives kOutOfRange.
double lgt_calc_radar_value_add(const PARAM_INFO& var, int* const* DATA, int j, int i);
double lgt_calc_radar_value_add(const PARAM_INFO& var, short* const* DATA, int j, int i);
