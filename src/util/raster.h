#pragma once
// A two-dimensional raster addressed [row][column], owning its cells.
#include <cstddef>
#include <vector>

template <class T>
class Raster {
 public:
  Raster() = default;
  Raster(int rows, int cols, T fill = T())
      : rows_(rows), cols_(cols),
        cells_(static_cast<size_t>(rows) * static_cast<size_t>(cols), fill),
        row_ptrs_(static_cast<size_t>(rows)) {
    for (int r = 0; r < rows; ++r) row_ptrs_[r] = cells_.data() + static_cast<size_t>(r) * cols;
  }
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  Raster(Raster&&) noexcept = default;
  Raster& operator=(Raster&&) noexcept = default;

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  T* operator[](int r) { return row_ptrs_[r]; }
  const T* operator[](int r) const { return row_ptrs_[r]; }
  // Row table, for code that addresses the raster as rows of cells.
  T* const* data() const { return row_ptrs_.data(); }

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<T> cells_;
  std::vector<T*> row_ptrs_;
};
