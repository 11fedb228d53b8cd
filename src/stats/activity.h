#pragma once
// The activity numbers of one request: what the picture of the same query
// counts, read by the picture's own readers into the same grid, measured
// over the whole grid, over the cells the view shows, per minute or per
// period, and from a point.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "lightning/grid_file.h"
#include "params/param_info.h"
#include "stats/nearest.h"

struct PeriodCount {
  std::string period;  // "2012-07-15", "2012-07" or "2012"
  int64_t count = 0;   // cells of its file in view
  GridFileStatus file = GridFileStatus::kMissing;
};

// Strikes within a radius of the point.
struct RadiusCount {
  int km = 0;
  int64_t count = 0;   // the grid's cells whose centres lie within km, summed
  std::string newest;  // real time: the minute of the newest of them, "" when none
};

struct Activity {
  bool reads = false;                // the network and period kind choose a reader
  std::string start, end;            // the window or the periods covered; empty without any
  int64_t total = 0;                 // the grid's cells summed
  int64_t in_view = 0;               // the cells in view summed
  int64_t view_cells = 0;            // how many cells are in view
  std::vector<int64_t> minutes;      // real time: strikes in view per window minute
  std::string newest;                // real time: newest strike of the day files read
  std::vector<PeriodCount> periods;  // day, month, year: oldest first
  bool has_point = false;
  Nearest nearest;
  std::vector<RadiusCount> within;   // with a point: one per kRadiiKm
};

// Fills `grid` (the picture's density grid, rows of kGridAlloc cells, all 0)
// as the picture's readers fill it for `var` (cells below its count
// threshold at 0), and measures it; `point` asks for the nearest activity
// and the counts within radii too. A land-only or sea-only request counts
// in view, per minute and per period only the cells its picture paints.
Activity measure_activity(const PARAM_INFO& var, const std::optional<GeoPoint>& point, int** grid);

// A date-time of the process's zone as "2012-07-15T14:30+09:00".
std::string zoned_minute(const tm& t);
