// Fuzz target: the colour table file and everything that draws with it: the
// palette allocation, the density layer painted by the table's levels, and
// both legend strips. The first byte chooses the view and the period kind;
// the rest is the table.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "lightning/density_grid.h"
#include "overlay/legend.h"
#include "render/color_table.h"
#include "render/echo_disp.h"
#include "support.h"

namespace {

// A density field with every level in every view: counts that grow across
// the grid with a fine ripple on top.
DensityGrid& field() {
  static DensityGrid grid;
  static bool filled = false;
  if (!filled) {
    for (int y = 0; y < kGridSize; ++y)
      for (int x = 0; x < kGridSize; ++x) grid.rows()[y][x] = (x * 7 + y * 3) % 4000 + (x % 5) * 400;
    filled = true;
  }
  return grid;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  fuzz::install_fonts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::split_head(data, size);
  const std::string path = fuzz::scratch("table.col");
  fuzz::write_file(path, in.data, in.size);

  std::string problem;
  const ColorTable table = color_table(path.c_str(), &problem);
  const COLOR_INFO& info = table.info;
  if (info.cnt == 0) {
    fuzz::require(!problem.empty(), "colour table: refused without a reason");
    return 0;
  }
  fuzz::require(info.cnt >= 39 && info.cnt <= 256, "colour table: entry count outside 39 to 256");
  fuzz::require(info.legend_cnt >= 0 && info.legend_cnt <= 32, "colour table: more than 32 levels");

  PARAM_INFO var = fuzz::view(in.head & 0x0F);
  var.tmode = "DMYR"[(in.head >> 4) & 3];
  GdImage im(gdImageCreate(var.nDispX + var.title_width + 1, var.nDispY + 1));
  int color[256] = {};
  color_table_read(im.get(), color, info);
  lgt_echo_disp(var, field().rows(), im.get(), color, info);
  if (in.head & 0x40) level_disp_right_popup(var, im.get(), color, info);
  else level_disp_right2(var, im.get(), color, info);
  return 0;
}
