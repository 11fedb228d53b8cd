#include "params/period_kind.h"

#include "util/calendar.h"

const float dbzDay[kThresholdCount] = {1, 2, 3, 4, 6, 10, 15, 20, 45};
const float dbzMonth[kThresholdCount] = {1, 2, 3, 4, 6, 10, 20, 40, 90};
const float dbzYear[kThresholdCount] = {1, 2, 3, 4, 6, 10, 20, 40, 135};

// The caps keep every accepted request within a few seconds and well below
// 256 MB (the budget table in docs/performance.md has the measured costs).
// Real time: fourteen days of window (six times the interval with flag T);
// each day of strikes at the demo's density costs about 15 ms and 5 MB of
// strike records. Grids: at most 101 files, each about 8 ms to inflate when
// dense. Days are calendar days, so that each day is visited once across a
// daylight-saving change.
const PeriodKind kPeriodKinds[kPeriodKindCount] = {
    {'R', PeriodFiles::kRawStrikes, "grid", dbzDay, 1.0f, "%Y", 14LL * 24 * 60,
     "real-time window longer than 20160 minutes", nullptr, "realtime"},
    {'D', PeriodFiles::kDayGrids, "day grid", dbzDay, 1.0f, "%Y-%m-%d", 100, "more than 100 earlier days",
     getIncCalendarDay, "day"},
    {'M', PeriodFiles::kMonthGrids, "month grid", dbzMonth, 2.0f, "%Y-%m", 100, "more than 100 earlier months",
     getIncMonth, "month"},
    {'Y', PeriodFiles::kYearGrids, "year grid", dbzYear, 3.0f, "%Y", 100, "more than 100 earlier years",
     getIncYear, "year"},
};

const PeriodKind& period_kind(char letter) {
  static const PeriodKind kFallback;
  for (const PeriodKind& k : kPeriodKinds)
    if (k.letter == letter) return k;
  return kFallback;
}
