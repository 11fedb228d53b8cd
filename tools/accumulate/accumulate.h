#pragma once
// lgt_accumulate: turns raw strike day files into the accumulated
// distribution files the daily, monthly and yearly pictures read.
//
// Each strike of a day file is projected onto the density grid and counted in
// the cell that truncation toward zero gives, over the whole 1440 x 1440 grid
// (count_strikes, the counting of the real-time pictures). A day file is one
// grid; a month file is the sum of the day files of that month; a year file
// is the sum of the month files of that year. Days in the requested range are
// counted from their raw files; the other days of a month (and months of a
// year) that the range touches are taken from the grid files already on
// disk, so running one day at a time keeps months and years whole. A month
// of the range without any day grid keeps the month grid it has.
//
// Files: gzip-compressed, 1440 rows of 1440 little-endian signed 32-bit
// counts, row 0 at the southern edge (lightning/grid_file.h). Each is written
// by write_grid_file there: to a temporary file ".NAME.XXXXXX" in the same
// folder, flushed and synced, renamed into place, and the folder synced: a
// reader sees the old file or the new one, whole, even after a crash.
// Folders are made 0755 and files 0644 whatever the umask, so the web
// server's user can read them.
//
// Integrity: a grid read back (a day into its month, a month into its year)
// must be complete (full size, gzip checksums valid); a missing one adds
// nothing. A damaged or unreadable grid, an unreadable raw file or a failed
// write leaves the month and year grids that would include it as they were,
// and the run ends with kExitFault. Messages name the file and the reason.
//
// Runs: --recent brings yesterday and today (dates in the data's time zone:
// --tz, else TZ) up to date, so the first run after midnight completes the
// day before; --from/--to recount a range, after an outage for instance. A
// run holds an exclusive flock(2) on the grid folder (DATA/OUTPUT/BIN/DSTR)
// for its whole length; a second run exits with kExitLockBusy, or waits with
// --wait. Under the lock, the temporary files that a killed run left are
// removed first. No run lasts longer than --time-limit seconds, waiting for
// the lock included: past it the process ends with kExitFault, the lock goes
// with it, and what it had not yet renamed into place is left as it was.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "lightning/data_source.h"
#include "lightning/grid_file.h"

namespace accumulate {

inline constexpr int kCells = kGridSize;
inline constexpr size_t kGridBytes = kGridFileBytes;

// Exit statuses of a run.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFault = 1,     // a grid or raw file could not be read, or a grid not written
  kExitUsage = 2,     // bad command line, --root no folder, --tz no zone
  kExitDeadFeed = 3,  // --recent: today's raw file of a network missing or too old
  kExitLockBusy = 4,  // another run holds the lock
};

// Seconds a run may take by default: a catch-up of a year of busy days
// takes a few minutes, the schedule's run of two days a second or two.
inline constexpr int kDefaultTimeLimit = 900;

// One distribution grid, addressed [y][x], y = 0 the southern row; the cells
// in file order (row by row, native byte order).
struct Grid {
  std::vector<int32_t> cells = std::vector<int32_t>(kGridFileCells, 0);
  int32_t* row(int y) { return cells.data() + static_cast<size_t>(y) * kCells; }
  const int32_t* row(int y) const { return cells.data() + static_cast<size_t>(y) * kCells; }
  int32_t at(int x, int y) const { return row(y)[x]; }
  // The row starts, for the library's grid functions.
  std::vector<int*> rows();
  void clear();
  void add(const Grid& other);  // saturating
};

using Date = std::chrono::year_month_day;

// The file of a data-source pattern (lightning/data_source.h) for the date,
// under `root` in place of the compiled-in data root.
std::string expand(const std::string& root, const char* pattern, Date date);

// Counts one strike into its grid cell; false when it lies outside the grid.
bool count_strike(float lat, float lon, Grid* grid);

struct DayCount {
  bool found = false;   // the raw file opened
  std::string error;    // why a raw file that exists cannot be read (a FIFO or
                        // folder in its place included); empty: none
  int64_t lines = 0;    // strike lines read
  int64_t counted = 0;  // strikes inside the grid
};
// Counts every strike line of a raw day file into the grid.
DayCount count_day_file(const std::string& path, Grid* grid);

// A temporary name of write_grid_file (lightning/grid_file.h): "." + a grid
// file name + ".XXXXXX".
bool is_temp_name(const std::string& name);

struct Options {
  std::string root;            // "" for "/": paths are then the absolute ones
  std::vector<char> networks;  // 'M', 'P'
  Date from{}, to{};           // --from/--to (--recent: the run takes its own)
  bool recent = false;         // yesterday and today, dates in `zone`
  std::string zone;            // --tz; empty: the process's TZ
  int feed_age = 60;           // minutes; 0: no dead-feed check
  bool wait = false;           // wait for the lock instead of exiting
  int time_limit = kDefaultTimeLimit;  // seconds the whole run may take
  bool verbose = false;        // a summary on standard output
  bool help = false, version = false;
  std::time_t now = 0;         // the run's time; 0: the clock's
};
// Parses the command line; on failure *error says why.
bool parse_args(int argc, const char* const* argv, Options* opt, std::string* error);
extern const char kUsage[];
extern const char kHelp[];

// Runs the accumulation. Report lines go to `report` (none when null);
// `progress`, when not null, receives a one-line progress display (carriage
// returns); errors go to `errors`. Returns an ExitStatus.
int run(const Options& opt, FILE* report, FILE* progress, FILE* errors = stderr);

// The whole command: arguments, --help, --version, then run(); the summary
// (--verbose) and help go to `out`, errors to `err`. Returns the exit status.
int run_command(int argc, const char* const* argv, FILE* out, FILE* err);

}  // namespace accumulate
