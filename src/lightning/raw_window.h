#pragma once
// The minutes a real-time request covers, as the raw reader selects them:
// from the request minute back by the interval (six times it with the
// composition flag T), both ends included, compared as "%Y%m%d%H%M" texts.
#include <ctime>

#include "params/param_info.h"

struct RawWindow {
  tm start{}, end{};                // first and last minute, local time
  char from[32] = {}, to[32] = {};  // their minute texts
};

RawWindow raw_strike_window(const PARAM_INFO& var);
