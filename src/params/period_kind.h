#pragma once
// The period kinds of a request, named by the first character of slot 2:
// real-time strikes (R) or the sums of days (D), months (M) or years (Y).
// One row per kind holds everything a stage decides from the kind, so that
// the stages ask the table and never the letter:
//
//   files         which files the kind reads (raw strike day files or one
//                 of the three grid series)
//   grid_role     the name of its grid files in fault lines
//   thresholds    the nine level thresholds of the picture and the legend
//   popup_scale   factor of the popup legend's labels over the colour table
//   label_format  strftime format of one period in the activity answer
//   cap           largest interval: minutes of window (real time) or
//                 earlier periods added (grids), with the reason when passed
//   earlier       steps a date-time by n periods (n < 0: back)
//   name          the kind's word in layer names of the map service
//
// A letter without a kind gets the fallback row: day thresholds, scale 1,
// no files, no cap.
#include <cstdint>
#include <ctime>

inline constexpr int kThresholdCount = 9;
extern const float dbzDay[kThresholdCount];
extern const float dbzMonth[kThresholdCount];
extern const float dbzYear[kThresholdCount];

enum class PeriodFiles { kNone, kRawStrikes, kDayGrids, kMonthGrids, kYearGrids };

struct PeriodKind {
  char letter = 0;  // 0 in the fallback row
  PeriodFiles files = PeriodFiles::kNone;
  const char* grid_role = "grid";
  const float* thresholds = dbzDay;
  float popup_scale = 1.0f;
  const char* label_format = "%Y";
  int64_t cap = INT64_MAX;
  const char* cap_problem = nullptr;
  tm (*earlier)(tm, int) = nullptr;
  const char* name = "";

  bool real_time() const { return files == PeriodFiles::kRawStrikes; }
  bool grids() const {
    return files == PeriodFiles::kDayGrids || files == PeriodFiles::kMonthGrids || files == PeriodFiles::kYearGrids;
  }
};

// The row of a letter, or the fallback row.
const PeriodKind& period_kind(char letter);
// The minutes a real-time window of `intv` steps spans: with flag 'T' a
// step is six minutes, otherwise one.
inline int64_t window_minutes(int32_t intv, char comp_flg) {
  return int64_t{intv} * (comp_flg == 'T' ? 6 : 1);
}
// Every kind's row, real time first, then days, months, years.
inline constexpr int kPeriodKindCount = 4;
extern const PeriodKind kPeriodKinds[kPeriodKindCount];
