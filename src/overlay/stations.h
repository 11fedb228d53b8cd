#pragma once
#include <gd.h>

#include "params/param_info.h"

// Draws the station names of the zoom level's station file.
int my_aws_disp(const PARAM_INFO& var, const char* AWS_NAME_FILE, gdImagePtr im, const int* color);
