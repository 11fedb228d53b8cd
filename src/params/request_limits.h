#pragma once
// What one request may ask for. The fixed buffers of the parser and the
// size of the density grid bound the query; the caps on the interval are
// the period table's (params/period_kind.h).
#include <cstdint>

#include "params/period_kind.h"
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

// Reason the interval cannot be served for this period kind, or nullptr.
// The caps are the period table's.
inline const char* interval_problem(char tmode, char comp_flg, int32_t intv) {
  const PeriodKind& kind = period_kind(tmode);
  if (kind.real_time()) {
    const int64_t window = window_minutes(intv, comp_flg);
    return window > kind.cap || window < -kind.cap ? kind.cap_problem : nullptr;
  }
  return intv > kind.cap ? kind.cap_problem : nullptr;
}

}  // namespace limits
