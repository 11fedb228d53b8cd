#pragma once
// What the fuzz targets share: a scratch folder of the process's own for the
// file a reader is handed, views made by the program's query parser, and a
// palette picture to draw on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "params/param_info.h"
#include "util/gd_image.h"

namespace fuzz {

// `name` in this process's scratch folder under the build folder (made on
// first use, removed when the process exits normally).
std::string scratch(const std::string& name);
// Writes `bytes` to `path`, replacing it; aborts when it cannot.
void write_file(const std::string& path, const void* bytes, size_t size);
void write_file(const std::string& path, const std::string& bytes);

// One of a fixed set of views over the 2019-03-31 data (the base view, one
// to five zoom steps, pan, drag, box, zoom-out, popup, one pixel, the
// largest map, far-off windows), chosen by `pick`, as the program's query
// parser makes it, with the legend width the composition sets.
PARAM_INFO view(uint8_t pick);
// A palette picture the size of the view's whole picture, with the 40
// colours of a usable table allocated into color[0..39].
GdImage picture(const PARAM_INFO& var, int* color);

// The text of a usable colour table: 9 levels, the fixed colours.
std::string color_table_text();
// Copies the Debian fonts into the compiled-in font folder, under the names
// the program opens.
void install_fonts();

// Ends the process with a message when a property of the program fails.
void require(bool ok, const char* what);

// The consumed part of a fuzz input: its first byte (0 when empty), and the rest.
struct Input {
  uint8_t head;
  const uint8_t* data;
  size_t size;
};
Input split_head(const uint8_t* data, size_t size);

}  // namespace fuzz
