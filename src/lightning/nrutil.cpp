#include "lightning/nrutil.h"

#include <cstdio>
#include <cstdlib>

// Only lower bounds of 0 occur; rows are separate blocks as the grid's users expect.
int** imatrix(int nrl, int nrh, int ncl, int nch) {
  if (nrl != 0 || ncl != 0 || nrh < nrl || nch < ncl) nrerror("bad bounds in imatrix()");
  const size_t nrow = static_cast<size_t>(nrh - nrl) + 1;
  const size_t ncol = static_cast<size_t>(nch - ncl) + 1;
  auto** m = static_cast<int**>(std::malloc(nrow * sizeof(int*)));
  if (!m) nrerror("allocation failure 1 in imatrix()");
  for (size_t i = 0; i < nrow; ++i) {
    m[i] = static_cast<int*>(std::malloc(ncol * sizeof(int)));
    if (!m[i]) nrerror("allocation failure 2 in imatrix()");
  }
  return m;
}

void free_imatrix(int** m, int nrl, int nrh, int /*ncl*/, int /*nch*/) {
  if (!m) return;
  for (int i = nrh; i >= nrl; --i) std::free(m[i - nrl]);
  std::free(m);
}

void nrerror(const char* error_text) {
  std::fprintf(stderr, "Numerical Recipes run-time error...\n");
  std::fprintf(stderr, "%s\n", error_text);
  std::fprintf(stderr, "...now exiting to system...\n");
  std::exit(1);
}
