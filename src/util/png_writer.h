#pragma once
// PNG encoding of a picture in memory.
#include <gd.h>

#include <string>

// The PNG file of `im`, deflated for speed, as gd writes it at zlib level 1:
// the same chunks (header, palette, resolution, image data in chunks of
// 8192 bytes, end) and pixels, with no filter on the rows. An ordinary
// palette picture (8-bit indices, every colour opaque and allocated, no
// transparent colour, not interlaced) is deflated by libdeflate, which
// packs it differently, smaller and in about 0.6 of the time gd takes; any
// other picture goes through gd's own writer. Empty when encoding fails.
std::string png_of_picture(gdImagePtr im);
