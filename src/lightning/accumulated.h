#pragma once
#include "params/param_info.h"

// Adds the accumulated distribution files of the requested period and of the
// `intv` periods before it into the grid; 1 when at least one file opened.
int lgt_data_read(const PARAM_INFO& var, int** DATA, const char* FILE_NAME);
