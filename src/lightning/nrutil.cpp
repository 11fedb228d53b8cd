#include "lightning/nrutil.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "util/fatal.h"

namespace {

constexpr size_t kHugePage = 2u << 20;
constexpr int kHidden = 2;  // row table slots before row nrl: mapping base and length

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

// Under AddressSanitizer every row is a zeroed block of its own, so that a
// read or write past the end of a row is caught; rows laid out one after
// another would hand it the next row's cells.
int** imatrix(int nrl, int nrh, int ncl, int nch) {
  if (nrl != 0 || ncl != 0 || nrh < nrl || nch < ncl) nrerror("bad bounds in imatrix()");
  const size_t nrow = static_cast<size_t>(nrh - nrl) + 1;
  const size_t ncol = static_cast<size_t>(nch - ncl) + 1;
  auto** m = static_cast<int**>(std::malloc(nrow * sizeof(int*)));
  if (!m) nrerror("allocation failure 1 in imatrix()");
  for (size_t i = 0; i < nrow; ++i) {
    m[i] = static_cast<int*>(std::calloc(ncol, sizeof(int)));
    if (!m[i]) nrerror("allocation failure 2 in imatrix()");
  }
  return m;
}

void free_imatrix(int** m, int nrl, int nrh, int /*ncl*/, int /*nch*/) {
  if (!m) return;
  for (int i = nrh; i >= nrl; --i) std::free(m[i - nrl]);
  std::free(m);
}

#else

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

#endif

void nrerror(const char* error_text) {
  std::fprintf(stderr, "Numerical Recipes run-time error...\n");
  std::fprintf(stderr, "%s\n", error_text);
  std::fprintf(stderr, "...now exiting to system...\n");
  run_fatal_hook(error_text);
  std::exit(1);
}
