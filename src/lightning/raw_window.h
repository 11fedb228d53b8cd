#pragma once
// The minutes a real-time request covers: from the request minute back by
// the interval (six times it with the composition flag T), both ends
// included. The raw reader selects strikes by comparing their minute texts
// with `from` and `to` as "%Y%m%d%H%M" texts; the activity numbers bin them
// over the same minutes.
#include <cstdint>
#include <ctime>
#include <functional>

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

// The day files a window reads, named by the strftime pattern `pattern`:
// from the end day back, at most 100 days, each calendar day once, until
// one dated on or before the start day is there. `take` is asked for each
// day's path and date number (YYYYMMDD) and says whether the file is there.
void walk_raw_day_files(const RawWindow& rw, const char* pattern,
                        const std::function<bool(const char* path, int64_t day)>& take);
