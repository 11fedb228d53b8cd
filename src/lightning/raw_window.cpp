#include "lightning/raw_window.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "params/period_kind.h"
#include "util/calendar.h"

namespace {

// A minute the clock shows twice is taken at its first showing, whichever
// mktime would pick: the window then starts at a minute text before its
// end's instead of the same or a later one. Any other record is left as it
// is.
tm first_showing(const tm& t) {
  tm one = t, other = t;
  one.tm_isdst = 1;
  other.tm_isdst = 0;
  const time_t a = mktime(&one), b = mktime(&other);
  const auto same_clock = [&t](const tm& u) {
    return u.tm_year == t.tm_year && u.tm_mon == t.tm_mon && u.tm_mday == t.tm_mday &&
           u.tm_hour == t.tm_hour && u.tm_min == t.tm_min;
  };
  if (a == -1 || b == -1 || a == b || one.tm_isdst == other.tm_isdst || !same_clock(one) ||
      !same_clock(other))
    return t;
  tm first = t;
  first.tm_isdst = a < b ? one.tm_isdst : other.tm_isdst;
  return first;
}

}  // namespace

RawWindow raw_strike_window(const PARAM_INFO& var) {
  RawWindow w;
  char request[64];
  std::snprintf(request, sizeof request, "%04d%02d%02d%02d%02d", var.YY, var.MM, var.DD, var.HH,
                var.min);
  w.request = first_showing(getConvStrToDateTime(request));
  long long back = window_minutes(var.intv, var.comp_flg);
  if (back > INT_MAX) back = INT_MAX;
  if (back < -INT_MAX) back = -INT_MAX;
  w.end = getIncMin(w.request, 0);
  w.start = getIncMin(w.request, static_cast<int>(-back));
  std::strftime(w.to, sizeof w.to, "%Y%m%d%H%M", &w.end);
  std::strftime(w.from, sizeof w.from, "%Y%m%d%H%M", &w.start);
  return w;
}

void walk_raw_day_files(const RawWindow& rw, const char* pattern,
                        const std::function<bool(const char* path, int64_t day)>& take) {
  char date1[1024] = {}, date2[1024] = {};
  std::strftime(date1, sizeof date1, "%Y%m%d", &rw.end);
  std::strftime(date2, sizeof date2, "%Y%m%d", &rw.start);
  tm base = rw.request;
  strptime(date1, "%Y%m%d", &base);
  for (int d = 0; d >= -99; --d) {
    const tm D = getIncCalendarDay(base, d);
    char filedate[1024], path[4096];
    if (std::strftime(filedate, sizeof filedate, "%Y%m%d", &D) == 0) continue;
    if (std::strftime(path, sizeof path, pattern, &D) == 0) continue;
    if (!take(path, std::strtoll(filedate, nullptr, 10))) continue;
    if (std::strcmp(filedate, date2) <= 0) break;
  }
}
