#include "util/calendar.h"

#include <cstdint>
#include <string>

namespace {

// mktime, then `seconds` later back through localtime. The product of count
// and unit is formed in 64 bits so that no count can overflow.
tm move_seconds(tm t, int64_t seconds) {
  const time_t start = mktime(&t);
  const time_t moved = static_cast<time_t>(static_cast<int64_t>(start) + seconds);
  tm out{};
  if (!localtime_r(&moved, &out)) return t;
  return out;
}

}  // namespace

int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

tm getConvStrToDateTime(const char* str) {
  std::string text = str ? str : "";
  switch (text.size()) {
    case 14: break;
    case 12: text += "00"; break;
    case 10: text += "0000"; break;
    case 8: text += "000000"; break;
    case 6: text += "01000000"; break;
    case 4: text += "0101000000"; break;
    case 0: text = "20000101000000"; break;
    default: text.clear(); break;
  }
  tm t{};
  t.tm_isdst = -1;
  if (!text.empty()) strptime(text.c_str(), "%Y%m%d%H%M%S", &t);
  return t;
}

tm getIncMin(tm tm_ptr, int addmin) { return move_seconds(tm_ptr, int64_t{addmin} * 60); }

tm getIncDay(tm tm_ptr, int addday) { return move_seconds(tm_ptr, int64_t{addday} * 86400); }

tm getIncYear(tm tm_ptr, int addday) { return move_seconds(tm_ptr, int64_t{addday} * 31536000); }

tm getIncCalendarDay(tm tm_ptr, int addday) {
  tm t = tm_ptr;
  mktime(&t);  // normalises the fields
  const int64_t mday = int64_t{t.tm_mday} + addday;
  if (mday > INT32_MAX || mday < INT32_MIN) return t;
  t.tm_mday = static_cast<int>(mday);
  t.tm_isdst = -1;
  mktime(&t);
  return t;
}

tm getIncMonth(tm tm_ptr, int addMonth) {
  if (addMonth == 0) return tm_ptr;
  const int sign = addMonth > 0 ? 1 : -1;
  const int64_t count = addMonth > 0 ? int64_t{addMonth} : -int64_t{addMonth};
  const int day = tm_ptr.tm_mday;
  int month = tm_ptr.tm_mon + 1;

  // Day by day to the first (forward) or last (back) day of the target month.
  // A month change comes at least every 31 steps; the bound only guards
  // records that mktime cannot represent.
  tm t = tm_ptr;
  int64_t changes = 0;
  for (int64_t steps = 0; steps <= 32 * (count + 1); ++steps) {
    t = getIncCalendarDay(t, sign);
    const int m = t.tm_mon + 1;
    if (m != month) {
      if (++changes >= count) break;
      month = m;
    }
  }
  const int target = t.tm_mon + 1;

  if (sign > 0) {
    for (int steps = 0; steps <= 32; ++steps) {
      if (t.tm_mday == day) break;
      if (t.tm_mon + 1 == target) {
        t = getIncCalendarDay(t, 1);
      } else {
        t = getIncCalendarDay(t, -1);
        break;
      }
    }
  } else {
    // The last day L of the target month: clamp to it, or walk back to the
    // day. A day below 1 (a record not normalised) stops on the 1st.
    for (int steps = 0; t.tm_mday > day && t.tm_mday > 1 && steps < 31; ++steps)
      t = getIncCalendarDay(t, -1);
  }
  return t;
}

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
