// Writes the data tree of the whole-request benchmarks under the given root:
// the raw day file of 2012-07-15 of both networks with 50,000 strikes
// between 13:30 and 14:30 (the 60-minute window ending at 14:30), and a
// full-size terrain file for the land-only and sea-only requests, the year
// grids of network M for 2002 to 2012 for an eleven-year sum (copied into
// 101 day grids, 2012-04-06 to 07-15, for a 101-day sum), and 40 whole
// days of network M (2012-06-01 to 2012-07-10, 25,000 strikes each) for
// windows of many days.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_data.h"
#include "lightning/data_source.h"
#include "lightning/grid_file.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace {

// The file of a compiled-in path or pattern for a date, under `root`.
fs::path file_of(const fs::path& root, const char* rooted, int year = 2012, int month = 1, int day = 1) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  char buf[512];
  const size_t n = std::strftime(buf, sizeof buf, paths::without_root(rooted) + 1, &t);
  return root / std::string(buf, n);
}

bool write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  return static_cast<bool>(f);
}

// A year grid: every cell holds a count, larger in a few storm tracks, so
// that inflating it costs what a real yearly file costs.
bool write_year_grid(const fs::path& path, unsigned seed) {
  fs::create_directories(path.parent_path());
  std::vector<int32_t> cells(1440 * 1440);
  uint32_t x = seed * 2654435761u + 1;
  for (int j = 0; j < 1440; ++j)
    for (int i = 0; i < 1440; ++i) {
      x = x * 1664525u + 1013904223u;
      const int track = ((i + 2 * j + static_cast<int>(seed)) / 40) % 7 == 0 ? 400 : 20;
      cells[static_cast<size_t>(j) * 1440 + i] = static_cast<int32_t>((x >> 16) % track);
    }
  std::string error;
  return write_grid_file(path.string(), cells.data(), &error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lgt_bench_data ROOT\n");
    return 2;
  }
  const fs::path root = argv[1];
  const std::string day = bench::strike_day(50000, 13 * 60 + 30, 61);
  bool ok = write(file_of(root, kNetworkM.raw, 2012, 7, 15), day);
  ok = write(file_of(root, kNetworkP.raw, 2012, 7, 15), day) && ok;
  // A whole stormy day: 240,000 strikes from 00:00 to 23:59, about 10,000
  // of them in a 60-minute window.
  ok = write(file_of(root, kNetworkM.raw, 2012, 7, 16),
             bench::strike_day(240000, 0, 1440, 716, "07/16/12")) && ok;
  ok = write(file_of(root, paths::kTerrainDir) / paths::kTerrainFileName, bench::terrain_heights()) && ok;
  for (int year = 2002; year <= 2012; ++year) {
    const fs::path grid = file_of(root, kNetworkM.year, year);
    ok = (fs::exists(grid) || write_year_grid(grid, static_cast<unsigned>(year))) && ok;
  }
  // 101 dense day grids, 2012-04-06 to 07-15: copies of the year grids.
  for (int k = 0; k <= 100; ++k) {
    std::tm t{};
    t.tm_year = 112, t.tm_mon = 6, t.tm_mday = 15 - k, t.tm_hour = 12;
    std::mktime(&t);
    const fs::path grid = file_of(root, kNetworkM.day, 2012, t.tm_mon + 1, t.tm_mday);
    if (fs::exists(grid)) continue;
    std::error_code err;
    fs::create_directories(grid.parent_path(), err);
    ok = fs::copy_file(file_of(root, kNetworkM.year, 2002 + k % 11), grid, err) && ok;
  }
  for (int k = 0; k < 40; ++k) {
    const int month = k < 30 ? 6 : 7, mday = k < 30 ? k + 1 : k - 29;
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/12", month, mday);
    const fs::path file = file_of(root, kNetworkM.raw, 2012, month, mday);
    ok = (fs::exists(file) ||
          write(file, bench::strike_day(25000, 0, 1440, 600u + static_cast<unsigned>(k), text))) &&
         ok;
  }
  if (!ok) {
    std::fprintf(stderr, "lgt_bench_data: cannot write under %s\n", argv[1]);
    return 1;
  }
  return 0;
}
