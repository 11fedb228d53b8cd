#pragma once
// The hand-written parser of a strike line, for the loops that read day
// files (the raw reader, scan_strike_line): inline, so that each loop takes
// only the parts it needs (parse_rest's flags).
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lightning/strike_line.h"

namespace strike_parse {

// Accepts exactly the usual layout: integers of at most nine digits, decimals
// without hexadecimal, infinity or NaN forms, single blanks or runs of white
// space between the fields, '/' and ':' with nothing around them. For such a
// line every field is what scanf gives; anything else goes to scanf itself.
// The text is a C string: every scan stops at its NUL, with no bounds test
// per character.

// White space as isspace has it in the C locale: ' ' and '\t' to '\r', one
// table load a character.
constexpr auto kSpace = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = true;
  return t;
}();
inline bool is_space(char c) { return kSpace[static_cast<unsigned char>(c)]; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

[[gnu::always_inline]] inline bool take_int(const char*& p, int* v) {
  const char* q = p;
  bool neg = false;
  if (*q == '+' || *q == '-') {
    neg = *q == '-';
    ++q;
  }
  // The run is measured after it is read: one test per character. Runs
  // longer than nine digits are refused, so the wrapped value is never used.
  const char* digits = q;
  unsigned value = 0;
  while (is_digit(*q)) {
    value = value * 10 + static_cast<unsigned>(*q - '0');
    ++q;
  }
  if (q == digits || q - digits > 9) return false;
  *v = neg ? -static_cast<int>(value) : static_cast<int>(value);
  p = q;
  return true;
}

// Powers of ten that a float holds exactly.
constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr uint64_t kExactMantissa = uint64_t{1} << 24;

template <bool kConvert>
[[gnu::always_inline]] inline bool take_float(const char*& p, float* v) {
  const char* start = p;
  const char* q = p;
  bool neg = false;
  if (*q == '+' || *q == '-') {
    neg = *q == '-';
    ++q;
  }
  // The digits as an integer, used only when there are at most 18 of them
  // (longer runs wrap, unsigned, and go to from_chars); the counts come from
  // the runs' ends, so each character costs one test.
  uint64_t m = 0;
  const char* whole = q;
  while (is_digit(*q)) {
    m = m * 10 + static_cast<unsigned>(*q - '0');
    ++q;
  }
  ptrdiff_t digits = q - whole, frac = 0;
  if (*q == '.') {
    ++q;
    const char* part = q;
    while (is_digit(*q)) {
      m = m * 10 + static_cast<unsigned>(*q - '0');
      ++q;
    }
    frac = q - part;
    digits += frac;
  }
  if (digits == 0) return false;
  int exp10 = 0;
  if (*q == 'e' || *q == 'E') {
    ++q;
    bool eneg = false;
    if (*q == '+' || *q == '-') {
      eneg = *q == '-';
      ++q;
    }
    const char* exp = q;
    while (is_digit(*q)) {
      if (q - exp < 4) exp10 = exp10 * 10 + (*q - '0');
      ++q;
    }
    if (q == exp || q - exp > 4) return false;
    if (eneg) exp10 = -exp10;
  }
  if (q - start > 64) return false;
  if constexpr (kConvert) {
    // Both the mantissa and the power of ten are exact floats, so one IEEE
    // multiplication or division rounds the decimal value correctly, as
    // strtof does (float arithmetic without excess precision); other values
    // go through from_chars.
    const ptrdiff_t net = exp10 - frac;
    if (FLT_EVAL_METHOD == 0 && digits <= 18 && m <= kExactMantissa && net >= -10 && net <= 10) {
      float f = static_cast<float>(m);
      if (net < 0) f /= kPow10[-net];
      else f *= kPow10[net];
      *v = neg ? -f : f;
    } else {
      const char* from = *start == '+' ? start + 1 : start;
      const auto r = std::from_chars(from, q, *v);
      if (r.ec != std::errc() || r.ptr != q) return false;
    }
  }
  p = q;
  return true;
}

[[gnu::always_inline]] inline bool take_char(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// One or more white-space characters.
[[gnu::always_inline]] inline bool take_blank(const char*& p) {
  if (!is_space(*p)) return false;
  do ++p;
  while (is_space(*p));
  return true;
}

// The shape of eight bytes read as a little-endian word, from a pattern:
// 'd' a digit, '?' any byte, anything else itself. A digit byte is 0x30 to
// 0x39: its high nibble is 3, and still 3 once 6 is added (which carries
// out of no byte whose high nibble is 3, so the bytes stay apart).
struct WordShape {
  uint64_t mask = 0, want = 0, six = 0, high = 0, high_want = 0;
  constexpr explicit WordShape(const char (&pattern)[9]) {
    for (int k = 0; k < 8; ++k) {
      const int at = 8 * k;
      if (pattern[k] == 'd') {
        mask |= uint64_t{0xF0} << at, want |= uint64_t{0x30} << at;
        six |= uint64_t{0x06} << at, high |= uint64_t{0xF0} << at, high_want |= uint64_t{0x30} << at;
      } else if (pattern[k] != '?') {
        mask |= uint64_t{0xFF} << at;
        want |= uint64_t{static_cast<unsigned char>(pattern[k])} << at;
      }
    }
  }
  // 1 when the word has the shape, else 0 (to be combined without a branch).
  constexpr unsigned matches(uint64_t w) const {
    return static_cast<unsigned>((w & mask) == want) & static_cast<unsigned>(((w + six) & high) == high_want);
  }
};
inline constexpr WordShape kDateWord("dd/dd/dd");
inline constexpr WordShape kTimeWord(" dd:dd:?");

// Fields 1 to 5 and the ':' before the seconds. The bytes before `end` may
// be read; the text itself ends at its NUL, at `end` or before.
[[gnu::always_inline]] inline bool parse_prefix(const char*& p, const char* end, StrikeLine* l) {
  while (is_space(*p)) ++p;
  // The common form "MM/DD/YY hh:mm:" with two digits in every field.
  if (end - p > 15) {
    if constexpr (std::endian::native == std::endian::little) {
      // Two words, "MM/DD/YY" and " hh:mm:" (and a byte not looked at),
      // every byte tested at once: see WordShape.
      uint64_t a, b;
      std::memcpy(&a, p, sizeof a);
      std::memcpy(&b, p + 8, sizeof b);
      if ((kDateWord.matches(a) & kTimeWord.matches(b)) != 0) {
        // Each byte's low nibble is its digit; a pair's value, ten times
        // the first plus the second, lands in the first byte's place (at
        // most 165: nothing carries between bytes).
        const auto pairs = [](uint64_t w) {
          w &= 0x0F0F0F0F0F0F0F0Fu;
          return w * 10 + (w >> 8);
        };
        const uint64_t da = pairs(a), tb = pairs(b);
        const auto at = [](uint64_t w, int byte) { return static_cast<int>(w >> (8 * byte) & 0xFF); };
        l->month = at(da, 0), l->day = at(da, 3), l->year = at(da, 6);
        l->hour = at(tb, 1), l->minute = at(tb, 4);
        p += 15;
        return true;
      }
    } else {
      const char* c = p;
      // Every test is made (bitwise, no branch per character).
      const auto d = [c](int i) -> unsigned { return is_digit(c[i]); };
      const auto is = [c](int i, char ch) -> unsigned { return c[i] == ch; };
      const bool two = (d(0) & d(1) & is(2, '/') & d(3) & d(4) & is(5, '/') & d(6) & d(7) &
                        is(8, ' ') & d(9) & d(10) & is(11, ':') & d(12) & d(13) & is(14, ':')) != 0;
      if (two) {
        auto v = [&](int i) { return (c[i] - '0') * 10 + (c[i + 1] - '0'); };
        l->month = v(0), l->day = v(3), l->year = v(6), l->hour = v(9), l->minute = v(12);
        p += 15;
        return true;
      }
    }
  }
  return take_int(p, &l->month) && take_char(p, '/') && take_int(p, &l->day) &&
         take_char(p, '/') && take_int(p, &l->year) && take_blank(p) &&
         take_int(p, &l->hour) && take_char(p, ':') && take_int(p, &l->minute) &&
         take_char(p, ':');
}

// Fields 6 to 17. Without kAll the unused decimals are checked, not converted;
// without kUsed neither are latitude, longitude and impact (a line in this
// layout is one that scanf converts whole, whatever its values).
template <bool kAll, bool kUsed = true>
[[gnu::always_inline]] inline bool parse_rest(const char*& p, StrikeLine* l) {
  static_assert(kUsed || !kAll);
  if (!(take_float<kAll>(p, &l->sec) && take_blank(p) &&
        take_float<kUsed>(p, &l->lat) && take_blank(p) &&
        take_float<kUsed>(p, &l->lon) && take_blank(p) &&
        take_float<kUsed>(p, &l->impact) && take_blank(p) &&
        take_int(p, &l->f10) && take_blank(p) &&
        take_float<kAll>(p, &l->f11) && take_blank(p) &&
        take_float<kAll>(p, &l->f12) && take_blank(p) &&
        take_float<kAll>(p, &l->f13) && take_blank(p) &&
        take_int(p, &l->f14) && take_blank(p) &&
        take_float<kAll>(p, &l->f15) && take_blank(p) &&
        take_int(p, &l->sensor) && take_blank(p)))
    return false;
  if (*p == '\0') return false;
  l->type = *p;
  return true;
}

// The layouts of lines seen before, for parse_rest in one go: a day file's
// lines are written by one format, so that most of them differ from an
// earlier one only in their digits. A layout ("shape") is the rest of a line
// (fields 6 to 17, from just after the ':' before the seconds) with every
// digit written as '0': a rest whose bytes up to the type character are
// those bytes, digits for digits, splits into the same fields as the line
// the shape was taken from, so parse_rest takes or refuses it alike and
// only the fields whose values are used are converted, each from the one
// word that holds it. Every byte is tested, 64 at a time (SSE2, which every
// x86-64 has). A shape is taken from a line that parse_rest took whole,
// when its rest has only digits, white space, '.' and '-' before the type
// character, within 64 bytes; the shapes are kept by a hash of the
// positions of the rest's digits and blanks. Other lines, and other
// machines, go through parse_rest alone.
class LineShapes {
 public:
  static constexpr ptrdiff_t kSpan = 64;

  // parse_rest<kAll>(p, l), the same lines taken or refused with the same
  // values of the fields it converts, for the rest at `p` of a line that
  // ends at `end` (its NUL); the bytes before `limit` may be read (at least kSpan of them from `p`
  // for the shape to be tried). `p` ends at the type character.
  template <bool kAll>
  [[gnu::always_inline]] inline bool parse_rest(const char*& p, const char* end, const char* limit,
                                                StrikeLine* l);

 private:
  // A field of the rest as a word: the eight bytes from `off` (relative to
  // the rest, at most 7 before it: the line's first 10 bytes lie before),
  // ending with the field's last byte; the digits before the '.' at
  // `int_mask`, those after it (or all, without '.') at `frac_mask`.
  struct Field {
    uint64_t int_mask = 0, frac_mask = 0;
    int8_t off = 0, start = 0;  // start: the first byte, a sign's
    uint8_t frac = 0, size = 0;  // digits after the '.'; bytes from start
    bool neg = false, fits = false;  // fits: at most eight bytes of digits and '.'
  };
  struct alignas(16) Shape {
    char bytes[kSpan] = {};
    uint64_t care = 0;  // the bytes before the type character
    int type_at = 0;
    bool all = false, used = false;  // whether the fields parse_rest<true>/<false> converts fit
    Field f[11];  // fields 6 to 16
  };
  static constexpr int kSlotBits = 5;
  Shape shapes_[1 << kSlotBits];

  static inline uint64_t digits_of(const char* rest, const Field& f) {
    uint64_t w;
    std::memcpy(&w, rest + f.off, sizeof w);
    // The integer part one byte up, next to the fraction: the digits end
    // the word, other bytes are cleared (leading zeros). Then pairs, fours
    // and eights of digits added up in the word's lanes.
    uint64_t x = (((w & f.int_mask) << 8) | (w & f.frac_mask)) & 0x0F0F0F0F0F0F0F0Fu;
    x = x * 10 + (x >> 8);
    x = (((x & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32))) +
         (((x >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32)))) >> 32;
    return x;
  }
  static inline bool float_of(const char* rest, const Field& f, float* v) {
    const uint64_t m = digits_of(rest, f);
    if (FLT_EVAL_METHOD == 0 && m <= kExactMantissa) {
      // As take_float: an exact mantissa over an exact power of ten.
      const float x = static_cast<float>(m) / kPow10[f.frac];
      *v = f.neg ? -x : x;
      return true;
    }
    const char* to = rest + f.start + f.size;
    const auto r = std::from_chars(rest + f.start, to, *v);
    return r.ec == std::errc() && r.ptr == to;
  }
  static inline int int_of(const char* rest, const Field& f) {
    const int x = static_cast<int>(digits_of(rest, f));
    return f.neg ? -x : x;
  }
  void learn(const char* rest, const char* type, Shape* s);
};

template <bool kAll>
inline bool LineShapes::parse_rest(const char*& p, const char* end, const char* limit, StrikeLine* l) {
#if defined(__SSE2__)
  if (limit - p >= kSpan) {
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9), blank = _mm_set1_epi8(' ');
    __m128i shape[4];
    uint64_t digit = 0, space = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i y = _mm_sub_epi8(x, zero);
      const __m128i d = _mm_cmpeq_epi8(_mm_min_epu8(y, nine), y);
      shape[k] = _mm_sub_epi8(x, _mm_and_si128(d, y));  // digits as '0'
      digit |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(d))) << (16 * k);
      space |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, blank))))
               << (16 * k);
    }
    // The slot: a hash of the line's own bytes' digits and blanks.
    const ptrdiff_t len = end - p;
    const uint64_t own = len >= kSpan ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
    const uint64_t key = ((digit & own) * 0x9E3779B97F4A7C15u) ^ ((space & own) * 0xC2B2AE3D27D4EB4Fu);
    Shape& s = shapes_[key >> (64 - kSlotBits)];
    uint64_t same = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i want = _mm_load_si128(reinterpret_cast<const __m128i*>(s.bytes + 16 * k));
      same |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(shape[k], want))))
              << (16 * k);
    }
    const char type = p[s.type_at];
    if ((kAll ? s.all : s.used) && (~same & s.care) == 0 && type != '\0' && !is_space(type)) {
      const char* rest = p;
      const Field* f = s.f;
      if constexpr (kAll) {
        if (!float_of(rest, f[0], &l->sec) || !float_of(rest, f[5], &l->f11) ||
            !float_of(rest, f[6], &l->f12) || !float_of(rest, f[7], &l->f13) ||
            !float_of(rest, f[9], &l->f15))
          return false;
        l->f10 = int_of(rest, f[4]);
        l->f14 = int_of(rest, f[8]);
      }
      if (!float_of(rest, f[1], &l->lat) || !float_of(rest, f[2], &l->lon) ||
          !float_of(rest, f[3], &l->impact))
        return false;
      l->sensor = int_of(rest, f[10]);
      l->type = type;
      p += s.type_at;
      return true;
    }
    const char* rest = p;
    if (!strike_parse::parse_rest<kAll>(p, l)) return false;
    // A line of the slot's own shape (one whose fields are too long to be
    // taken from a word) would only teach that shape again.
    if (s.care == 0 || (~same & s.care) != 0) learn(rest, p, &s);
    return true;
  }
