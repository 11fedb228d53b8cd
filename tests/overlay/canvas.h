#pragma once
// A picture with the standard test colour table allocated into it, as the
// composition prepares it for the overlays.
#include <gtest/gtest.h>

#include <string>

#include "render/color_table.h"
#include "support/fixture.h"
#include "util/gd_image.h"

namespace overlay_test {

// RGB values of the standard test colour table.
using fixture::kBackgroundRgb;
using fixture::kFrameRgb;
using fixture::kLineRgb;
using fixture::kMarkRgb;
using fixture::kNameRgb;
using fixture::level_rgb;

// A file name under the test temp directory, unique to the running test.
inline std::string temp_path(const std::string& leaf) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return testing::TempDir() + "lgt_" + name + "_" + leaf;
}

struct Canvas {
  GdImage im;
  int color[256] = {};
  ColorTable table;
  COLOR_INFO info;

  // A picture of map area disp_x x disp_y plus the legend strip, filled
  // with the background colour.
  Canvas(int disp_x, int disp_y, int levels = 9) {
    const std::string path = temp_path("colors.col");
    fixture::write_file(path, fixture::color_table_text(levels));
    table = color_table(path.c_str());
    info = table.info;
    im.reset(gdImageCreate(disp_x + 46, disp_y + 1));
    color_table_read(im.get(), color, info);
    gdImageFilledRectangle(im.get(), 0, 0, disp_x + 45, disp_y, color[palette::kBackground]);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int at(int x, int y) const { return fixture::rgb_at(im.get(), x, y); }
};

}  // namespace overlay_test
