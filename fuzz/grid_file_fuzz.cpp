// Fuzz target: a gzip grid file (the whole input), decoded by the grid
// reader and added into the density grid by the accumulated reader. Checks:
// a complete file delivered every cell; any other delivered fewer or was
// refused with a reason.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/grid_file.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<int32_t> cells(kGridFileCells);
  static DensityGrid grid;
  const std::string path = fuzz::scratch("LGT_QNV_grid.bin.gz");
  fuzz::write_file(path, data, size);

  const GridFileRead r = read_grid_file(path.c_str(), cells.data());
  fuzz::require(r.cells <= kGridFileCells, "grid file: more cells than a grid");
  switch (r.status) {
    case GridFileStatus::kComplete:
    case GridFileStatus::kOversized:
      fuzz::require(r.cells == kGridFileCells, "grid file: a full grid without every cell");
      break;
    case GridFileStatus::kShort:
      fuzz::require(r.cells < kGridFileCells && !r.reason.empty(), "grid file: cut short without a reason");
      break;
    case GridFileStatus::kCorrupt:
      fuzz::require(!r.reason.empty(), "grid file: damaged without a reason");
      break;
    case GridFileStatus::kMissing:
    case GridFileStatus::kUnreadable:
      fuzz::require(false, "grid file: the file written just now is missing or unreadable");
      break;
  }
  // The picture's reader over the same file, its cells added into the
  // density grid with saturation.
  PARAM_INFO var = fuzz::view(0);
  var.tmode = 'D';
  var.intv = 0;
  lgt_data_read(var, grid.rows(), path.c_str());
  return 0;
}
