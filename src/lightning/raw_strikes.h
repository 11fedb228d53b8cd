#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "params/param_info.h"

// One lightning strike of a raw day file.
struct LDATA {
  char datetime[13];  // minute, "YYYYMMDDhhmm"
  float lat;
  float lon;
  float impact;
  char type;
  int32_t sensor;
};

// Reads the strikes of the request's window (raw_strike_window) from the
// day files named by the strftime pattern `LGT_FILE`; sets *lcount to their
// number. With `newest`, also gives the newest minute text ("YYYYMMDDhhmm")
// of all the lines read that convert all 17 fields and have a twelve-digit
// minute text, inside the window or not (how fresh the files are), or ""
// when there is none.
std::vector<LDATA> ReadLightingRaw(const PARAM_INFO& var, const char* LGT_FILE, int* lcount,
                                   std::string* newest = nullptr);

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
