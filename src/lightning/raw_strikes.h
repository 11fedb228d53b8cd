#pragma once
#include <cstdint>
#include <vector>

#include "request/param_info.h"

// One lightning strike of a raw day file.
struct LDATA {
  char datetime[13];  // minute, "YYYYMMDDhhmm"
  float lat;
  float lon;
  float impact;
  char type;
  int32_t sensor;
};

// Reads the strikes of the request's window from the day files named by the
// strftime pattern `LGT_FILE`; sets *lcount to their number.
std::vector<LDATA> ReadLightingRaw(const PARAM_INFO& var, const char* LGT_FILE, int* lcount);
