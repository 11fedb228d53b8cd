#include "lightning/density_grid.h"

#include <cmath>
#include <cstring>

#include "lightning/lamcproj.h"
#include "util/numeric.h"

void clear_cells(int** m, int rows, int cols) {
  for (int j = 0; j < rows; ++j) {
    const int* row = m[j];
    int any = 0;
    for (int i = 0; i < cols; ++i) any |= row[i];
    if (any) std::memset(m[j], 0, static_cast<size_t>(cols) * sizeof(int));
  }
}

int data_init(int** grid) {
  clear_cells(grid, kGridSize, kGridSize);
  return 0;
}

int real_time_data_read(const PARAM_INFO& var, int lcount, const LDATA* ldata, int** grid) {
  const MAP_INFO info = comp_map_info();
  data_init(grid);
  // The counted rectangle is the display size, bounded by the 1441 cells
  // the grid has a side.
  const int nx = var.nDispX < kGridSize + 1 ? var.nDispX : kGridSize + 1;
  const int ny = var.nDispY < kGridSize + 1 ? var.nDispY : kGridSize + 1;
  const lamc_constants c = lamc_derive(info.map);
  for (int i = 0; i < lcount; ++i) {
    // lamcproj, its constants taken once.
    const double theta = lamc_theta(c, ldata[i].lon);
    float x, y;
    lamc_xy(c, lamc_radius(c, ldata[i].lat), std::sin(theta), std::cos(theta), &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    const int _x = trunc_i32(x);
    const int _y = trunc_i32(y);
    if (_x >= 0 && _x < nx && _y >= 0 && _y < ny) ++grid[_y][_x];
  }
  return 0;
}
