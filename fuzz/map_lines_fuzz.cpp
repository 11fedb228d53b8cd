// Fuzz target: the binary map line file, drawn in one of the fixed views
// (the first byte chooses it; the rest is the file).
#include <cstdint>
#include <string>

#include "overlay/map_lines.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::split_head(data, size);
  const std::string path = fuzz::scratch("map_lines.bln");
  fuzz::write_file(path, in.data, in.size);
  const PARAM_INFO var = fuzz::view(in.head);
  int color[40];
  GdImage im = fuzz::picture(var, color);
  map_disp(var, path.c_str(), im.get(), color);
  return 0;
}
