#include "stats/activity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "lightning/accumulated.h"
#include "lightning/data_source.h"
#include "lightning/density_grid.h"
#include "lightning/raw_strikes.h"
#include "lightning/raw_window.h"
#include "params/period_kind.h"
#include "params/view_geometry.h"
#include "render/topo.h"
#include "stats/view_cells.h"
#include "util/calendar.h"
#include "util/paths.h"

namespace {

// The date-time of a twelve-digit minute text, each field added as it
// stands (as civil_minute does), through the process's zone.
tm minute_of_text(const char* t) {
  const auto num = [t](int at, int n) {
    int v = 0;
    for (int k = 0; k < n; ++k) v = v * 10 + (t[at + k] - '0');
    return v;
  };
  tm r{};
  r.tm_year = num(0, 4) - 1900;
  r.tm_mon = num(4, 2) - 1;
  r.tm_mday = num(6, 2);
  r.tm_hour = num(8, 2);
  r.tm_min = num(10, 2);
  // Leaves it to the zone's rules whether summer time applies.
  r.tm_isdst = -1;
  return getIncMin(r, 0);
}

// Guards the minute arithmetic, which reads twelve places without checking them.
bool twelve_digits(const char* t) {
  if (std::strlen(t) != 12) return false;
  for (int k = 0; k < 12; ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  return true;
}

// Covers the whole allocated grid, and sums in 64 bits because many int cells may exceed 32.
int64_t grid_total(const int* const* grid) {
  int64_t s = 0;
  for (int r = 0; r < kGridAlloc; ++r)
    for (int c = 0; c < kGridAlloc; ++c) s += grid[r][c];
  return s;
}

// The strikes of a real-time window and the cell each went to.
struct WindowStrikes {
  std::vector<LDATA> ldata;
  std::vector<int32_t> cells;
};

WindowStrikes measure_real_time(const PARAM_INFO& var, const char* pattern, const ViewCells& view,
                                int** grid, Activity* a) {
  const RawWindow w = raw_strike_window(var);
  a->start = zoned_minute(w.start);
  a->end = zoned_minute(w.end);

  // The picture's reading and counting, which also tell each strike's cell.
  std::string newest;
  std::vector<int32_t> cells;
  std::vector<LDATA> ldata = count_window_strikes(var, pattern, grid, &cells, &newest);
  apply_cell_min(grid, var.cell_min);

  // One bin per minute text from the first to the last, both included.
  const bool texts = twelve_digits(w.from) && twelve_digits(w.to);
  const int64_t first = texts ? civil_minute(w.from) : 0;
  const int64_t bins = texts ? civil_minute(w.to) - first + 1 : 0;
  a->minutes.assign(static_cast<size_t>(std::max<int64_t>(bins, 0)), 0);

  CivilMinutes minutes;
  // The grid holds these strikes alone, one count each, and a cell under
  // the threshold was emptied whole: its sums are those of the strikes
  // whose cell still holds a count (without reading the whole grid). With
  // no threshold every counted strike's cell does.
  const bool emptied = var.cell_min > 1;
  for (size_t k = 0; k < ldata.size(); ++k) {
    const LDATA& s = ldata[k];
    const int32_t cell = cells[k];
    if (cell < 0 || (emptied && grid[cell / kGridAlloc][cell % kGridAlloc] == 0)) continue;
    ++a->total;
    if (!view.contains(cell / kGridAlloc, cell % kGridAlloc)) continue;
    ++a->in_view;
    if (a->minutes.empty()) continue;
    const int64_t bin = std::clamp<int64_t>(minutes.of(s.datetime) - first, 0, bins - 1);
    ++a->minutes[static_cast<size_t>(bin)];
  }
  if (!newest.empty()) a->newest = zoned_minute(minute_of_text(newest.c_str()));
  return {std::move(ldata), std::move(cells)};
}

std::string period_label(char tmode, const tm& t) {
  char text[64];
  if (std::strftime(text, sizeof text, period_kind(tmode).label_format, &t) == 0) return {};
  return text;
}

void measure_periods(const PARAM_INFO& var, const char* pattern, const ViewCells& view, int** grid,
                     Activity* a) {
  lgt_data_read_each(var, grid, pattern, [&](const GridPeriod& p) {
    PeriodCount pc;
    pc.period = period_label(var.tmode, p.when);
    pc.file = p.status;
    // A period without cells keeps its entry and file status, so gaps remain visible in the
    // series.
    if (p.cells) pc.count = view.sum_file(p.cells, p.added);
    a->periods.push_back(std::move(pc));
  });
  if (var.cell_min > 1) {
    // Which cells reach the threshold is known once every period is added:
    // the periods are read again and counted over those cells alone.
    apply_cell_min(grid, var.cell_min);
    const ViewCells kept = view.holding(grid);
    // The second reading needs a grid to add into; a separate one keeps the thresholded grid from
    // being added to twice.
    DensityGrid scratch;
    size_t k = 0;
    lgt_data_read_each(var, scratch.rows(), pattern, [&](const GridPeriod& p) {
      // Pairs periods by position, which relies on both readings visiting them in the same order
      // and on the list not being reversed yet.
      if (k < a->periods.size()) a->periods[k++].count = p.cells ? kept.sum_file(p.cells, p.added) : 0;
    });
  }
  // After the reversal the front entry is the start of the span and the back entry its end.
  std::reverse(a->periods.begin(), a->periods.end());
  if (!a->periods.empty()) {
    a->start = a->periods.front().period;
    a->end = a->periods.back().period;
  }
}

// The counts within each radius from the grid; the newest strike within
// each from the strikes' cells (real time).
std::vector<RadiusCount> counts_within(const int* const* grid, const GeoPoint& p, const WindowStrikes& w) {
  // The last radius must be the largest: the list of cells is limited to it, and that limit ends
  // the search for a ring below.
  const std::vector<CellDistance> cells = cells_within(p, kRadiiKm[kRadiusCount - 1]);
  std::vector<RadiusCount> out(kRadiusCount);
  for (int k = 0; k < kRadiusCount; ++k) out[static_cast<size_t>(k)].km = kRadiiKm[k];
  // The smallest radius each cell lies within, by cell.
  std::vector<std::pair<int32_t, int>> ring;
  for (const CellDistance& c : cells) {
    int k = 0;
    while (c.km > kRadiiKm[k]) ++k;
    const int v = grid[c.cell / kGridAlloc][c.cell % kGridAlloc];
    // Counts are cumulative: a cell inside the smallest radius is added to that one and to every
    // wider one.
    for (int m = k; m < kRadiusCount; ++m) out[static_cast<size_t>(m)].count += v;
    if (v > 0) ring.push_back({c.cell, k});
  }
  // Only real-time periods bring single strikes; for the others the counts are complete here and
  // no newest time is set.
  if (ring.empty() || w.ldata.empty()) return out;
  std::sort(ring.begin(), ring.end());
  std::vector<int64_t> newest(kRadiusCount, INT64_MIN);
  std::vector<const char*> text(kRadiusCount, nullptr);
  for (size_t i = 0; i < w.ldata.size(); ++i) {
    const int32_t cell = w.cells[i];
    if (cell < 0) continue;
    // INT32_MIN sorts before any ring number, so the search lands on the cell's entry if it has
    // one.
    const auto it = std::lower_bound(ring.begin(), ring.end(), std::pair<int32_t, int>{cell, INT32_MIN});
    if (it == ring.end() || it->first != cell) continue;
    const int64_t minute = civil_minute(w.ldata[i].datetime);
    // A strike may be the newest for its own ring and all wider ones, hence the same cumulative
    // walk as for the counts.
    for (int m = it->second; m < kRadiusCount; ++m)
      if (minute > newest[static_cast<size_t>(m)]) {
        newest[static_cast<size_t>(m)] = minute;
        text[static_cast<size_t>(m)] = w.ldata[i].datetime;
      }
  }
  for (int m = 0; m < kRadiusCount; ++m)
    if (text[static_cast<size_t>(m)]) out[static_cast<size_t>(m)].newest = zoned_minute(minute_of_text(text[static_cast<size_t>(m)]));
  return out;
}

}  // namespace

std::string zoned_minute(const tm& t) {
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &t) == 0) return {};
  // Offsets lie within a day.
  const int off = static_cast<int>(t.tm_gmtoff / 60 % 1440);
  // The sign is taken off first, so hours and minutes divide as positive numbers: -210 minutes
  // becomes -03:30.
  const int h = (off < 0 ? -off : off) / 60, m = (off < 0 ? -off : off) % 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', h, m);
  return std::string(text) + zone;
}

Activity measure_activity(const PARAM_INFO& var, const std::optional<GeoPoint>& point, int** grid) {
  Activity a;
  const bool masked = var.comp_flg == 'L' || var.comp_flg == 'S';
  const ViewCells view = masked ? ViewCells(var, get_topo_data(var, paths::kTerrainDir)) : ViewCells(var);
  a.view_cells = view.count();

  // The picture's files, each reader telling what it read.
  const DataSource src = data_source(var);
  WindowStrikes strikes;
  if (src && src.kind->real_time()) {
    a.reads = true;
    strikes = measure_real_time(var, src.pattern, view, grid, &a);
  } else {
    if (src) {
      a.reads = true;
      measure_periods(var, src.pattern, view, grid, &a);
    }
    a.total = grid_total(grid);
    a.in_view = view.sum(grid);
  }
  if (point) {
    a.has_point = true;
    a.nearest = nearest_activity(grid, kGridAlloc, kGridAlloc, *point);
    a.within = counts_within(grid, *point, strikes);
  }
  return a;
}
