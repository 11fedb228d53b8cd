#pragma once
// Rows of a raster that are still untouched memory, and so hold zeros.
//
// A new density grid is a fresh anonymous mapping: its pages are not in
// memory until something touches them, and read as zeros. Clearing such a
// grid, or looking for counts in it, would only fault every page in. On a
// machine without swap a page of anonymous memory that is not in memory has
// never been written, so a row all of whose pages are absent is all zero.
// With swap configured (a page could be swapped out) or rows that are not
// laid out one after another in one mapping, no row is taken as untouched.
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class UntouchedRows {
 public:
  // Rows [0, n) of `row_bytes` bytes each, at rows[j].
  template <class T>
  UntouchedRows(const T* const* rows, int n, size_t row_bytes) : row_bytes_(row_bytes) {
    struct sysinfo si {};
    if (n <= 0 || row_bytes == 0 || sysinfo(&si) != 0 || si.totalswap != 0) return;
    const auto first = reinterpret_cast<uintptr_t>(rows[0]);
    stride_ = n > 1 ? reinterpret_cast<uintptr_t>(rows[1]) - first : row_bytes;
    if (stride_ < row_bytes) return;
    for (int j = 1; j < n; ++j)
      if (reinterpret_cast<uintptr_t>(rows[j]) != first + static_cast<uintptr_t>(j) * stride_) return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    page_ = static_cast<uintptr_t>(page);
    base_ = first & ~(page_ - 1);
    const uintptr_t end = first + static_cast<uintptr_t>(n - 1) * stride_ + row_bytes;
    const size_t pages = (end - base_ + page_ - 1) / page_;
    std::vector<unsigned char> in(pages);
    if (mincore(reinterpret_cast<void*>(base_), pages * page_, in.data()) != 0) return;
    first_ = first;
    in_memory_ = std::move(in);
    n_ = n;
  }

  // True when row j is certainly all zero bytes (false tells nothing).
  bool untouched(int j) const {
    if (j < 0 || j >= n_) return false;
    const uintptr_t from = first_ + static_cast<uintptr_t>(j) * stride_;
    const size_t p0 = (from - base_) / page_, p1 = (from + row_bytes_ - 1 - base_) / page_;
    for (size_t p = p0; p <= p1; ++p)
      if (in_memory_[p] & 1) return false;
    return true;
  }

 private:
  size_t row_bytes_;
  uintptr_t stride_ = 0, page_ = 0, base_ = 0, first_ = 0;
  std::vector<unsigned char> in_memory_;
  int n_ = 0;
};
