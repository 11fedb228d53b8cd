#pragma once
// Owning handle of a gd picture.
#include <gd.h>
#include <memory>

struct GdImageDeleter {
  void operator()(gdImagePtr im) const { gdImageDestroy(im); }
};
using GdImage = std::unique_ptr<gdImage, GdImageDeleter>;
