#pragma once
// Integer matrices with inclusive index ranges, one block per row.

// Allocates rows [nrl, nrh] and columns [ncl, nch]; ends the process on failure.
int** imatrix(int nrl, int nrh, int ncl, int nch);
void free_imatrix(int** m, int nrl, int nrh, int ncl, int nch);
// Writes the three-line fatal message, runs the fatal hook (util/fatal.h)
// and exits with status 1.
[[noreturn]] void nrerror(const char* error_text);
