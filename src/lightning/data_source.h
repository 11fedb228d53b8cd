#pragma once
// Where the lightning of a request comes from. Each network (slot 1: "M"
// or "P") writes raw strike day files; the accumulator sums them into day,
// month and year grids. The network and the period kind choose the file
// pattern, the period kind the reader. Every program and tool names the
// files through this table.
//
// The patterns are strftime patterns under the compiled-in data root; a
// tool working on another tree puts its root in place of LGT_DATA_ROOT
// (paths::without_root).
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "lightning/raw_strikes.h"
#include "params/param_info.h"
#include "params/period_kind.h"
#include "params/view_geometry.h"
#include "util/paths.h"

struct NetworkFiles {
  char letter;        // the query's network text
  const char* raw;    // raw strike day files
  const char* day;    // accumulated grids
  const char* month;
  const char* year;

  // The pattern of a period kind's files; nullptr for a kind without files.
  constexpr const char* pattern(PeriodFiles files) const {
    switch (files) {
      case PeriodFiles::kRawStrikes: return raw;
      case PeriodFiles::kDayGrids: return day;
      case PeriodFiles::kMonthGrids: return month;
      case PeriodFiles::kYearGrids: return year;
      default: return nullptr;
    }
  }
};

inline constexpr NetworkFiles kNetworks[] = {
    {'M', LGT_DATA_ROOT "/DATA/INPUT/LGT/%Y/LGT_QNV_%Y%m%d.asc",
     LGT_DATA_ROOT "/DATA/OUTPUT/BIN/DSTR/%Y%m/LGT_QNV_%Y%m%d.bin.gz",
     LGT_DATA_ROOT "/DATA/OUTPUT/BIN/DSTR/%Y/LGT_QNV_%Y%m.bin.gz",
     LGT_DATA_ROOT "/DATA/OUTPUT/BIN/DSTR/%Y/LGT_QNV_%Y.bin.gz"},
    {'P', LGT_DATA_ROOT "/DATA/INPUT/LGT/%Y/LGT_VUZ_%Y%m%d.txt",
     LGT_DATA_ROOT "/DATA/OUTPUT/BIN/DSTR/%Y%m/LGT_VUZ_%Y%m%d.bin.gz",
     LGT_DATA_ROOT "/DATA/OUTPUT/BIN/DSTR/%Y/LGT_VUZ_%Y%m.bin.gz",
     LGT_DATA_ROOT "/DATA/OUTPUT/BIN/DSTR/%Y/LGT_VUZ_%Y.bin.gz"},
};
inline constexpr const NetworkFiles& kNetworkM = kNetworks[0];
inline constexpr const NetworkFiles& kNetworkP = kNetworks[1];

// The network of a letter, or nullptr.
const NetworkFiles* find_network(char letter);
// The network of the query's network text: exactly one network's letter.
const NetworkFiles* network_of(const char* text);

// The files of a request: its network text is exactly one network's letter
// and its period kind has files; otherwise the request reads nothing.
struct DataSource {
  const PeriodKind* kind = nullptr;
  const char* pattern = nullptr;
  explicit operator bool() const { return pattern != nullptr; }
};
DataSource data_source(const PARAM_INFO& var);

// The periods whose files of `pattern` (one of a network's patterns) are
// present: every path that the pattern's %Y, %m and %d fields give and that
// names a regular file, as the date-times those fields read back, oldest
// first (fields the pattern lacks are 1 for days and months, 0 otherwise).
std::vector<tm> periods_present(const char* pattern);

// The strikes of the request's real-time window in the day files of
// `pattern`, counted into the grid as real_time_data_read counts them, with each
// strike's cell (y * kGridAlloc + x; -1: counted nowhere) in *cells when
// asked and the newest minute as ReadLightingRaw gives it.
std::vector<LDATA> count_window_strikes(const PARAM_INFO& var, const char* pattern, int** grid,
                                        std::vector<int32_t>* cells = nullptr, std::string* newest = nullptr);

// Fills the density grid from the request's files (the picture's reading):
// the strikes of the real-time window, or the sum of the period grids, of
// these only the rows [0, grid_rows) (lgt_data_read).
void read_source(const PARAM_INFO& var, int** grid, int grid_rows = kGridSize);
