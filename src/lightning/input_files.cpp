/*
 * Lists the files a request depends on, with their size and modification time, and the moment its
 * data ends, without reading their contents. Real-time requests walk the raw day files of their
 * window; the others step through the accumulated grids, one path per period.
 */
#include "lightning/input_files.h"

#include <sys/stat.h>

#include "lightning/accumulated.h"
#include "lightning/data_source.h"
#include "lightning/raw_window.h"

InputFile stat_input(const std::string& path) {
  InputFile f;
  f.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    f.exists = true;
    f.size = st.st_size;
    f.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  }
  return f;
}

namespace {

// The first moment after the period of `t`: the next day, month or year.
time_t period_end(tm t, PeriodFiles files) {
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  t.tm_isdst = -1;
  switch (files) {
    // mktime carries the overflow: 31 December becomes day 32, which is 1 January of the next
    // year.
    case PeriodFiles::kDayGrids: t.tm_mday += 1; break;
    case PeriodFiles::kMonthGrids: t.tm_mday = 1; t.tm_mon += 1; break;
    default: t.tm_mday = 1; t.tm_mon = 0; t.tm_year += 1; break;
  }
  return mktime(&t);
}

}  // namespace

RequestInputs request_inputs(const PARAM_INFO& var) {
  RequestInputs in;
  const DataSource src = data_source(var);
  if (!src) return in;
  const PeriodKind& kind = *src.kind;
  if (kind.real_time()) {
    in.reads = in.real_time = true;
    const RawWindow rw = raw_strike_window(var);
    tm end = rw.end;
    in.data_end = mktime(&end) + 60;
    walk_raw_day_files(rw, src.pattern, [&](const char* path, int64_t) {
      InputFile f = stat_input(path);
      // A missing raw file is left out, while a missing grid file below is listed with exists
      // false.
      if (!f.exists) return false;
      in.files.push_back(std::move(f));
      return true;
    });
    return in;
  }
  if (var.intv < 0) return in;
  in.reads = true;
  tm t = grid_request_time(var);
  // The bound is inclusive, so intv 0 still gives one file.
  for (int64_t k = 0; k <= var.intv; ++k) {
    if (k > 0 && kind.earlier) t = kind.earlier(t, -1);
    char path[1024];
    if (std::strftime(path, sizeof path, src.pattern, &t) == 0) continue;
    if (k == 0) in.data_end = period_end(t, kind.files);
    in.files.push_back(stat_input(path));
  }
  return in;
}
