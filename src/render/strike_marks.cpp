#include "render/strike_marks.h"

#include <gdfonts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "params/view_geometry.h"
#include "render/color_table.h"
#include "util/calendar.h"
#include "util/gd_image.h"
#include "util/untouched.h"

namespace {

constexpr int kMarkRadius = 1;  // a mark is 3 x 3 pixels

int color_of(gdImagePtr im, int rgb) {
  const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  // Reusing an exact match saves palette entries; when allocation fails because the palette is
  // full, the nearest existing colour serves.
  const int exact = gdImageColorExact(im, r, g, b);
  if (exact >= 0) return exact;
  const int c = gdImageColorAllocate(im, r, g, b);
  return c >= 0 ? c : gdImageColorClosest(im, r, g, b);
}

void put_text(gdImagePtr im, int x, int y, const char* text, int c) {
  gdImageString(im, gdFontGetSmall(), x, y, reinterpret_cast<unsigned char*>(const_cast<char*>(text)), c);
}

// The pixel column of a column of cells' centres, the pixel row of a row's;
// -1 outside the map area or without a scale.
int column_pixel(const PARAM_INFO& var, int col) {
  // Written as a negation so that a NaN scale is refused too.
  if (!(var.nXscalef > 0.0)) return -1;
  const double base = static_cast<double>(int64_t{var.nOrgX} + kMarginX);
  // With nOrgX -150 and scale 2, column 5 gives 5.5 / 2 = 2.75, so pixel 2. Floor matters left of
  // the map: truncation would turn -0.25 into pixel 0. The range is tested before the cast, so a
  // huge value cannot overflow int.
  const double p = std::floor((col + 0.5 - base) / var.nXscalef);
  return p >= 0 && p < var.nDispX ? static_cast<int>(p) : -1;
}

int row_pixel(const PARAM_INFO& var, int row) {
  if (!(var.nYscalef > 0.0)) return -1;
  const double base = static_cast<double>(kResampleTopRow - (int64_t{var.nOrgY} + kMarginY));
  // With nOrgY -80 and scale 2, row 700 gives (719 - 700.5) / 2 = 9.25, so pixel row 9.
  const double p = std::floor((base - (row + 0.5)) / var.nYscalef);
  return p >= 0 && p < var.nDispY ? static_cast<int>(p) : -1;
}

// The first pixel at or after p that holds a step, or `end`: runs of
// pixels without one are passed over eight at a time.
size_t next_marked(const uint8_t* at, size_t p, size_t end, uint8_t none) {
  const uint64_t all_none = 0x0101010101010101ull * none;
  while (p + 8 <= end) {
    uint64_t word;
    std::memcpy(&word, at + p, sizeof word);
    if (word != all_none) break;
    p += 8;
  }
  while (p < end && at[p] == none) ++p;
  return p;
}

}  // namespace

int age_step(int64_t age_minutes) {
  // The first bound above the age wins, so an age equal to a bound belongs to the next, older
  // step.
  for (int k = 0; k < kAgeSteps - 1; ++k)
    if (age_minutes < kAgeBounds[k]) return k;
  return kAgeSteps - 1;
}

// On false, x and y are left unchanged.
bool cell_pixel(const PARAM_INFO& var, int row, int col, int* x, int* y) {
  const int px = column_pixel(var, col), py = row_pixel(var, row);
  if (px < 0 || py < 0) return false;
  *x = px;
  *y = py;
  return true;
}

void age_colors(gdImagePtr im, int* out) {
  for (int k = 0; k < kAgeSteps; ++k) out[k] = color_of(im, kAgeRgb[k]);
}

