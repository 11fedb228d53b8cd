#include "stats/activity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "lightning/accumulated.h"
#include "lightning/data_source.h"
#include "lightning/density_grid.h"
#include "lightning/raw_strikes.h"
#include "lightning/raw_window.h"
#include "params/period_kind.h"
#include "params/view_geometry.h"
#include "stats/view_cells.h"
#include "util/calendar.h"

namespace {

// Minutes of a "%Y%m%d%H%M" text from a fixed origin, each field added as
// it stands (month 13 is January of the next year, minute 75 an hour and
// a quarter), so that every text has its place on one line of minutes.
int64_t civil_minute(const char* t) {
  const auto num = [t](int at, int n) {
    int64_t v = 0;
    for (int k = 0; k < n; ++k) v = v * 10 + (t[at + k] - '0');
    return v;
  };
  const int64_t months = num(0, 4) * 12 + num(4, 2) - 1;
  const int64_t days = days_from_civil(months / 12, months % 12 + 1, num(6, 2));
  return days * 1440 + num(8, 2) * 60 + num(10, 2);
}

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
  r.tm_isdst = -1;
  return getIncMin(r, 0);
}

bool twelve_digits(const char* t) {
  if (std::strlen(t) != 12) return false;
  for (int k = 0; k < 12; ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  return true;
}

int64_t grid_total(const int* const* grid) {
  int64_t s = 0;
  for (int r = 0; r < kGridAlloc; ++r)
    for (int c = 0; c < kGridAlloc; ++c) s += grid[r][c];
  return s;
}

void measure_real_time(const PARAM_INFO& var, const char* pattern, const ViewCells& view,
                       int** grid, Activity* a) {
  const RawWindow w = raw_strike_window(var);
  a->start = zoned_minute(w.start);
  a->end = zoned_minute(w.end);

  // The picture's reading and counting, which also tell each strike's cell.
  int lcount = 0;
  std::string newest;
  const std::vector<LDATA> ldata = ReadLightingRaw(var, pattern, &lcount, &newest);
  std::vector<int32_t> cells(static_cast<size_t>(lcount), -1);
  if (lcount != 0) real_time_data_read(var, lcount, ldata.data(), grid, cells.data());

  // One bin per minute text from the first to the last, both included.
  const bool texts = twelve_digits(w.from) && twelve_digits(w.to);
  const int64_t first = texts ? civil_minute(w.from) : 0;
  const int64_t bins = texts ? civil_minute(w.to) - first + 1 : 0;
  a->minutes.assign(static_cast<size_t>(std::max<int64_t>(bins, 0)), 0);

  for (size_t k = 0; k < ldata.size(); ++k) {
    const LDATA& s = ldata[k];
    const int32_t cell = cells[k];
    if (a->minutes.empty() || cell < 0 || !view.contains(cell / kGridAlloc, cell % kGridAlloc))
      continue;
    const int64_t bin = std::clamp<int64_t>(civil_minute(s.datetime) - first, 0, bins - 1);
    ++a->minutes[static_cast<size_t>(bin)];
  }
  if (!newest.empty()) a->newest = zoned_minute(minute_of_text(newest.c_str()));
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
    if (p.cells) pc.count = view.sum_file(p.cells, p.added);
    a->periods.push_back(std::move(pc));
  });
  std::reverse(a->periods.begin(), a->periods.end());
  if (!a->periods.empty()) {
    a->start = a->periods.front().period;
    a->end = a->periods.back().period;
  }
}

}  // namespace

std::string zoned_minute(const tm& t) {
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &t) == 0) return {};
  // Offsets lie within a day.
  const int off = static_cast<int>(t.tm_gmtoff / 60 % 1440);
  const int h = (off < 0 ? -off : off) / 60, m = (off < 0 ? -off : off) % 60;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", off < 0 ? '-' : '+', h, m);
  return std::string(text) + zone;
}

Activity measure_activity(const PARAM_INFO& var, const std::optional<GeoPoint>& point, int** grid) {
  Activity a;
  const ViewCells view(var);
  a.view_cells = view.count();

  // The picture's files, each reader telling what it read.
  const DataSource src = data_source(var);
  if (src) {
    a.reads = true;
    if (src.kind->real_time()) measure_real_time(var, src.pattern, view, grid, &a);
    else measure_periods(var, src.pattern, view, grid, &a);
  }

  a.total = grid_total(grid);
  a.in_view = view.sum(grid);
  if (point) {
    a.has_point = true;
    a.nearest = nearest_activity(grid, kGridAlloc, kGridAlloc, *point);
  }
  return a;
}