#else
  (void)end, (void)limit;
#endif
  return strike_parse::parse_rest<kAll>(p, l);
}

inline void LineShapes::learn(const char* rest, const char* type, Shape* s) {
  const ptrdiff_t at = type - rest;
  if (at >= kSpan) return;
  for (ptrdiff_t i = 0; i < at; ++i) {
    const char c = rest[i];
    if (!is_digit(c) && !is_space(c) && c != '.' && c != '-') return;
  }
  Shape n;
  std::memset(n.bytes, 0, sizeof n.bytes);
  for (ptrdiff_t i = 0; i < at; ++i) n.bytes[i] = is_digit(rest[i]) ? '0' : rest[i];
  n.care = (uint64_t{1} << at) - 1;
  n.type_at = static_cast<int>(at);
  // The fields as parse_rest took them: sign, digits, '.', digits, then
  // white space (no exponent: no 'e' was let in).
  const char* q = rest;
  for (Field& f : n.f) {
    while (is_space(*q)) ++q;
    const char* start = q;
    f.neg = *q == '-';
    if (f.neg) ++q;
    const char* digits = q;
    const char* dot = nullptr;
    while (is_digit(*q)) ++q;
    if (*q == '.') {
      dot = q++;
      while (is_digit(*q)) ++q;
    }
    const ptrdiff_t field_end = q - rest;
    f.start = static_cast<int8_t>(start - rest);
    f.size = static_cast<uint8_t>(q - start);
    f.fits = q - digits <= 8;
    if (!f.fits) continue;
    f.off = static_cast<int8_t>(field_end - 8);
    const auto bytes = [&](const char* from, const char* to) {
      uint64_t m = 0;
      for (const char* c = from; c < to; ++c) m |= uint64_t{0xFF} << (8 * (c - rest - f.off));
      return m;
    };
    if (dot) {
      f.int_mask = bytes(digits, dot);
      f.frac_mask = bytes(dot + 1, q);
      f.frac = static_cast<uint8_t>(q - dot - 1);
    } else {
      f.frac_mask = bytes(digits, q);
    }
  }
  n.used = n.f[1].fits && n.f[2].fits && n.f[3].fits && n.f[10].fits;
  n.all = true;
  for (const Field& f : n.f) n.all = n.all && f.fits;
  *s = n;
}

inline int sscanf_line(const char* text, StrikeLine* l) {
  return std::sscanf(text, kStrikeLineFormat, &l->month, &l->day, &l->year, &l->hour, &l->minute,
                     &l->sec, &l->lat, &l->lon, &l->impact, &l->f10, &l->f11, &l->f12, &l->f13,
                     &l->f14, &l->f15, &l->sensor, &l->type);
}

}  // namespace strike_parse
