#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lightning/strike_line.h"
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
