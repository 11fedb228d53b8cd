#pragma once
// Calendar stepping of broken-down local-time records (process time zone).
#include <cstdint>
#include <cstring>
#include <ctime>

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil). Months 1 to 12; the day counts on past the month's end.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);

// Compact date-time text of 0, 4, 6, 8, 10, 12 or 14 digits to a record.
// The daylight-saving flag is left to mktime (-1). A text of any other
// length, or one that does not parse, gives the fields parsed so far over a
// zero-filled record.
tm getConvStrToDateTime(const char* str);
// Moves by elapsed time: n minutes, n x 86400 s, n x 365 x 86400 s.
tm getIncMin(tm tm_ptr, int addmin);
tm getIncDay(tm tm_ptr, int addday);
tm getIncYear(tm tm_ptr, int addday);  // 365-day years
// Calendar months, the day clamped to the end of shorter months; the time
// of day is kept.
tm getIncMonth(tm tm_ptr, int addMonth);
// Moves by n calendar days keeping the time of day, so that a walk visits
// each calendar day once also across a daylight-saving change. Where the
// zone has no such change it equals getIncDay.
tm getIncCalendarDay(tm tm_ptr, int addday);

// Minutes of a "%Y%m%d%H%M" text (twelve digits) from a fixed origin, each
// field added as it stands (month 13 is January of the next year, minute 75
// an hour and a quarter), so that every text has its place on one line of
// minutes.
int64_t civil_minute(const char* t);

// civil_minute of a run of such texts, the date's part worked out again
// only when the date changes (strikes come in file order, so most texts
// share the one before's date): the same sum of days and minutes.
class CivilMinutes {
 public:
  int64_t of(const char* t) {
    const int64_t clock = two(t + 8) * 60 + two(t + 10);
    if (!known_ || std::memcmp(t, date_, sizeof date_) != 0) {
      std::memcpy(date_, t, sizeof date_);
      day_ = civil_minute(t) - clock;
      known_ = true;
    }
    return day_ + clock;
  }

 private:
  static int64_t two(const char* d) { return int64_t{d[0] - '0'} * 10 + (d[1] - '0'); }
  char date_[8] = {};
  int64_t day_ = 0;
  bool known_ = false;
};
