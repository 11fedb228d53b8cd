#pragma once
// Owning handle of a gd picture, and a fast rectangle fill.
#include <gd.h>

#include <cstring>
#include <memory>

struct GdImageDeleter {
  void operator()(gdImagePtr im) const { gdImageDestroy(im); }
};
using GdImage = std::unique_ptr<gdImage, GdImageDeleter>;

// gdImageFilledRectangle with inclusive corners. For an ordinary colour of a
// palette picture inside the clipping rectangle it writes whole rows at once,
// which gives the same pixels as gd's pixel-by-pixel fill; anything else is
// left to gd.
inline void fill_rectangle(gdImagePtr im, int x1, int y1, int x2, int y2, int color) {
  if (im->trueColor || color < 0 || color >= gdMaxColors || x1 > x2 || y1 > y2 ||
      x1 < im->cx1 || y1 < im->cy1 || x2 > im->cx2 || y2 > im->cy2) {
    gdImageFilledRectangle(im, x1, y1, x2, y2, color);
    return;
  }
  for (int y = y1; y <= y2; ++y)
    std::memset(im->pixels[y] + x1, color, static_cast<size_t>(x2 - x1) + 1);
}
