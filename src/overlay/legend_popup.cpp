/*
 * Draws the popup picture's legend to the right of the map area: frame, cleared strip, unit,
 * coloured boxes and their values. The level count sets the box height, and boxes and labels
 * derive their rows from that same height, which keeps them aligned.
 */
#include <cstdio>
#include <string>

#include "overlay/fonts.h"
#include "overlay/legend.h"
#include "params/period_kind.h"
#include "render/echo_disp.h"
#include "util/numeric.h"
#include "util/file_fault.h"
#include "util/paths.h"

namespace {

constexpr float kTop = 20.0f;  // first row of the boxes
constexpr int kBoxLeft = 3;
constexpr int kBoxRight = 10;
constexpr int kLabelOffset = 15;

}  // namespace

// The bounds differ: 300 still gets 6 points, while 500 already gets 8.
double popup_font_size(int32_t nDispX) {
  if (nDispX <= 300) return 6.0;
  if (nDispX < 500) return 7.0;
  return 8.0;
}

float popup_scale(char tmode) { return period_kind(tmode).popup_scale; }

std::string popup_label(const COLOR_INFO& color_info, char tmode, int jc, int i) {
  return level_label(color_info.data[jc - 1 - i].dbz * popup_scale(tmode));
}

int level_disp_right_popup(const PARAM_INFO& var, gdImagePtr im, const int* color,
                           const COLOR_INFO& color_info) {
  const double sz = popup_font_size(var.nDispX);
  const std::string font = paths::in_folder(paths::kFontDir, paths::kLegendFontName);
  // Has to come before the first text call, or gd could draw with a face cached from an older font
  // file.
  font_as_now(font);
  const int jc = level_count(color_info);
  const int x0 = var.nDispX;
  const int text_colour = color[palette::kFrame];
  // gd writes the text's corner points here; they are not read.
  int brect[8];

  // The frame first; the strip starts one column right of it.
  gdImageRectangle(im, 0, 0, x0, var.nDispY, color[palette::kFrame]);
  gdImageFilledRectangle(im, x0 + 1, 0, x0 + var.title_width, var.nDispY, color[palette::kBackground]);

  // The extra half level leaves space below the last box: with nDispY 420 and 10 levels, dy is
  // about 38.1 and the boxes end near row 400.
  const float dy = static_cast<float>((var.nDispY - 20) / (jc + 0.5));

  // The unit, hits per square kilometre. Without its font the legend goes
  // out without text; the fault is logged once.
  if (const char* err = gdImageStringFT(im, brect, text_colour, font.c_str(), sz - 3.0, 0.0, x0 + 28, 11, "2"))
    log_file_fault("legend font", font.c_str(), err);
  gdImageStringFT(im, brect, text_colour, font.c_str(), sz, 0.0, x0 + 1, 13, "hits/km");

  for (int i = 0; i < jc; ++i) {
    const int y1 = trunc_i32(kTop + static_cast<float>(i) * dy);
    const int y2 = trunc_i32(kTop + static_cast<float>(i + 1) * dy);
    gdImageFilledRectangle(im, x0 + kBoxLeft, y1, x0 + kBoxRight, y2, color[jc - 1 - i]);
  }
  gdImageRectangle(im, x0 + kBoxLeft, static_cast<int>(kTop), x0 + kBoxRight,
                   trunc_i32(kTop + static_cast<float>(jc) * dy), color[palette::kMapLine]);

  // Starts at 1 because label i belongs to the boundary between boxes i - 1 and i; a single level
  // gets no label.
  for (int i = 1; i <= jc - 1; ++i) {
    const std::string text = popup_label(color_info, var.tmode, jc, i);
    // gd takes y as the text's baseline, so 5 rows down roughly centres the digits on the
    // boundary.
    const int y = trunc_i32(kTop + static_cast<float>(i) * dy + 5.0f);
    gdImageStringFT(im, brect, text_colour, font.c_str(), sz, 0.0, x0 + kLabelOffset, y, text.c_str());
  }
  return 0;
}
