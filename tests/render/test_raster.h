#pragma once
// A 1440 x 1440 raster whose rows are separate heap blocks of exactly 1440
// cells, so that the sanitizers catch any read past a row or the raster.
#include <vector>

#include "render/resample.h"

template <class T>
struct TestRaster {
  explicit TestRaster(T fill = T()) : rows(kRasterSize, std::vector<T>(kRasterSize, fill)) {
    for (auto& r : rows) ptrs.push_back(r.data());
  }
  T* const* data() const { return ptrs.data(); }
  T& at(int row, int col) { return rows[static_cast<size_t>(row)][static_cast<size_t>(col)]; }

  std::vector<std::vector<T>> rows;
  std::vector<T*> ptrs;
};
