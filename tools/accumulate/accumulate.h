#pragma once
// lgt_accumulate: turns raw strike day files into the accumulated
// distribution files the daily, monthly and yearly pictures read.
//
// Each strike of a day file is projected onto the density grid and counted in
// the cell that truncation toward zero gives, over the whole 1440 x 1440 grid.
// A day file is one grid; a month file is the sum of the day files of that
// month; a year file is the sum of the month files of that year. Days in the
// requested range are counted from their raw files; the other days of a month
// (and months of a year) that the range touches are taken from the grid files
// already on disk, so running one day at a time keeps months and years whole.
//
// Files: gzip-compressed, 1440 rows of 1440 little-endian signed 32-bit
// counts, row 0 at the southern edge; written to a temporary file in the same
// folder and renamed into place.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace accumulate {

inline constexpr int kCells = 1440;
inline constexpr size_t kGridBytes = sizeof(int32_t) * kCells * kCells;

// One distribution grid, addressed [y][x], y = 0 the southern row.
struct Grid {
  std::vector<int32_t> cells = std::vector<int32_t>(static_cast<size_t>(kCells) * kCells, 0);
  int32_t* row(int y) { return cells.data() + static_cast<size_t>(y) * kCells; }
  const int32_t* row(int y) const { return cells.data() + static_cast<size_t>(y) * kCells; }
  int32_t at(int x, int y) const { return row(y)[x]; }
  void clear();
  void add(const Grid& other);  // saturating
};

// The file name patterns of one network (strftime patterns relative to the
// data root).
struct Network {
  char letter;  // "M" or "P", the query's network text
  const char* raw;
  const char* day;
  const char* month;
  const char* year;
};
// nullptr for a letter other than 'M' and 'P'.
const Network* find_network(char letter);

using Date = std::chrono::year_month_day;

// root + pattern expanded for the date.
std::string expand(const std::string& root, const char* pattern, Date date);

// Counts one strike into its grid cell; false when it lies outside the grid.
bool count_strike(float lat, float lon, Grid* grid);

struct DayCount {
  bool found = false;   // the raw file opened
  int64_t lines = 0;    // strike lines read
  int64_t counted = 0;  // strikes inside the grid
};
// Counts every strike line of a raw day file into the grid.
DayCount count_day_file(const std::string& path, Grid* grid);

// Adds a grid file into the grid; false when it does not open. Rows the file
// does not hold add nothing.
bool add_grid_file(const std::string& path, Grid* grid);
// Writes the grid atomically, creating the folders on the way.
bool write_grid_file(const std::string& path, const Grid& grid, std::string* error);

struct Options {
  std::string root;
  std::vector<char> networks;  // 'M', 'P'
  Date from{}, to{};
};
// Parses the command line; on failure *error says why.
bool parse_args(int argc, const char* const* argv, Options* opt, std::string* error);
extern const char kUsage[];

// Runs the accumulation. Report lines go to `report`; `progress`, when not
// null, receives a one-line progress display (carriage returns). Returns the
// process exit status: 0, or 1 when a file could not be written.
int run(const Options& opt, FILE* report, FILE* progress);

}  // namespace accumulate
