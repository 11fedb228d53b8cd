#pragma once
#include <vector>

#include "lightning/raw_strikes.h"
#include "request/param_info.h"

inline constexpr int kGridSize = 1440;  // used cells per side; 1441 allocated

// The density grid of the current request, set and released by make_image.
extern int** DATA;

int data_init(int** DATA);
// Sets cells [0, rows) x [0, cols) to 0, writing only rows that hold another
// value: a row never written stays untouched memory (no page is faulted in).
void clear_cells(int** m, int rows, int cols);
// Counts the strikes into the grid cells they project to.
int real_time_data_read(const PARAM_INFO& var, int lcount, const LDATA* ldata, int** DATA);
