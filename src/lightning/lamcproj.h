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

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kDegRad = kPi / 180.0;

struct MAP_INFO {
  float zm;
  lamc_parameter map;
};

// The domain's projection (earth radius, standard parallels, reference
// point) for a grid of `grid` km cells whose reference point lies at grid
// coordinates (xo, yo).
lamc_parameter domain_projection(float grid, float xo, float yo);
// Parameter set of the 1440 x 1440 strike density grid (2 km cells).
MAP_INFO comp_map_info();
// Forward projection of (lon, lat) to grid coordinates; `code` is ignored.
int lamcproj(const float* lon, const float* lat, float* x, float* y, int code, lamc_parameter map);

// The pieces of lamcproj, for callers that project whole rows and columns:
// with c = lamc_derive(map), t = lamc_theta(c, lon) and ra = lamc_radius(c, lat),
// lamc_xy(c, ra, sin(t), cos(t)) gives lamcproj's x and y bit for bit.
struct lamc_constants {
  double re;    // earth radius in grid units
  double sn;    // cone constant
  double sf;
  double ro;    // plane radius of the reference parallel
  double olon;  // reference longitude, radians
  float xo, yo;
};
lamc_constants lamc_derive(const lamc_parameter& map);
double lamc_radius(const lamc_constants& c, float lat);  // ra of a latitude
double lamc_theta(const lamc_constants& c, float lon);   // angle of a longitude, times sn
inline void lamc_xy(const lamc_constants& c, double ra, double sin_theta, double cos_theta,
                    float* x, float* y) {
  *x = static_cast<float>(ra * sin_theta) + c.xo;
  *y = static_cast<float>(c.ro - ra * cos_theta) + c.yo;
}
