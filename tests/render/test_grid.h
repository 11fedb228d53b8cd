#pragma once
// A density grid and a view of the painters' tests.
#include <cstring>

#include "lightning/nrutil.h"
#include "params/param_info.h"

// A density grid as the programs allocate it, cleared to 0.
struct Grid {
  Grid() : d(imatrix(0, 1440, 0, 1440)) {
    for (int r = 0; r <= 1440; ++r) std::memset(d[r], 0, 1441 * sizeof(int));
  }
  ~Grid() { free_imatrix(d, 0, 1440, 0, 1440); }
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;
  int** d;
};

// Pixel (i, j) falls exactly on grid cell [500 - j][100 + i] (its
// centre lies on the pixel of cell [499 - j][100 + i]).
inline PARAM_INFO on_cells(int nx, int ny, char flag = 'N', char tmode = 'R') {
  PARAM_INFO v;
  v.nDispX = nx;
  v.nDispY = ny;
  v.nOrgX = -50;
  v.nOrgY = 719 - 500 - 80;
  v.nXscalef = 1.0;
  v.nYscalef = 1.0;
  v.comp_flg = flag;
  v.tmode = tmode;
  return v;
}
