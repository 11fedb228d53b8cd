/*
 * Fills the same rectangle in two equal 7 by 5 palette images, once with gd and once with
 * fill_rectangle, and compares the colour index of each pixel.
 */
#include <gtest/gtest.h>

#include "util/gd_image.h"

namespace {

// The row fill gives exactly gd's pixels, also where it hands over to gd.
TEST(FillRectangle, SameAsGd) {
  // Corners are inclusive, so {3, 3, 3, 3} is one pixel; other cases reach past the edges or give
  // x1 greater than x2.
  struct Case {
    int x1, y1, x2, y2;
  } cases[] = {{0, 0, 6, 4}, {2, 1, 4, 3}, {3, 3, 3, 3}, {-2, -1, 9, 8}, {5, 1, 2, 3}, {0, 4, 6, 4}};
  for (const auto& c : cases) {
    GdImage a(gdImageCreate(7, 5)), b(gdImageCreate(7, 5));
    for (gdImagePtr im : {a.get(), b.get()}) {
      gdImageColorAllocate(im, 0, 0, 0);
      gdImageColorAllocate(im, 9, 9, 9);
    }
    gdImageFilledRectangle(a.get(), c.x1, c.y1, c.x2, c.y2, 1);
    fill_rectangle(b.get(), c.x1, c.y1, c.x2, c.y2, 1);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        EXPECT_EQ(gdImageGetPixel(a.get(), x, y), gdImageGetPixel(b.get(), x, y))
            << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2 << " at " << x << "," << y;
  }
}

}  // namespace
