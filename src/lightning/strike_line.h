#pragma once
// The lines of a raw strike day file: seventeen fields in the layout of
// kStrikeLineFormat, a line read as fgets reads it (pieces of at most 1023
// characters, lightning/piece_reader.h). A line counts as a strike when all
// 17 fields convert, exactly as sscanf with that format converts them.
// The hand-written parser of the usual layout, inlined into the readers'
// loops, is in strike_line_parse.h.
#include <cstdint>

// The 17 fields of one day-file line, in the order of the line.
struct StrikeLine {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  float sec = 0, lat = 0, lon = 0, impact = 0;
  int f10 = 0;
  float f11 = 0, f12 = 0, f13 = 0;
  int f14 = 0;
  float f15 = 0;
  int sensor = 0;
  char type = 0;
};

// The scanf format of a day-file line.
inline constexpr const char kStrikeLineFormat[] =
    "%d/%d/%d %d:%d:%f %f %f %f %d %f %f %f %d %f %d %c ";

// Scans [begin, end) (text up to a NUL, as a C string ends) and returns the
// number of fields converted, exactly as sscanf with kStrikeLineFormat
// would. Fields not converted keep their values.
int scan_strike_line(const char* begin, const char* end, StrikeLine* out);
// The hand-written parser alone: true and all 17 fields when the line has
// the usual layout; false (and `out` unspecified) for anything else.
bool parse_strike_line(const char* begin, const char* end, StrikeLine* out);
// Writes the minute text "%d%02d%02d%02d%02d" of (year + 2000, month, day,
// hour, minute) into `text`; false, with `text` empty, when that would not
// be twelve decimal digits.
bool strike_minute_text(const StrikeLine& line, char text[13]);
