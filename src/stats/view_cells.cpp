/*
 * Finds the grid cells that a view's picture draws on, and counts and sums over just those. A set
 * has one of two forms: a product of row and column lists plus a separate list for grid row 0, or,
 * once listed_ is set, a bitmap with a list of cell indices. A land or sea mask, or keeping only
 * cells with activity, breaks the product and needs the listed form. Lists ascend in both forms,
 * which sum_file depends on.
 */
#include "stats/view_cells.h"

#include "params/view_geometry.h"
#include "render/resample.h"

namespace {

// The last position whose 2 x 2 neighbourhood lies inside the grid.
constexpr double kEdge = kGridSize - 1;
constexpr size_t kCells = static_cast<size_t>(kGridSize) * kGridSize;

}  // namespace

ViewCells::ViewCells(const PARAM_INFO& var)
    : rows_(kGridSize, 0), cols_(kGridSize, 0), south_cols_(kGridSize, 0) {
  bool south = false;
  for (int j = 0; j < var.nDispY; ++j) {
    const ResampleAxis r = resample_row(var, j);
    // Grid row 0 is kept apart and never enters rows_, so the row-column product and the south
    // list cannot overlap and their counts can be added.
    if (r.idx == 0) {
      south = true;
    } else if (r.pos < kEdge) {
      rows_[static_cast<size_t>(r.idx)] = 1;
      // A fraction of 0 gives the next row no weight: position 7.0 marks row 7 alone, 7.25 marks 7
      // and 8. Staying below kEdge keeps idx + 1 inside the grid.
      if (r.frac != 0.0) rows_[static_cast<size_t>(r.idx) + 1] = 1;
    }
  }
  for (int i = 0; i < var.nDispX; ++i) {
    const ResampleAxis c = resample_column(var, i);
    // Needs the row loop to have run first. Row 0 is taken without a neighbour, so the last column
    // counts here though the kEdge test below drops it.
    if (south && c.idx < kGridSize) south_cols_[static_cast<size_t>(c.idx)] = 1;
    if (c.pos < kEdge) {
      cols_[static_cast<size_t>(c.idx)] = 1;
      if (c.frac != 0.0) cols_[static_cast<size_t>(c.idx) + 1] = 1;
    }
  }
  for (int k = 0; k < kGridSize; ++k) {
    const size_t u = static_cast<size_t>(k);
    if (rows_[u]) row_list_.push_back(k);
    if (cols_[u]) col_list_.push_back(k);
    if (south_cols_[u]) south_list_.push_back(k);
  }
  // Without any row of its own no column shows a cell.
  if (row_list_.empty()) col_list_.clear();
}

ViewCells::ViewCells(const PARAM_INFO& var, const Raster<short>& terrain) : ViewCells(var) {
  const char mask = var.comp_flg;
  if (mask != 'L' && mask != 'S') return;
  listed_ = true;
  bits_.assign(kCells, 0);
  // Terrain smaller than the view would be read out of bounds; the set then stays empty and its
  // sums are 0.
  if (terrain.rows() < var.nDispY || terrain.cols() < var.nDispX) return;
  std::vector<ResampleAxis> cols(static_cast<size_t>(var.nDispX));
  for (int i = 0; i < var.nDispX; ++i) cols[static_cast<size_t>(i)] = resample_column(var, i);
  const auto mark = [this](int r, int c) { bits_[static_cast<size_t>(r) * kGridSize + static_cast<size_t>(c)] = 1; };
  for (int j = 0; j < var.nDispY; ++j) {
    const ResampleAxis r = resample_row(var, j);
    if (r.idx != 0 && r.pos >= kEdge) continue;
    const short* land = terrain[j];
    for (int i = 0; i < var.nDispX; ++i) {
      // A value above 0 is land: L keeps those pixels, S the rest.
      if ((mask == 'L') != (land[i] > 0)) continue;
      const ResampleAxis& c = cols[static_cast<size_t>(i)];
      if (r.idx == 0) {
        if (c.idx < kGridSize) mark(0, c.idx);
        continue;
      }
      if (c.pos >= kEdge) continue;
      // Row 5.25 with column 9.0 marks cells (5, 9) and (6, 9) only.
      const bool right = c.frac != 0.0, up = r.frac != 0.0;
      mark(r.idx, c.idx);
      if (right) mark(r.idx, c.idx + 1);
      if (up) mark(r.idx + 1, c.idx);
      if (right && up) mark(r.idx + 1, c.idx + 1);
    }
  }
  for (size_t k = 0; k < kCells; ++k)
    if (bits_[k]) list_.push_back(static_cast<int32_t>(k));
}

void ViewCells::as_list() {
  if (listed_) return;
  listed_ = true;
  bits_.assign(kCells, 0);
  for (int c : south_list_) bits_[static_cast<size_t>(c)] = 1;
  for (int r : row_list_)
    for (int c : col_list_) bits_[static_cast<size_t>(r) * kGridSize + static_cast<size_t>(c)] = 1;
  for (size_t k = 0; k < kCells; ++k)
    if (bits_[k]) list_.push_back(static_cast<int32_t>(k));
}

ViewCells ViewCells::holding(const int* const* grid) const {
  ViewCells v = *this;
  v.as_list();
  std::vector<int32_t> kept;
  for (const int32_t k : v.list_) {
    // Bits and list change together, since contains reads the one and count and the sums read the
    // other.
    if (grid[k / kGridSize][k % kGridSize] > 0) kept.push_back(k);
    else v.bits_[static_cast<size_t>(k)] = 0;
  }
  v.list_ = std::move(kept);
  return v;
}

bool ViewCells::contains(int row, int col) const {
  if (row < 0 || col < 0 || row >= kGridSize || col >= kGridSize) return false;
  const size_t r = static_cast<size_t>(row), c = static_cast<size_t>(col);
  if (listed_) return bits_[r * kGridSize + c] != 0;
  if (row == 0) return south_cols_[c] != 0;
  return rows_[r] != 0 && cols_[c] != 0;
}

int64_t ViewCells::count() const {
  if (listed_) return static_cast<int64_t>(list_.size());
  // 3 rows, 4 columns and 5 south cells give 3 * 4 + 5 = 17.
  return static_cast<int64_t>(row_list_.size()) * static_cast<int64_t>(col_list_.size()) +
         static_cast<int64_t>(south_list_.size());
}

int64_t ViewCells::sum(const int* const* grid) const {
  int64_t s = 0;
  if (listed_) {
    for (const int32_t k : list_) s += grid[k / kGridSize][k % kGridSize];
    return s;
  }
  for (int c : south_list_) s += grid[0][c];
  for (int r : row_list_) {
    const int* row = grid[r];
    for (int c : col_list_) s += row[c];
  }
  return s;
}

int64_t ViewCells::sum_file(const int32_t* cells, size_t n) const {
  int64_t s = 0;
  if (listed_) {
    for (const int32_t k : list_) {
      // The list ascends, so once an index is past the end the rest are too. Cells beyond n add
      // nothing.
      if (static_cast<size_t>(k) >= n) break;
      s += cells[k];
    }
    return s;
  }
  for (int c : south_list_)
    if (static_cast<size_t>(c) < n) s += cells[c];
  for (int r : row_list_) {
    const size_t base = static_cast<size_t>(r) * kGridSize;
    // Later rows start further on still, so the loop can stop; a row cut off partway is handled
    // cell by cell below.
    if (base >= n) break;
    for (int c : col_list_) {
      const size_t k = base + static_cast<size_t>(c);
      if (k < n) s += cells[k];
    }
  }
  return s;
}
