#pragma once
#include <vector>

#include "lightning/raw_strikes.h"
#include "request/param_info.h"

inline constexpr int kGridSize = 1440;  // used cells per side; 1441 allocated

// The density grid of the current request, set and released by make_image.
extern int** DATA;

int data_init(int** DATA);
// Counts the strikes into the grid cells they project to.
int real_time_data_read(const PARAM_INFO& var, int lcount, const LDATA* ldata, int** DATA);
