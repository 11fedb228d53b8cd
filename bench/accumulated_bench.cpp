// Stage benchmark of the accumulated reader: one dense daily grid file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/grid_file.h"
#include "lightning/nrutil.h"

namespace {

// A daily file whose cells all hold small counts, as over a stormy day.
struct DenseDay {
  std::filesystem::path dir;
  std::string pattern;
  DenseDay() {
    char tmpl[] = "/tmp/lgt_bench_acc_XXXXXX";
    // mkdtemp overwrites the X's in place, so the template has to be a writable array; each run
    // gets a directory of its own.
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "201207");
    std::mt19937 rng(15);
    std::vector<int32_t> cells(static_cast<size_t>(kGridSize) * kGridSize);
    // The fixed seed gives the same cells, 0 to 39, on every run, so timings stay comparable.
    for (int32_t& c : cells) c = static_cast<int32_t>(rng() % 40);
    std::string error;
    if (!write_grid_file((dir / "201207/LGT_QNV_20120715.bin.gz").string(), cells.data(), &error)) std::abort();
    // The date fields are left for the reader to fill in: 2012-07-15 gives
    // 201207/LGT_QNV_20120715.bin.gz, the file just written.
    pattern = (dir / "%Y%m/LGT_QNV_%Y%m%d.bin.gz").string();
  }
  ~DenseDay() { std::filesystem::remove_all(dir); }
};

void BM_AccumulatedDenseDay(benchmark::State& state) {
  const DenseDay day;
  PARAM_INFO var;
  var.YY = 2012, var.MM = 7, var.DD = 15, var.HH = 14, var.min = 30;
  var.intv = 0;
  var.tmode = 'D';
  // Both bounds are inclusive, so this is kGridSize + 1 rows and columns; the free call must
  // repeat the same bounds.
  int** grid = imatrix(0, kGridSize, 0, kGridSize);
  for (auto _ : state) {
    if (lgt_data_read(var, grid, day.pattern.c_str()) != 1) state.SkipWithError("file not read");
    benchmark::DoNotOptimize(grid[440][350]);
  }
  free_imatrix(grid, 0, kGridSize, 0, kGridSize);
}
BENCHMARK(BM_AccumulatedDenseDay)->Unit(benchmark::kMillisecond);

}  // namespace
