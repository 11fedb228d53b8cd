#pragma once
// The nearest cell with activity from a point, by great-circle distance
// between the point and the cell centres on the projection's sphere.
//
// The search measures every active cell on the grid's plane first (cheap),
// then takes the great-circle distance only of the cells that can still be
// the nearest: the map scale of the Lambert projection lies between kmin
// and kmax over the region, so no cell further on the plane than the
// nearest one times kmax / kmin can be nearer on the sphere.
#include <cstdint>
#include <vector>

#include "lightning/lamcproj.h"

struct GeoPoint {
  double lat = 0.0, lon = 0.0;  // degrees north, east
};

// Inverse of the projection: grid position (x, y) in grid units to a point.
GeoPoint grid_to_geo(const lamc_constants& c, double x, double y);
// Great-circle distance in km on a sphere of `radius_km`, and the initial
// bearing from `a` to `b` in degrees clockwise from north, in [0, 360).
double great_circle_km(const GeoPoint& a, const GeoPoint& b, double radius_km);
double initial_bearing(const GeoPoint& a, const GeoPoint& b);

// How far outside the grid, in cells, a point may lie.
inline constexpr int kPointMargin = 720;
// Whether the point's grid position lies within kPointMargin cells of the grid.
bool point_near_grid(const GeoPoint& p);

struct Nearest {
  bool found = false;
  int row = 0, col = 0;  // the cell
  double km = 0.0;       // from the point to the cell centre
  double bearing = 0.0;  // from the point to the cell centre
};

// The nearest cell with a count above 0 among rows [0, rows) and columns
// [0, cols) of `grid`; ties go to the first in row order. The point must
// lie near the grid (point_near_grid).
Nearest nearest_activity(const int* const* grid, int rows, int cols, const GeoPoint& p);

// The radii of the counts around a point, km.
inline constexpr int kRadiiKm[] = {10, 20, 50, 100};
inline constexpr int kRadiusCount = 4;

// A cell and the great-circle distance from the point to its centre.
struct CellDistance {
  int32_t cell = 0;  // row * kGridAlloc + column, as the strike counting writes it
  double km = 0.0;
};

// The cells of the used kGridSize x kGridSize cells whose centres lie
// within `km` of the point, measured as nearest_activity measures, in row
// order.
std::vector<CellDistance> cells_within(const GeoPoint& p, double km);
