// Fuzz target: a gzip grid file (the whole input), decoded by the grid
// reader and added into the density grid by the accumulated reader. Checks:
// a complete file delivered every cell; any other comes with a reason and
// no more cells than a grid. Read for its leading cells only (as a picture
// reads), it delivers them all when complete, and otherwise the status and
// cells of the whole read; the cells delivered both ways are the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/grid_file.h"
#include "support.h"

// The rows a default view samples.
constexpr int kShownRows = 641;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<int32_t> cells(kGridFileCells), leading(kGridFileCells);
  static DensityGrid grid;
  const std::string path = fuzz::scratch("LGT_QNV_grid.bin.gz");
  fuzz::write_file(path, data, size);

  const GridFileRead r = read_grid_file(path.c_str(), cells.data());
  const char* wrong = nullptr;
  switch (r.status) {
    case GridFileStatus::kComplete:
    case GridFileStatus::kOversized:
      if (r.cells != kGridFileCells) wrong = "grid file: a full grid without every cell";
      break;
    case GridFileStatus::kShort:  // a whole grid whose trailer is cut too
      if (r.cells > kGridFileCells || r.reason.empty()) wrong = "grid file: cut short without a reason";
      break;
    case GridFileStatus::kCorrupt:
      if (r.cells > kGridFileCells || r.reason.empty()) wrong = "grid file: damaged without a reason";
      break;
    case GridFileStatus::kMissing:
    case GridFileStatus::kUnreadable:
      wrong = "grid file: the file written just now is missing or unreadable";
      break;
  }
  if (wrong)
    std::fprintf(stderr, "grid file: %s, %zu cells, \"%s\"\n", grid_file_status_text(r.status), r.cells,
                 r.reason.c_str());
  fuzz::require(wrong == nullptr, wrong);
  constexpr size_t kShown = size_t{kShownRows} * kGridSize;
  const GridFileRead p = read_grid_file(path.c_str(), leading.data(), kShown);
  if (p.status == GridFileStatus::kComplete) {
    if (p.cells != kShown) wrong = "grid file: leading cells complete without every cell needed";
  } else if (p.status != r.status || p.cells != std::min(r.cells, kShown)) {
    wrong = "grid file: leading cells not complete, but not as the whole read either";
  }
  for (size_t i = 0; !wrong && i < std::min(p.cells, r.cells); ++i)
    if (leading[i] != cells[i]) wrong = "grid file: leading cells other than the whole read's";
  if (wrong)
    std::fprintf(stderr, "grid file, leading cells: %s, %zu cells, \"%s\"; whole: %s, %zu cells\n",
                 grid_file_status_text(p.status), p.cells, p.reason.c_str(), grid_file_status_text(r.status),
                 r.cells);
  fuzz::require(wrong == nullptr, wrong);
  // The picture's reader over the same file, its cells added into the
  // density grid with saturation.
  PARAM_INFO var = fuzz::view(0);
  var.tmode = 'D';
  var.intv = 0;
  lgt_data_read(var, grid.rows(), path.c_str());
  lgt_data_read(var, grid.rows(), path.c_str(), kShownRows);
  return 0;
}
