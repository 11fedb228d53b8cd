#pragma once
// The minutes a real-time request covers: from the request minute back by
// the interval (six times it with the composition flag T), both ends
// included. The raw reader selects strikes by comparing their minute texts
// with `from` and `to` as "%Y%m%d%H%M" texts; the activity numbers bin them
// over the same minutes.
#include <ctime>

#include "params/param_info.h"

struct RawWindow {
  tm request{};                     // the request minute, local time
  tm start{}, end{};                // first and last minute, local time
  char from[32] = {}, to[32] = {};  // their minute texts
};

// A request minute the clock shows twice (the hour repeated when daylight
// saving ends) is taken at its first showing, so that the window reaches
// back over the minute texts before it.
RawWindow raw_strike_window(const PARAM_INFO& var);
