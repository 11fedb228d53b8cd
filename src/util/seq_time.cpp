/*
 * Converts calendar fields to a running count and back, splitting the days into 1461-day cycles
 * that each begin with the leap year.
 */
#include "util/seq_time.h"

namespace {
constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

int32_t time2seq(int32_t YY, int32_t MM, int32_t DD, int32_t HH, int32_t min, char mode) {
  const int32_t y = YY - 1900;
  // Counts leap days of earlier years only: 1904 gives 1, for 1900; its own is added after
  // February.
  int32_t days = 365 * y + (y + 3) / 4;
  for (int32_t m = 1; m < MM; ++m) days += kMonthDays[m - 1];
  if (MM > 2 && YY % 4 == 0) days += 1;
  days += DD - 1;
  if (mode == 'h') return days * 24 + HH;
  if (mode == 'm') return (days * 24 + HH) * 60 + min;
  return days;
}

int seq2time(int32_t seq, int32_t* YY, int32_t* MM, int32_t* DD, int32_t* HH, int32_t* min,
             char mode, char c24) {
  *min = 0;
  *HH = 0;
  if (mode == 'm') {
    *min = seq % 60;
    seq /= 60;
  }
  if (mode == 'm' || mode == 'h') {
    *HH = seq % 24;
    seq /= 24;
    // Must precede the date split, so that the borrowed day also rolls back month and year.
    if (c24 == 'y' && *HH == 0 && *min == 0) {
      *HH = 24;
      seq -= 1;
    }
  }
  *YY = 1900 + 4 * (seq / 1461);
  int32_t r = seq % 1461;
  // Remainders 0 to 365 are the leap year; 366 becomes 1 January of the next.
  if (r > 365) {
    r -= 366;
    *YY += 1 + r / 365;
    r %= 365;
  }
  int32_t d = r + 1;
  int32_t month = 0;
  while (month < 11) {
    const int32_t len = (month == 1 && *YY % 4 == 0) ? 29 : kMonthDays[month];
    if (d <= len) break;
    d -= len;
    ++month;
  }
  *MM = month + 1;
  *DD = d;
  return 0;
}