void paint_strike_marks(const PARAM_INFO& var, const LDATA* ldata, const int32_t* cells, size_t n,
                        const char* last_minute, const int* const* grid, gdImagePtr im,
                        const int* step_colors, const Raster<short>* terrain) {
  if (!im || !grid || var.nDispX <= 0 || var.nDispY <= 0) return;
  const char mask = var.comp_flg;
  const bool masked = mask == 'L' || mask == 'S';
  if (masked && (!terrain || terrain->rows() < var.nDispY || terrain->cols() < var.nDispX)) return;

  // The pixel column of each column of cells, the pixel row of each row.
  std::vector<int> px(kGridSize), py(kGridSize);
  for (int k = 0; k < kGridSize; ++k) {
    px[static_cast<size_t>(k)] = column_pixel(var, k);
    py[static_cast<size_t>(k)] = row_pixel(var, k);
  }

  // The newest step of each pixel: every cell with strikes is at least in
  // the oldest step; only the strikes of the last hour are looked at one
  // by one. The files hold their strikes in time order, so a minute text
  // is mostly the one before it.
  constexpr uint8_t kNone = 0xff;
  const size_t cols = static_cast<size_t>(var.nDispX);
  std::vector<uint8_t> at_pixel(cols * static_cast<size_t>(var.nDispY), kNone);
  const UntouchedRows untouched(grid, kGridSize, kGridSize * sizeof(int));
  // The columns in the map area are one run.
  int c0 = 0, c1 = kGridSize - 1;
  while (c0 <= c1 && px[static_cast<size_t>(c0)] < 0) ++c0;
  while (c1 >= c0 && px[static_cast<size_t>(c1)] < 0) --c1;
  for (int r = 0; r < kGridSize && c0 <= c1; ++r) {
    const int y = py[static_cast<size_t>(r)];
    if (y < 0 || untouched.untouched(r)) continue;
    const int* row = grid[r];
    uint8_t* out = at_pixel.data() + static_cast<size_t>(y) * cols;
    for (int c = c0; c <= c1; ++c)
      if (row[c] > 0) out[px[static_cast<size_t>(c)]] = kAgeSteps - 1;
  }
  const int64_t last = civil_minute(last_minute);
  char text[sizeof ldata->datetime] = {};
  CivilMinutes minutes;
  int step = kAgeSteps - 1;
  std::vector<int32_t> newer;  // pixels of a newer step than the oldest
  for (size_t k = 0; k < n; ++k) {
    if (std::memcmp(text, ldata[k].datetime, sizeof text) != 0) {
      std::memcpy(text, ldata[k].datetime, sizeof text);
      step = age_step(last - minutes.of(text));
    }
    if (step == kAgeSteps - 1) continue;
    const int32_t cell = cells[k];
    if (cell < 0) continue;
    const int r = cell / kGridAlloc, c = cell % kGridAlloc;
    const int x = px[static_cast<size_t>(c)], y = py[static_cast<size_t>(r)];
    if (x < 0 || y < 0 || grid[r][c] <= 0) continue;
    const size_t at = static_cast<size_t>(y) * cols + static_cast<size_t>(x);
    uint8_t& p = at_pixel[at];
    if (p == kAgeSteps - 1) newer.push_back(static_cast<int32_t>(at));
    p = std::min(p, static_cast<uint8_t>(step));
  }
  const auto shown = [&](size_t p) {
    return !masked || (mask == 'L') == ((*terrain)[static_cast<int>(p / cols)][p % cols] > 0);
  };

  // Oldest step first: a mark over a neighbour's shows the newer strike.
  // Every pixel with a step is first marked in the oldest step's colour
  // (a newer step's mark covers it again later); palette pictures take
  // those marks as the pixels within one of a marked one, row by row.
  const int right = var.nDispX - 1, bottom = var.nDispY - 1;
  const bool direct = !im->trueColor && im->sx > right && im->sy > bottom;
  const auto mark = [&](size_t p, int c) {
    const int x = static_cast<int>(p % cols), y = static_cast<int>(p / cols);
    const int x0 = std::max(0, x - kMarkRadius), x1 = std::min(right, x + kMarkRadius);
    const int y0 = std::max(0, y - kMarkRadius), y1 = std::min(bottom, y + kMarkRadius);
    if (!direct || c < 0 || c >= gdMaxColors) {
      gdImageFilledRectangle(im, x0, y0, x1, y1, c);
      return;
    }
    const auto pixel = static_cast<unsigned char>(c);
    for (int yy = y0; yy <= y1; ++yy)
      for (int xx = x0; xx <= x1; ++xx) im->pixels[yy][xx] = pixel;
  };
  const int oldest = step_colors[kAgeSteps - 1];
  if (direct && oldest >= 0 && oldest < gdMaxColors) {
    static_assert(kMarkRadius == 1, "the cover looks one row and one pixel around");
    // marked: per pixel of rows y - 1 to y + 1, whether it holds a shown
    // step; cover: whether a pixel of the row lies within one of such.
    std::vector<uint8_t> marked(cols * 3), cover(cols);
    const auto marked_row = [&](int y, uint8_t* out) {
      const uint8_t* at = at_pixel.data() + static_cast<size_t>(y) * cols;
      for (size_t x = 0; x < cols; ++x) out[x] = at[x] != kNone;
      if (masked)
        for (size_t x = 0; x < cols; ++x)
          if (out[x] && !shown(static_cast<size_t>(y) * cols + x)) out[x] = 0;
    };
    uint8_t* rows3[3] = {marked.data(), marked.data() + cols, marked.data() + 2 * cols};
    std::fill(rows3[0], rows3[0] + cols, 0);
    marked_row(0, rows3[1]);
    const auto pixel = static_cast<unsigned char>(oldest);
    for (int y = 0; y <= bottom; ++y) {
      if (y < bottom)
        marked_row(y + 1, rows3[2]);
      else
        std::fill(rows3[2], rows3[2] + cols, 0);
      const uint8_t *a = rows3[0], *b = rows3[1], *c = rows3[2];
      uint8_t* v = cover.data();
      for (size_t x = 0; x < cols; ++x) v[x] = a[x] | b[x] | c[x];
      unsigned char* line = im->pixels[y];
      uint8_t left = 0;
      for (size_t x = 0; x < cols; ++x) {
        const uint8_t here = v[x], next = x + 1 < cols ? v[x + 1] : 0;
        if (left | here | next) line[x] = pixel;
        left = here;
      }
      std::rotate(rows3, rows3 + 1, rows3 + 3);
    }
  } else {
    for (size_t p = next_marked(at_pixel.data(), 0, at_pixel.size(), kNone); p < at_pixel.size();
         p = next_marked(at_pixel.data(), p + 1, at_pixel.size(), kNone))
      if (shown(p)) mark(p, oldest);
  }
  for (int s = kAgeSteps - 2; s >= 0; --s)
    for (const int32_t p : newer)
      if (at_pixel[static_cast<size_t>(p)] == s && shown(static_cast<size_t>(p)))
        mark(static_cast<size_t>(p), step_colors[s]);
}

