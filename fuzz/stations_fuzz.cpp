// Fuzz target: the station file of the view's zoom level, its names drawn
// with the station font (the first byte chooses the view; the rest is the
// file).
#include <cstdint>
#include <string>

#include "overlay/stations.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::install_fonts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::split_head(data, size);
  // Zoom depths 1 to 5 read their own file; the others none.
  const PARAM_INFO var = fuzz::view(in.head);
  const std::string prefix = fuzz::scratch("aws_pos_han_");
  const int level = var.nzoomdepth < 1 ? 1 : var.nzoomdepth > 5 ? 5 : var.nzoomdepth;
  fuzz::write_file(prefix + std::to_string(level) + ".txt", in.data, in.size);
  int color[40];
  GdImage im = fuzz::picture(var, color);
  my_aws_disp(var, prefix.c_str(), im.get(), color);
  return 0;
}
