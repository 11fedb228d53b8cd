// Stage benchmarks of the activity program: the cells in view of a picture,
// and the nearest activity from a point over a sparse and a dense grid.
#include <benchmark/benchmark.h>

#include <random>

#include "lightning/density_grid.h"
#include "request/parameter.h"
#include "stats/nearest.h"
#include "stats/view_cells.h"

namespace {

PARAM_INFO zoomed_view() {
  RequestError err;
  return param_setting_from("N&M&R&201207151430&60&N&150&80&600&640&600&640&26&300-320&10040-9980",
                            &err);
}

void BM_StatViewCells(benchmark::State& state) {
  const PARAM_INFO var = zoomed_view();
  DensityGrid grid;
  for (auto _ : state) {
    const ViewCells view(var);
    benchmark::DoNotOptimize(view.sum(grid.rows()));
  }
}
BENCHMARK(BM_StatViewCells)->Unit(benchmark::kMillisecond);

// A few hundred active cells far from the point: the whole grid is scanned
// on the plane, a handful measured on the sphere.
void BM_StatNearestSparse(benchmark::State& state) {
  DensityGrid grid;
  std::mt19937 rng(5);
  for (int k = 0; k < 300; ++k)
    grid.rows()[1000 + static_cast<int>(rng() % 400)][1000 + static_cast<int>(rng() % 400)] = 1;
  for (auto _ : state)
    benchmark::DoNotOptimize(nearest_activity(grid.rows(), kGridAlloc, kGridAlloc, {30.5, 119.5}));
}
BENCHMARK(BM_StatNearestSparse)->Unit(benchmark::kMillisecond);

// Every cell of the grid's northern half active and the point at the
// southern edge: the worst band of cells measured on the sphere.
void BM_StatNearestDenseFar(benchmark::State& state) {
  DensityGrid grid;
  for (int r = kGridSize / 2; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) grid.rows()[r][c] = 1;
  for (auto _ : state)
    benchmark::DoNotOptimize(nearest_activity(grid.rows(), kGridAlloc, kGridAlloc, {28.0, 126.0}));
}
BENCHMARK(BM_StatNearestDenseFar)->Unit(benchmark::kMillisecond);

}  // namespace
