// Fuzz target: the accumulator's readers. First byte even: the rest is a raw
// day file, counted by the accumulator's day counting; the grid then holds
// exactly the strikes it counted. Odd: the rest is the day grid of
// 2019-03-30, and a run over 2019-03-31 reads it back into the month. The
// run succeeds exactly when the grid decoder finds that file complete;
// otherwise it names the file, writes no month or year grid, and ends with
// the fault status.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "accumulate/accumulate.h"
#include "lightning/grid_file.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Sum of all cells (its loop is left out of the coverage hooks).
int64_t grid_sum(const accumulate::Grid& g) {
  int64_t s = 0;
  for (const int32_t v : g.cells) s += v;
  return s;
}

void count_day(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratch("LGT_QNV_day.asc");
  fuzz::write_file(path, data, size);
  static accumulate::Grid grid;
  grid.clear();
  const accumulate::DayCount c = accumulate::count_day_file(path, &grid);
  fuzz::require(c.found && c.error.empty(), "accumulator: the day file written just now was not read");
  fuzz::require(c.counted >= 0 && c.counted <= c.lines, "accumulator: more strikes counted than lines read");
  fuzz::require(grid_sum(grid) == c.counted, "accumulator: the grid does not hold the strikes counted");
}

void month_from(const uint8_t* data, size_t size) {
  const NetworkFiles& net = *find_network('M');
  const std::string root = fuzz::scratch("root");
  const year_month_day day30{year{2019}, month{3}, day{30}}, day31{year{2019}, month{3}, day{31}};
  const std::string grid30 = accumulate::expand(root, net.day, day30);
  const std::string month = accumulate::expand(root, net.month, day31);
  const std::string year_grid = accumulate::expand(root, net.year, day31);
  std::error_code ec;
  fs::remove(month, ec);
  fs::remove(year_grid, ec);
  fuzz::write_file(grid30, data, size);
  fuzz::write_file(accumulate::expand(root, net.raw, day31),
                   "03/31/19 11:30:00.123  37.5123 127.0321  -12.3 1 0.5 0.3 1.2 3 0.8 6 G\n");

  static std::vector<int32_t> cells(kGridFileCells);
  const bool complete = read_grid_file(grid30.c_str(), cells.data()).status == GridFileStatus::kComplete;

  const char* argv[] = {"lgt_accumulate", "--root", root.c_str(), "--network", "M",
                        "--from",         "20190331", "--to",   "20190331"};
  accumulate::Options opt;
  std::string error;
  fuzz::require(accumulate::parse_args(9, argv, &opt, &error), "accumulator: arguments refused");
  char* text = nullptr;
  size_t len = 0;
  std::FILE* errors = open_memstream(&text, &len);
  const int status = accumulate::run(opt, nullptr, nullptr, errors);
  std::fclose(errors);
  const std::string said(text, len);
  std::free(text);

  if (complete) {
    fuzz::require(status == accumulate::kExitOk, "accumulator: a complete day grid made the run fail");
    fuzz::require(fs::exists(month), "accumulator: no month grid from complete days");
    return;
  }
  fuzz::require(status == accumulate::kExitFault, "accumulator: a damaged day grid did not end the run with a fault");
  fuzz::require(!fs::exists(month) && !fs::exists(year_grid), "accumulator: a month or year grid written over a damaged day");
  if (said.find(grid30) == std::string::npos) std::fprintf(stderr, "%s: the run said:\n%s", grid30.c_str(), said.c_str());
  fuzz::require(said.find(grid30) != std::string::npos, "accumulator: the fault does not name the damaged file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::split_head(data, size);
  if (in.head % 2 == 0) count_day(in.data, in.size);
  else month_from(in.data, in.size);
  return 0;
}
