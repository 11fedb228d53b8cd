#include "util/untouched.h"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <random>
#include <vector>

#include "lightning/density_grid.h"

namespace {

constexpr size_t kRowBytes = kGridSize * sizeof(int);

bool layout_known() {
  struct sysinfo si {};
  return sysinfo(&si) == 0 && si.totalswap == 0;
}

// Whatever the layout, a row that holds anything, or did and was cleared,
// is never taken as untouched; on a machine without swap a new grid's rows
// are, and clearing them touches none.
TEST(UntouchedRows, OnlyRowsThatWereNeverWritten) {
  DensityGrid g;
  int** m = g.rows();
  const bool contiguous = m[1] == m[0] + kGridAlloc;
  if (layout_known() && contiguous) {
    const UntouchedRows fresh(m, kGridSize, kRowBytes);
    for (int j = 0; j < kGridSize; ++j) ASSERT_TRUE(fresh.untouched(j)) << j;
    data_init(m);
    const UntouchedRows cleared(m, kGridSize, kRowBytes);
    for (int j = 0; j < kGridSize; ++j) ASSERT_TRUE(cleared.untouched(j)) << j;
  }
  std::mt19937 rng(5);
  std::vector<bool> written(kGridSize, false);
  for (int k = 0; k < 40; ++k) {
    const int j = static_cast<int>(rng() % kGridSize), i = static_cast<int>(rng() % kGridSize);
    m[j][i] = 1 + k;
    written[static_cast<size_t>(j)] = true;
  }
  m[kGridSize - 1][kGridSize - 1] = 9;  // the last cell of the last row
  written[kGridSize - 1] = true;
  const UntouchedRows some(m, kGridSize, kRowBytes);
  for (int j = 0; j < kGridSize; ++j) {
    if (written[static_cast<size_t>(j)]) {
      ASSERT_FALSE(some.untouched(j)) << j;
    }
  }
  data_init(m);
  for (int j = 0; j < kGridSize; ++j)
    for (int i = 0; i < kGridSize; ++i) ASSERT_EQ(m[j][i], 0) << j << "," << i;
  EXPECT_FALSE(some.untouched(-1));
  EXPECT_FALSE(some.untouched(kGridSize));
}

// Rows that are not one after another in one block are never taken as
// untouched, nor is anything of an empty raster.
TEST(UntouchedRows, OtherLayouts) {
  std::vector<std::vector<int>> rows(8, std::vector<int>(kGridSize, 0));
  std::vector<const int*> ptrs;
  for (const auto& r : rows) ptrs.push_back(r.data());
  std::swap(ptrs[2], ptrs[5]);
  const UntouchedRows scattered(ptrs.data(), 8, kRowBytes);
  for (int j = 0; j < 8; ++j) EXPECT_FALSE(scattered.untouched(j));
  const UntouchedRows none(ptrs.data(), 0, kRowBytes);
  EXPECT_FALSE(none.untouched(0));
}

}  // namespace
