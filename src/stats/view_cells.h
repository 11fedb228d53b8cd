#pragma once
// The density grid cells a picture's view shows: every cell whose value
// enters some map-area pixel's sample with a weight other than zero, or is
// the value a pixel takes as it stands, as the resampler maps the pixels to
// grid positions. The set depends on the view only, not on the cells'
// values. A pixel whose row position lies below 1 takes the southern row's
// cell as it stands; elsewhere the cells are those of the bilinear
// neighbourhood whose weights are not zero (one or two columns, one or two
// rows), and a pixel whose neighbourhood would leave the grid shows none.
// Columns and rows combine freely, so apart from the southern row the set
// is a product of a column set and a row set.
//
// A land-only or sea-only picture (composition L or S) paints only the
// pixels over land or over sea: its view is the cells those pixels read,
// kept as a list of cells.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "params/param_info.h"
#include "util/raster.h"

class ViewCells {
 public:
  explicit ViewCells(const PARAM_INFO& var);
  // With composition L or S, only the pixels `terrain` (nDispY rows of
  // nDispX heights; land above 0) shows over land or sea; without a large
  // enough terrain raster such a view shows no cell, as the picture paints none.
  ViewCells(const PARAM_INFO& var, const Raster<short>& terrain);

  // Row 0 is the southern row; cells outside the 1440 x 1440 grid are never in view.
  bool contains(int row, int col) const;
  int64_t count() const;
  // Sum of the cells in view of a grid (rows of at least kGridSize cells).
  int64_t sum(const int* const* grid) const;
  // The same over `n` cells of a grid file in file order (row by row).
  int64_t sum_file(const int32_t* cells, size_t n) const;
  // The cells in view that hold more than 0 in `grid`.
  ViewCells holding(const int* const* grid) const;

 private:
  ViewCells() = default;
  void as_list();

  std::vector<uint8_t> rows_, cols_, south_cols_;
  std::vector<int> row_list_, col_list_, south_list_;
  bool listed_ = false;          // the set is bits_ and list_
  std::vector<uint8_t> bits_;    // kGridSize * kGridSize, row by row
  std::vector<int32_t> list_;    // row * kGridSize + column, ascending
};
