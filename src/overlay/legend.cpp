#include "overlay/legend.h"

#include <gdfonts.h>

#include <cstdio>

#include "render/echo_disp.h"
#include "util/numeric.h"

namespace {

constexpr int kStripWidth = kLegendWidth;  // legend strip right of the frame column
constexpr int kBoxWidth = 10;    // boxes span nDispX .. nDispX + 10
constexpr int kLabelOffset = 15;

}  // namespace

std::string level_label(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%3.0f", static_cast<double>(value));
  return text;
}

std::string right2_label(char tmode, int jc, int i) {
  return level_label(threshold_table(tmode)[jc - 2 - i]);
}

int level_disp_right2(const PARAM_INFO& var, gdImagePtr im, const int* color, const COLOR_INFO& color_info) {
  const int x0 = var.nDispX;
  gdImageFilledRectangle(im, x0, 0, x0 + kStripWidth, var.nDispY, color[palette::kBackground]);

  const int jc = level_count(color_info);
  const float dy = static_cast<float>((var.nDispY + 42 - 0) / (jc + 0.5));

  // Highest level at the top; each box is drawn over the row it shares with
  // the one above.
  for (int i = 0; i < jc; ++i) {
    const int y1 = trunc_i32(static_cast<float>(i) * dy);
    const int y2 = trunc_i32(static_cast<float>(i + 1) * dy);
    gdImageFilledRectangle(im, x0, y1, x0 + kBoxWidth, y2, color[jc - 1 - i]);
  }
  gdImageRectangle(im, x0, 0, x0 + kBoxWidth, trunc_i32(static_cast<float>(jc) * dy), color[palette::kMapLine]);

  // Thresholds centred on the boundaries between neighbouring boxes.
  const gdFontPtr font = gdFontGetSmall();
  const float half_h = static_cast<float>(font->h / 2);
  for (int i = 0; i <= jc - 2; ++i) {
    const std::string text = right2_label(var.tmode, jc, i);
    const float top = static_cast<float>(trunc_i32(static_cast<float>(i) * dy));
    const int y = trunc_i32(top + dy - half_h);
    gdImageString(im, font, x0 + kLabelOffset, y,
                  reinterpret_cast<unsigned char*>(const_cast<char*>(text.c_str())), color[palette::kFrame]);
  }
  return 0;
}
