#pragma once
// Range-safe conversions of floating values to integers. A value that comes
// from outside (query, data files) may be huge or not finite; converting it
// with a plain cast would be undefined.
#include <cmath>
#include <cstdint>
#include <limits>

// Truncation toward zero, saturated at the signed 32-bit limits; NaN gives 0.
inline int32_t trunc_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Pixel position rule: add 0.5, then truncate toward zero.
inline int32_t round_half_up(double v) { return trunc_i32(v + 0.5); }

// Saturating 32-bit addition, for sums of grid cells.
inline int32_t add_sat_i32(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
  return r;
}

// Clamp to the signed 16-bit range.
inline int16_t clamp_i16(int32_t v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}
