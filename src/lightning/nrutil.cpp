#include "lightning/nrutil.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t kHugePage = 2u << 20;
constexpr int kHidden = 2;  // row table slots before row nrl: mapping base and length

}  // namespace

// The rows are laid out one after the other in a single anonymous mapping,
// aligned for transparent huge pages: faulting in a few large pages is far
// cheaper than thousands of small ones, and it happens on every request.
// Only lower bounds of 0 occur.
int** imatrix(int nrl, int nrh, int ncl, int nch) {
  if (nrl != 0 || ncl != 0 || nrh < nrl || nch < ncl) nrerror("bad bounds in imatrix()");
  const size_t nrow = static_cast<size_t>(nrh - nrl) + 1;
  const size_t ncol = static_cast<size_t>(nch - ncl) + 1;
  auto** table = static_cast<int**>(std::malloc((nrow + kHidden) * sizeof(int*)));
  if (!table) nrerror("allocation failure 1 in imatrix()");

  const size_t bytes = nrow * ncol * sizeof(int);
  const size_t length = bytes + kHugePage;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) nrerror("allocation failure 2 in imatrix()");
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);

  table[0] = static_cast<int*>(base);
  table[1] = reinterpret_cast<int*>(length);
  int** m = table + kHidden;
  int* cells = reinterpret_cast<int*>(aligned);
  for (size_t i = 0; i < nrow; ++i) m[i] = cells + i * ncol;
  return m;
}

void free_imatrix(int** m, int /*nrl*/, int /*nrh*/, int /*ncl*/, int /*nch*/) {
  if (!m) return;
  int** table = m - kHidden;
  munmap(table[0], reinterpret_cast<size_t>(table[1]));
  std::free(table);
}

void nrerror(const char* error_text) {
  std::fprintf(stderr, "Numerical Recipes run-time error...\n");
  std::fprintf(stderr, "%s\n", error_text);
  std::fprintf(stderr, "...now exiting to system...\n");
  std::exit(1);
}
