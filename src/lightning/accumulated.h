#pragma once
#include <ctime>
#include <functional>

#include "lightning/grid_file.h"
#include "params/param_info.h"

// Adds the accumulated distribution files of the requested period and of the
// `intv` periods before it into the grid; 1 when at least one file opened.
// With `rows` below kGridSize only the grid's rows [0, rows) are filled, and
// the files are read only as far as those rows (grid_file.h: damage past
// them goes unnoticed).
int lgt_data_read(const PARAM_INFO& var, int** DATA, const char* FILE_NAME, int rows = kGridSize);

// The requested date-time as the grid readers step it: the newest period,
// from which earlier ones are found.
tm grid_request_time(const PARAM_INFO& var);

// One period of the series lgt_data_read adds: its place (0 the requested
// period, k the k-th before it), its date-time, how its file went, and the
// cells added from it (file order, `added` of them; none when missing or
// unreadable).
struct GridPeriod {
  int64_t k = 0;
  tm when{};
  GridFileStatus status = GridFileStatus::kMissing;
  const int32_t* cells = nullptr;
  size_t added = 0;
};
// lgt_data_read, telling `each` about every period, just before its cells
// are added. The files are read on up to worker_threads() threads
// (util/workers.h); `each` is called in period order, one call at a time,
// not always on the caller's thread, and `cells` is valid only during the
// call. A period whose call throws is still added, the ones after it are
// not.
int lgt_data_read_each(const PARAM_INFO& var, int** DATA, const char* FILE_NAME,
                       const std::function<void(const GridPeriod&)>& each);
