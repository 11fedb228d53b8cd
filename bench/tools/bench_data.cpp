// Writes the data tree of the whole-request benchmarks under the given root:
// the raw day file of 2012-07-15 of both networks with 50,000 strikes
// between 13:30 and 14:30 (the 60-minute window ending at 14:30), and a
// full-size terrain file for the land-only and sea-only requests, the year
// grids of network M for 2002 to 2012 for an eleven-year sum, and 40 whole
// days of network M (2012-06-01 to 2012-07-10, 25,000 strikes each) for
// windows of many days.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_data.h"
#include "lightning/grid_file.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace {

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
  bool ok = write(root / "DATA/INPUT/LGT/2012/LGT_QNV_20120715.asc", day);
  ok = write(root / "DATA/INPUT/LGT/2012/LGT_VUZ_20120715.txt", day) && ok;
  // A whole stormy day: 240,000 strikes from 00:00 to 23:59, about 10,000
  // of them in a 60-minute window.
  ok = write(root / "DATA/INPUT/LGT/2012/LGT_QNV_20120716.asc",
             bench::strike_day(240000, 0, 1440, 716, "07/16/12")) && ok;
  ok = write(root / (paths::without_root(paths::kTerrainDir) + 1) / paths::kTerrainFileName, bench::terrain_heights()) && ok;
  for (int year = 2002; year <= 2012; ++year) {
    const fs::path grid = root / "DATA/OUTPUT/BIN/DSTR" / std::to_string(year) /
                          ("LGT_QNV_" + std::to_string(year) + ".bin.gz");
    ok = (fs::exists(grid) || write_year_grid(grid, static_cast<unsigned>(year))) && ok;
  }
  for (int k = 0; k < 40; ++k) {
    const int month = k < 30 ? 6 : 7, mday = k < 30 ? k + 1 : k - 29;
    char name[64], text[16];
    std::snprintf(name, sizeof name, "DATA/INPUT/LGT/2012/LGT_QNV_2012%02d%02d.asc", month, mday);
    std::snprintf(text, sizeof text, "%02d/%02d/12", month, mday);
    const fs::path file = root / name;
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
