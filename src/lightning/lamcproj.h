#pragma once
// Lambert conformal conic projection with two standard parallels.
#include <cstdint>

struct lamc_parameter {
  float Re;     // earth radius, km
  float grid;   // grid spacing, km
  float slat1, slat2;  // standard parallels, degrees north
  float olon, olat;    // reference point, degrees
  float xo, yo;        // grid coordinates of the reference point
  int32_t first;
};

struct MAP_INFO {
  float zm;
  lamc_parameter map;
};

// Parameter set of the 1440 x 1440 strike density grid (2 km cells).
MAP_INFO comp_map_info();
// Forward projection of (lon, lat) to grid coordinates; `code` is ignored.
int lamcproj(const float* lon, const float* lat, float* x, float* y, int code, lamc_parameter map);