void age_legend_strip(const PARAM_INFO& var, gdImagePtr im, const int* color, const int* step_colors) {
  const int x0 = var.nDispX;
  fill_rectangle(im, x0, 0, x0 + kLegendWidth, var.nDispY, color[palette::kBackground]);
  const int font_h = gdFontGetSmall()->h;
  put_text(im, x0 + 3, 2, "min", color[palette::kFrame]);
  const int top = font_h + 6;
  const int dy = std::clamp((var.nDispY - top) / kAgeSteps, 6, 40);
  for (int k = 0; k < kAgeSteps; ++k) {
    const int y = top + k * dy;
    gdImageFilledRectangle(im, x0 + 2, y, x0 + 10, y + std::min(dy - 2, 10), step_colors[k]);
    put_text(im, x0 + 13, y + std::min(dy - 2, 10) / 2 - font_h / 2, kAgeLabels[k], color[palette::kFrame]);
  }
}

void age_legend_panel(const PARAM_INFO& var, gdImagePtr im, const int* color, const int* step_colors) {
  const int font_h = gdFontGetSmall()->h, font_w = gdFontGetSmall()->w;
  const int line = font_h + 1;
  // The width adds left margin, colour box, gap, five characters of label and right margin; a
  // longer label would run past it. The height has one line more than there are steps, for the
  // heading.
  const int w = 4 + 8 + 3 + 5 * font_w + 4, h = 4 + line * (kAgeSteps + 1) + 2;
  // A map area too small for the panel and its two-pixel distance from the edges gets no panel.
  if (var.nDispX < w + 4 || var.nDispY < h + 4) return;
  const int x0 = 2, y0 = var.nDispY - h - 2;
  gdImageFilledRectangle(im, x0, y0, x0 + w, y0 + h, color[palette::kBackground]);
  // The frame follows the fill, which would otherwise cover it.
  gdImageRectangle(im, x0, y0, x0 + w, y0 + h, color[palette::kMapLine]);
  put_text(im, x0 + 4, y0 + 3, "min", color[palette::kFrame]);
  for (int k = 0; k < kAgeSteps; ++k) {
    const int y = y0 + 3 + line * (k + 1);
    gdImageFilledRectangle(im, x0 + 4, y + 2, x0 + 11, y + font_h - 3, step_colors[k]);
    put_text(im, x0 + 15, y, kAgeLabels[k], color[palette::kFrame]);
  }
}
