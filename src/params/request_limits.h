#pragma once
// What one request may ask for. The fixed buffers of the parser and the
// size of the density grid bound the query; the caps on the interval keep a
// public endpoint from reading files for minutes on one query.
#include <cstdint>

#include "params/view_geometry.h"

namespace limits {

inline constexpr int kMinSlots = 12;
inline constexpr int kMaxSlots = 33;
inline constexpr int kMaxSlotLen = 119;
inline constexpr int kMaxDisp = kGridAlloc;  // the density grid's cells a side
// Years of the request's date-time: the sequence-number calendar matches the
// civil calendar up to 2099, and counts from 1900.
inline constexpr int32_t kMinYear = 1900;
inline constexpr int32_t kMaxYear = 2099;

// Longest real-time window in minutes: the raw reader reads the end day and
// at most 99 days before it, so a longer window could not reach its start day.
inline constexpr int64_t kMaxWindowMinutes = 99LL * 24 * 60;
inline constexpr int32_t kMaxDays = 3660;   // about ten years of daily files
inline constexpr int32_t kMaxMonths = 1200; // one hundred years of monthly files
inline constexpr int32_t kMaxYears = 100;

// Reason the interval cannot be served for this period kind, or nullptr.
inline const char* interval_problem(char tmode, char comp_flg, int32_t intv) {
  switch (tmode) {
    case 'R': {
      const int64_t window = static_cast<int64_t>(intv) * (comp_flg == 'T' ? 6 : 1);
      if (window > kMaxWindowMinutes || window < -kMaxWindowMinutes)
        return "real-time window longer than 142560 minutes";
      return nullptr;
    }
    case 'D': return intv > kMaxDays ? "more than 3660 earlier days" : nullptr;
    case 'M': return intv > kMaxMonths ? "more than 1200 earlier months" : nullptr;
    case 'Y': return intv > kMaxYears ? "more than 100 earlier years" : nullptr;
    default: return nullptr;
  }
}

}  // namespace limits
