#pragma once
#include <cstddef>
#include <vector>

#include "lightning/raw_strikes.h"
#include "params/param_info.h"
#include "params/view_geometry.h"


// The density grid of one request: (kGridSize + 1) rows of as many cells,
// zero when made, released when the owner goes. Allocation failure ends the
// process through nrerror.
class DensityGrid {
 public:
  DensityGrid();
  ~DensityGrid();
  DensityGrid(const DensityGrid&) = delete;
  DensityGrid& operator=(const DensityGrid&) = delete;
  int** rows() const { return rows_; }

 private:
  int** rows_;
};

int data_init(int** DATA);
// Sets cells [0, rows) x [0, cols) to 0, writing only rows that hold another
// value: a row never written stays untouched memory (no page is faulted in).
void clear_cells(int** m, int rows, int cols);
// Counts the strikes into the grid cells they project to, over the grid's
// used kGridSize x kGridSize cells; the picture's size plays no part.
int real_time_data_read(const PARAM_INFO& var, int lcount, const LDATA* ldata, int** DATA);
// The same, writing where each strike went into cells[0, lcount): y *
// kGridAlloc + x, or -1 when it was not counted.
int real_time_data_read(const PARAM_INFO& var, int lcount, const LDATA* ldata, int** DATA,
                        int32_t* cells);
// The cell real_time_data_read counts the strike in (y * kGridAlloc + x),
// or -1 when it counts it nowhere.
int32_t strike_cell(const LDATA& s);
// real_time_data_read for strikes whose cells (strike_cell's) are known:
// each counted into its cell, the others (-1) nowhere.
int real_time_cells_read(int lcount, const int32_t* cells, int** DATA);
// Counts each of the cells [0, n) (strike_cell's) once more, -1 nowhere;
// how many were counted.
size_t add_cells(const int32_t* cells, size_t n, int** grid);
// Sets to 0 every cell of the used kGridSize x kGridSize cells that counts
// fewer than `min` (the request's count threshold; 1 or less: none).
void apply_cell_min(int** grid, int32_t min);
// Counts each strike into the cell [y][x] its projected position truncates
// to, over the rectangle [0, nx) x [0, ny); returns how many were counted.
size_t count_strikes(const LDATA* ldata, size_t n, int nx, int ny, int** grid);
size_t count_strikes(const LDATA* ldata, size_t n, int nx, int ny, int** grid, int32_t* cells);
