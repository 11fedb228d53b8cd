// Fuzz target: the terrain file. The first byte chooses the view, the
// second how many rows of sea level come before the input's rows (0 to 1275
// in steps of 5), so that the rows can land anywhere in the raster. Checks:
// the per-pixel heights read only where the picture looks equal those
// resampled from the whole projected file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/topo.h"
#include "support.h"
#include "util/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input view_byte = fuzz::split_head(data, size);
  const fuzz::Input in = fuzz::split_head(view_byte.data, view_byte.size);
  const size_t lead = static_cast<size_t>(in.head) * 5 * 1440 * 2;
  std::vector<uint8_t> file(lead + in.size, 0);
  if (in.size) std::memcpy(file.data() + lead, in.data, in.size);
  const std::string dir = fuzz::scratch("DEM");
  fuzz::write_file(paths::in_folder(dir, paths::kTerrainFileName), file.data(), file.size());

  const PARAM_INFO var = fuzz::view(view_byte.head);
  const Raster<short> topo = get_topo_data(var, dir.c_str());
  fuzz::require(topo.rows() == var.nDispY && topo.cols() == var.nDispX, "terrain: raster of another size");
  const Raster<short> high = topo_high_data(dir.c_str());
  const Raster<short> whole = topo_resample(var, high.data());
  for (int r = 0; r < topo.rows(); ++r)
    fuzz::require(std::memcmp(topo[r], whole[r], sizeof(short) * static_cast<size_t>(topo.cols())) == 0,
                  "terrain: the heights read for the picture differ from the whole file's");
  return 0;
}
