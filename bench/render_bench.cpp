// Field rendering stages: the density layer of a 600 x 640 picture and the
// terrain raster built from a full-size terrain file.
#include <benchmark/benchmark.h>
#include <gd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench_data.h"
#include "lightning/nrutil.h"
#include "render/echo_disp.h"
#include "render/topo.h"
#include "util/gd_image.h"
#include "util/paths.h"

namespace {

// The whole domain in a 600 x 640 map area, as the base window gives it.
PARAM_INFO whole_view(char flag) {
  PARAM_INFO v;
  v.nOrgX = 0;
  v.nOrgY = 0;
  v.nSizeX = v.nDispX = 600;
  v.nSizeY = v.nDispY = 640;
  v.nXscalef = v.nYscalef = 1.0;
  v.comp_flg = flag;
  v.tmode = 'R';
  return v;
}

// A grid with storm clusters of strike counts, most cells 0.
struct StormGrid {
  StormGrid() : d(imatrix(0, 1440, 0, 1440)) {
    for (int r = 0; r <= 1440; ++r) std::memset(d[r], 0, 1441 * sizeof(int));
    std::mt19937 rng(3);
    std::normal_distribution<double> spread(0.0, 12.0);
    for (int s = 0; s < 12; ++s) {
      const double cx = 150 + (s * 53) % 600, cy = 40 + (s * 97) % 600;
      for (int k = 0; k < 4000; ++k) {
        const int x = static_cast<int>(cx + spread(rng)), y = static_cast<int>(cy + spread(rng));
        if (x >= 0 && x < 1440 && y >= 0 && y < 1440) ++d[y][x];
      }
    }
  }
  ~StormGrid() { free_imatrix(d, 0, 1440, 0, 1440); }
  int** d;
};

// The benchmark terrain file in a directory of its own, removed at exit.
struct TerrainFile {
  TerrainFile() {
    char name[] = "/tmp/lgt_bench_dem_XXXXXX";
    dir = mkdtemp(name);
    const std::string heights = bench::terrain_heights();
    FILE* f = std::fopen(paths::in_folder(dir, paths::kTerrainFileName).c_str(), "wb");
    std::fwrite(heights.data(), 1, heights.size(), f);
    std::fclose(f);
  }
  ~TerrainFile() {
    std::remove(paths::in_folder(dir, paths::kTerrainFileName).c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
};

const TerrainFile& terrain() {
  static const TerrainFile t;
  return t;
}

void BM_DensityLayer(benchmark::State& state) {
  const StormGrid g;
  GdImage im(gdImageCreate(646, 641));
  int color[256] = {};
  for (int k = 0; k < 40; ++k) color[k] = gdImageColorAllocate(im.get(), k, k, k);
  COLOR_INFO info;
  info.legend_cnt = 9;
  const PARAM_INFO var = whole_view('N');
  for (auto _ : state) {
    lgt_echo_disp(var, g.d, im.get(), color, info);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DensityLayer)->Unit(benchmark::kMillisecond);

// The projected 1440 x 1440 raster of the whole file.
void BM_TerrainRaster(benchmark::State& state) {
  const std::string dir = terrain().dir;
  for (auto _ : state) benchmark::DoNotOptimize(topo_high_data(dir.c_str()));
}
BENCHMARK(BM_TerrainRaster)->Unit(benchmark::kMillisecond);

// The per-pixel terrain of a masked 600 x 640 picture of the whole domain.
void BM_TerrainPicture(benchmark::State& state) {
  const std::string dir = terrain().dir;
  const PARAM_INFO var = whole_view('L');
  for (auto _ : state) benchmark::DoNotOptimize(get_topo_data(var, dir.c_str()));
}
BENCHMARK(BM_TerrainPicture)->Unit(benchmark::kMillisecond);

}  // namespace
