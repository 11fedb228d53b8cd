#pragma once
#include <cstddef>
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
// With `cells`, when the strikes come from the kept lines of a long-running
// program that keeps their cells (below), also gives each strike's cell;
// otherwise empties it.
std::vector<LDATA> ReadLightingRaw(const PARAM_INFO& var, const char* LGT_FILE, int* lcount,
                                   std::string* newest = nullptr, std::vector<int32_t>* cells = nullptr);

// A long-running program keeps the strikes of the raw day files it read,
// parsed, between requests, within about `budget_bytes` (the files used
// longest ago go first; 0: nothing kept, as by default). A day file is
// known by its device and inode: one that grew is read on from where its
// kept part ended, one that shrank or was replaced is read again; the
// strikes and the newest minute are the same as a fresh read's. With
// `cell_of`, each kept strike's cell is worked out once, when its line is
// parsed.
using StrikeCellOf = int32_t (*)(const LDATA&);
void keep_raw_strikes_between_requests(size_t budget_bytes, StrikeCellOf cell_of = nullptr);
