// The cells in view against the resampler itself: a cell is in view exactly
// when raising it changes the sample of some map-area pixel.
#include "stats/view_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "lightning/density_grid.h"
#include "render/resample.h"
#include "request/parameter.h"

namespace {

using CellSet = std::set<std::pair<int, int>>;  // (row, col)

std::vector<double> samples(const PARAM_INFO& var, int** grid) {
  std::vector<double> v;
  for (int j = 0; j < var.nDispY; ++j)
    for (int i = 0; i < var.nDispX; ++i) v.push_back(lgt_calc_radar_value_add(var, grid, j, i));
  return v;
}

// Every cell near the pixels' positions, raised one at a time.
CellSet probe(const PARAM_INFO& var) {
  double c0 = 1e9, c1 = -1e9, r0 = 1e9, r1 = -1e9;
  for (int i = 0; i < var.nDispX; ++i) {
    c0 = std::min(c0, resample_column(var, i).pos);
    c1 = std::max(c1, resample_column(var, i).pos);
  }
  for (int j = 0; j < var.nDispY; ++j) {
    r0 = std::min(r0, resample_row(var, j).pos);
    r1 = std::max(r1, resample_row(var, j).pos);
  }
  const auto clampi = [](double v) { return static_cast<int>(std::clamp(v, 0.0, kGridSize - 1.0)); };
  DensityGrid grid;
  const std::vector<double> base = samples(var, grid.rows());
  CellSet in;
  for (int r = clampi(r0 - 2); r <= clampi(r1 + 2); ++r) {
    for (int c = clampi(c0 - 2); c <= clampi(c1 + 2); ++c) {
      grid.rows()[r][c] = 1000;
      if (samples(var, grid.rows()) != base) in.insert({r, c});
      grid.rows()[r][c] = 0;
    }
  }
  return in;
}

TEST(ViewCells, AreTheCellsWhoseValuesReachAPixel) {
  // Map areas of 7 x 5 pixels: scales 1, 1/2, 2, 4 and uneven box zooms;
  // views reaching south of row 1, west of column 0, and past the last
  // column and row whose neighbourhood lies inside the grid.
  const char* const queries[] = {
      "N&M&R&201207151430&0&N&150&80&7&5&7&5",
      "N&M&R&201207151430&0&N&300&400&7&5&7&5&2&3-2",
      "N&M&R&201207151430&0&N&300&400&7&5&7&5&22&3-2&1-4",
      "N&M&R&201207151430&0&N&300&400&7&5&7&5&5&3-2",
      "N&M&R&201207151430&0&N&300&400&7&5&7&5&55&3-2&3-2",
      "N&M&R&201207151430&0&N&300&400&7&5&7&5&4&1-1-6-3",
      "N&M&R&201207151430&0&N&300&400&7&5&7&5&24&3-2&0-1-5-4",
      "N&M&R&201207151430&0&N&300&800&7&5&7&5",      // rows below 1
      "N&M&R&201207151430&0&N&300&797&7&5&7&5&5&3-2",
      "N&M&R&201207151430&0&N&140&400&7&5&7&5",      // west of column 0
      "N&M&R&201207151430&0&N&145&400&7&5&7&5&2&0-0",
      "N&M&R&201207151430&0&N&1586&400&7&5&7&5",     // past column 1438
      "N&M&R&201207151430&0&N&1585&400&7&5&7&5&2&6-0",
      "N&M&R&201207151430&0&N&300&-642&7&5&7&5",     // past row 1438
      "N&M&R&201207151430&0&N&300&-640&7&5&7&5&2&0-4",
      "N&M&R&201207151430&0&N&1586&800&7&5&7&5",     // both corners at once
  };
  for (const char* q : queries) {
    RequestError err;
    const PARAM_INFO var = param_setting_from(q, &err);
    ASSERT_FALSE(err) << q << ": " << err.message;
    const CellSet want = probe(var);
    const ViewCells view(var);
    CellSet got;
    for (int r = 0; r < kGridSize; ++r)
      for (int c = 0; c < kGridSize; ++c)
        if (view.contains(r, c)) got.insert({r, c});
    EXPECT_EQ(got, want) << q;
    EXPECT_EQ(view.count(), static_cast<int64_t>(want.size())) << q;

    // The sums over a grid and over a file's cells, also one cut short.
    std::mt19937 rng(7);
    DensityGrid grid;
    std::vector<int32_t> file(static_cast<size_t>(kGridSize) * kGridSize, 0);
    for (const auto& [r, c] : want) {
      const int v = static_cast<int>(rng() % 100) - 20;
      grid.rows()[r][c] = v;
      file[static_cast<size_t>(r) * kGridSize + static_cast<size_t>(c)] = v;
    }
    int64_t total = 0, head = 0;
    const size_t cut = want.empty() ? 0 : static_cast<size_t>(want.begin()->first) * kGridSize + 3;
    for (const auto& [r, c] : want) {
      total += grid.rows()[r][c];
      if (static_cast<size_t>(r) * kGridSize + static_cast<size_t>(c) < cut) head += grid.rows()[r][c];
    }
    EXPECT_EQ(view.sum(grid.rows()), total) << q;
    EXPECT_EQ(view.sum_file(file.data(), file.size()), total) << q;
    EXPECT_EQ(view.sum_file(file.data(), cut), head) << q;
  }
}

}  // namespace
