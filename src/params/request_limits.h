#pragma once
// What one request may ask for. The fixed buffers of the parser and the
// size of the density grid bound the query; the caps on the interval keep
// every accepted request within a few seconds and well below 256 MB (the
// budget table in docs/performance.md has the measured costs).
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

// Longest real-time window in minutes (six times the interval with flag T):
// fourteen days. Each day of strikes at the demo's density costs about 15 ms
// and 5 MB of strike records.
inline constexpr int64_t kMaxWindowMinutes = 14LL * 24 * 60;
// Earlier periods added to the requested one: at most 101 grid files, each
// about 8 ms to inflate when dense.
inline constexpr int32_t kMaxDays = 100;
inline constexpr int32_t kMaxMonths = 100;
inline constexpr int32_t kMaxYears = 100;

// Reason the interval cannot be served for this period kind, or nullptr.
inline const char* interval_problem(char tmode, char comp_flg, int32_t intv) {
  switch (tmode) {
    case 'R': {
      const int64_t window = static_cast<int64_t>(intv) * (comp_flg == 'T' ? 6 : 1);
      if (window > kMaxWindowMinutes || window < -kMaxWindowMinutes)
        return "real-time window longer than 20160 minutes";
      return nullptr;
    }
    case 'D': return intv > kMaxDays ? "more than 100 earlier days" : nullptr;
    case 'M': return intv > kMaxMonths ? "more than 100 earlier months" : nullptr;
    case 'Y': return intv > kMaxYears ? "more than 100 earlier years" : nullptr;
    default: return nullptr;
  }
}

}  // namespace limits
