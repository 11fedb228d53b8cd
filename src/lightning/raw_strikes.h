#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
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

// A strike's cell in the density grid, or -1 for none (density_grid's
// strike_cell): raw readers that work it out as each line is parsed take it
// as a function, the grid being a stage above them.
using StrikeCellOf = int32_t (*)(const LDATA&);

// What a reading of the request's window keeps of its strikes.
struct RawWants {
  bool strikes = true;             // the strikes themselves
  bool newest = false;             // the newest minute text (ReadLightingRaw)
  StrikeCellOf cell_of = nullptr;  // each strike's cell, worked out on the thread that parsed it
  // With cell_of, without the strikes: the cells handed here in runs
  // instead of kept, each run from the thread that parsed it, one call at
  // a time, in no particular order (a count needs none), and only when
  // there are strikes.
  std::function<void(const int32_t* cells, size_t n)> count_cells;
};

// The strikes of the request's window: `count` of them, the strikes
// themselves when wanted, cell_of of each of them in the same order when
// given (and not counted through count_cells), and the newest minute text
// when wanted.
struct RawRead {
  size_t count = 0;
  std::vector<LDATA> strikes;
  std::vector<int32_t> cells;
  std::string newest;
};
RawRead read_raw_window(const PARAM_INFO& var, const char* LGT_FILE, const RawWants& wants);

// Reads the strikes of the request's window (raw_strike_window) from the
// day files named by the strftime pattern `LGT_FILE`; sets *lcount to their
// number. With `newest`, also gives the newest minute text ("YYYYMMDDhhmm")
// of all the lines read that convert all 17 fields and have a twelve-digit
// minute text, inside the window or not (how fresh the files are), or ""
// when there is none.
std::vector<LDATA> ReadLightingRaw(const PARAM_INFO& var, const char* LGT_FILE, int* lcount,
                                   std::string* newest = nullptr);

// A long-running program keeps the strikes of the raw day files it read,
// parsed, between requests, within about `budget_bytes` (the files used
// longest ago go first; 0: nothing kept, as by default). A day file is
// known by its device and inode: one that grew is read on from where its
// kept part ended, one that shrank or was replaced is read again; the
// strikes and the newest minute are the same as a fresh read's. With
// `cell_of`, each kept strike's cell is worked out once, when its line is
// parsed, and a reading asking for the same cell_of takes it from there.
void keep_raw_strikes_between_requests(size_t budget_bytes, StrikeCellOf cell_of = nullptr);
