/*
 * Draws the service's pictures with gd and answers queries about a single pixel. render_map paints
 * the requested layers in order onto one MapCanvas: density layers sample a strike grid at each
 * pixel's grid position, and the lines layer projects its segments into the map's frame.
 * feature_info goes through the same read_layer, but reads one cell instead of painting. Problems
 * with a request's time come back in err, failures of the service itself in fault, and a caller
 * must look at both before using the result.
 */
#include "wms/map_image.h"

#include <gd.h>
#include <gdfonts.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lightning/density_grid.h"
#include "overlay/legend.h"
#include "overlay/map_lines.h"
#include "render/color_table.h"
#include "render/echo_disp.h"
#include "render/resample.h"
#include "render/topo.h"
#include "util/gd_image.h"
#include "util/numeric.h"
#include "util/paths.h"
#include "util/png_writer.h"
#include "util/raster.h"
#include "util/untouched.h"

namespace {

constexpr int kTransparentAlpha = 127;  // gd's fully transparent
constexpr double kFarPixel = 1e6;     // a line end this far off never touches the map
constexpr int kLegendOverhang = 42;   // rows the standard legend's boxes reach past the map area

int red(int rgb) { return (rgb >> 16) & 0xFF; }
int green(int rgb) { return (rgb >> 8) & 0xFF; }
int blue(int rgb) { return rgb & 0xFF; }

std::string png_of(gdImagePtr im, RequestError* fault) {
  std::string out = png_of_picture(im);
  if (out.empty()) *fault = server_error("map: PNG encoding failed");
  return out;
}

// Whether a fractional grid position lies where the resampler has a value.
bool on_grid(float col, float row) {
  // The upper bound leaves room for the neighbour at index + 1, which sampling reads. A NaN
  // position fails the comparisons and is refused too.
  return col >= 0.0f && row >= 0.0f && col < kGridSize - 1 && row < kGridSize - 1;
}

// The map picture: a palette picture, or an RGBA one when transparent.
class MapCanvas {
 public:
  MapCanvas(const MapRequest& req, const COLOR_INFO& colours) {
    const int w = req.frame.width, h = req.frame.height;
    if (req.transparent) {
      im_.reset(gdImageCreateTrueColor(w, h));
      if (!im_) return;
      // With blending off, the fill stores its alpha as it is; blended, a fully transparent colour
      // would leave the picture unchanged. SaveAlpha then makes the PNG keep the alpha channel.
      gdImageAlphaBlending(im_.get(), 0);
      gdImageSaveAlpha(im_.get(), 1);
      gdImageFilledRectangle(im_.get(), 0, 0, w - 1, h - 1,
                             gdTrueColorAlpha(red(req.bgcolor), green(req.bgcolor), blue(req.bgcolor), kTransparentAlpha));
    } else {
      im_.reset(gdImageCreate(w, h));
      if (!im_) return;
      // gd starts a palette picture filled with index 0, so the first colour allocated becomes the
      // background without a fill.
      gdImageColorAllocate(im_.get(), red(req.bgcolor), green(req.bgcolor), blue(req.bgcolor));
    }
    // -1 marks a colour not yet allocated. This line is not reached when the picture could not be
    // created, so the canvas must be tested before colour() is used.
    std::fill(std::begin(colour_), std::end(colour_), -1);
    colours_ = colours;
  }
  explicit operator bool() const { return im_ != nullptr; }
  gdImagePtr get() const { return im_.get(); }

  // The picture's colour of colour table position k, allocated when first used.
  int colour(int k) {
    int& c = colour_[k];
    if (c < 0) {
      const COLOR_DATA& e = colours_.data[k];
      c = im_->trueColor ? gdTrueColor(e.R, e.G, e.B) : gdImageColorAllocate(im_.get(), e.R, e.G, e.B);
    }
    return c;
  }
  void set(int x, int y, int c) {
    // Writes straight into gd's rows with no bounds check: x and y must lie inside the picture.
    if (im_->trueColor)
      im_->tpixels[y][x] = c;
    else
      im_->pixels[y][x] = static_cast<unsigned char>(c);
  }

 private:
  GdImage im_;
  COLOR_INFO colours_;
  int colour_[palette::kMaxEntries] = {};
};

// The density layer's grid: what the picture of the same network, period
// kind, date-time and interval reads.
struct LayerGrid {
  WmsTime when;
  DensityGrid grid;
};

bool read_layer(const MapRequest& req, size_t k, time_t now, LayerGrid* out, WmsError* err) {
  // A styles list shorter than the layers list leaves the remaining layers with the default style.
  const WmsStyle* style = k < req.styles.size() ? req.styles[k] : &wms_styles().front();
  out->when = resolve_time(*req.layers[k], req.time, req.window, style->comp_flg, now, err);
  // Nothing is read for a refused time, and the grid must not be used then.
  if (*err) return false;
  read_source(out->when.var, out->grid.rows());
  return true;
}

// Which grid rows hold nothing but zeros, found without faulting in the
// rows that were never written.
class ZeroRows {
 public:
  // known_ caches one answer per row: -1 not yet looked at, 0 holds a value, 1 all zeros.
  explicit ZeroRows(const int* const* D) : D_(D), untouched_(D, kGridSize, kGridSize * sizeof(int)), known_(kGridSize, -1) {}
  bool zero(int j) {
    signed char& k = known_[static_cast<size_t>(j)];
    if (k < 0) {
      int any = 0;
      // Untouched rows count as zero without being read; the others are scanned once, on first
      // use.
      if (!untouched_.untouched(j))
        for (int i = 0; i < kGridSize; ++i) any |= D_[j][i];
      k = any == 0;
    }
    return k != 0;
  }

 private:
  const int* const* D_;
  const UntouchedRows untouched_;
  std::vector<signed char> known_;
};

// Whether every cell the sample at column i, row j may read holds 0: the
// sample is then 0 or 0.5, the background.
bool zero_around(const int* const* D, ZeroRows& rows, int i, int j) {
  // The cached row answers settle empty regions without looking at single cells. Row j + 1 exists
  // because on_grid kept the position below the last row.
  if (rows.zero(j) && rows.zero(j + 1) && (j == 0 || rows.zero(j - 1))) return true;
  const int* mid = D[j];
  // OR-ing the cells gives 0 only when all of them are 0, negative values included.
  int any = mid[i] | mid[i + 1] | D[j + 1][i] | D[j + 1][i + 1];
  if (j > 0) any |= D[j - 1][i] | D[j - 1][i + 1];
  return any == 0;
}

// The axis resample_axis gives for a position on the grid (not negative).
ResampleAxis axis_on_grid(float pos, int idx) {
  ResampleAxis a;
  a.pos = pos;
  a.idx = idx;
  // Position 3.25 with index 3 gives frac 0.25 and weight 0.75.
  a.frac = a.pos - idx;
  a.weight = 1.0 - a.frac;
  return a;
}

void paint_density(const LayerGrid& g, const FramePositions& pos, const COLOR_INFO& colours, MapCanvas* canvas,
                   const Raster<short>* terrain) {
  // Built once per layer, as the levels depend on the period kind as well as on the colour table.
  const LevelTable levels(level_count(colours), g.when.var.tmode);
  const char mask = g.when.var.comp_flg;
  const int* const* D = g.grid.rows();
  ZeroRows zero(D);
  const int w = canvas->get()->sx, h = canvas->get()->sy;
  // Both arrays are one picture row wide: under a projection, the grid row can change along a
  // picture row too.
  std::vector<float> cols(static_cast<size_t>(w)), rows(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    pos.row(y, cols.data(), rows.data());
    for (int x = 0; x < w; ++x) {
      if (!on_grid(cols[x], rows[x])) continue;
      // Truncation equals rounding down here because on_grid has already refused negative
      // positions.
      const int ci = static_cast<int>(cols[x]), ri = static_cast<int>(rows[x]);
      // Empty surroundings are skipped before any sampling, as they would paint nothing.
      if (zero_around(D, zero, ci, ri)) continue;
      const ResampleAxis c = axis_on_grid(cols[x], ci), r = axis_on_grid(rows[x], ri);
      if (terrain) {
        // Terrain is sampled with the same axes as the strikes, so it must lie on the same grid.
        // Heights above 0 count as land and the rest as sea, so a pixel belongs to exactly one of
        // the two masks.
        const short land = clamp_i16(trunc_i32(resample_detail::sample(terrain->data(), c, r)));
        if (mask == 'L' && land <= 0) continue;
        if (mask == 'S' && land > 0) continue;
      }
      const int level = levels.of(trunc_i32(resample_detail::sample(D, c, r)));
      // Background pixels are left alone, so layers painted earlier show through.
      if (level < 0 || level == palette::kBackground) continue;
      canvas->set(x, y, canvas->colour(level));
    }
  }
}

void paint_lines(const MapRequest& req, MapCanvas* canvas, RequestError* fault) {
  std::vector<double> x, y;
  for_each_line_segment(paths::kMapLines, [&](LinePoint a, LinePoint b) {
    // Two points are stored per segment, which is why the drawing loop below steps by two.
    for (const LinePoint& p : {a, b}) {
      double mx = 0, my = 0;
      grid_metres(p.col, p.row, &mx, &my);
      x.push_back(mx);
      y.push_back(my);
    }
  });
  if (x.empty()) return;
  // The last offered reference system is taken as the one grid_metres works in, so the order of
  // that list matters here.
  const PjHandle p = between(offered_crs().back(), *req.frame.crs);
  if (!p) {
    *fault = server_error("map lines: no transformation to " + std::string(req.frame.crs->name));
    return;
  }
  // All points are transformed in place in one call. PROJ marks a point it cannot transform with
  // an infinite value, which pixel() filters out.
  proj_trans_generic(p.get(), PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
                     nullptr, 0, 0, nullptr, 0, 0);
  const MapFrame& f = req.frame;
  const double dx = (f.maxx - f.minx) / f.width, dy = (f.maxy - f.miny) / f.height;
  const int colour = canvas->colour(palette::kMapLine);
  auto pixel = [&](size_t k, int* px, int* py) {
    // Half a pixel is taken off because whole numbers stand for pixel centres: with minx 0 and dx
    // 10, x = 5 gives u = 0. Rows count down from maxy.
    const double u = (x[k] - f.minx) / dx - 0.5, v = (f.maxy - y[k]) / dy - 0.5;
    // The limit also keeps the rounding to int in range.
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > kFarPixel || std::fabs(v) > kFarPixel) return false;
    *px = round_half_up(u);
    *py = round_half_up(v);
    return true;
  };
  for (size_t k = 0; k + 1 < x.size(); k += 2) {
    int x1, y1, x2, y2;
    // A segment is drawn only if both its ends can be placed; gd clips what lies outside the
    // picture.
    if (pixel(k, &x1, &y1) && pixel(k + 1, &x2, &y2)) gdImageLine(canvas->get(), x1, y1, x2, y2, colour);
  }
}

}  // namespace

std::string render_map(const MapRequest& req, time_t now, WmsError* err, RequestError* fault) {
  *err = {};
  *fault = {};
  std::string problem;
  const ColorTable table = color_table(paths::kColorTable, &problem);
  if (table.info.cnt < palette::kMinEntries) {
    *fault = server_error(problem.empty() ? "colour table: too few entries" : problem);
    return {};
  }
  const FramePositions pos(req.frame);
  if (!pos.ok()) {
    *fault = server_error("map: no transformation from " + std::string(req.frame.crs->name));
    return {};
  }
  MapCanvas canvas(req, table.info);
  if (!canvas) {
    *fault = server_error("map: picture cannot be created");
    return {};
  }
  Raster<short> terrain;
  // Later layers are painted over earlier ones.
  for (size_t k = 0; k < req.layers.size(); ++k) {
    if (req.layers[k]->lines()) {
      paint_lines(req, &canvas, fault);
      if (*fault) return {};
      continue;
    }
    LayerGrid g;
    // A refused time on one layer drops the whole picture, including layers already painted.
    if (!read_layer(req, k, now, &g, err)) return {};
    const char mask = g.when.var.comp_flg;
    const bool masked = mask == 'L' || mask == 'S';
    // Loaded by the first layer that needs a mask and then shared by the later ones.
    if (masked && terrain.rows() == 0) terrain = topo_high_data(paths::kTerrainDir);
    paint_density(g, pos, table.info, &canvas, masked && terrain.rows() == kGridSize ? &terrain : nullptr);
  }
  return png_of(canvas.get(), fault);
}

std::vector<CellInfo> feature_info(const MapRequest& req, int i, int j, time_t now, WmsError* err,
                                   RequestError* fault) {
  *err = {};
  *fault = {};
  std::vector<CellInfo> out;
  std::string problem;
  const ColorTable table = color_table(paths::kColorTable, &problem);
  if (table.info.cnt == 0) {
    *fault = server_error(problem);
    return out;
  }
  // The one pixel as a frame of its own: its centre is the map's pixel centre.
  MapFrame one = req.frame;
  const double dx = (one.maxx - one.minx) / one.width, dy = (one.maxy - one.miny) / one.height;
  // With minx 0, dx 10 and i = 3 the frame runs from 30 to 40, centred on 35. j counts rows down
  // from the top edge.
  one.minx = req.frame.minx + i * dx;
  one.maxx = one.minx + dx;
  one.maxy = req.frame.maxy - j * dy;
  one.miny = one.maxy - dy;
  one.width = one.height = 1;
  GridPositions pos;
  const PjHandle p = to_lon_lat(*one.crs);
  if (!p || !grid_positions(one, &pos)) {
    *fault = server_error("map: no transformation from " + std::string(one.crs->name));
    return out;
  }
  // The centre is converted once, since the position is the same for every layer.
  PJ_COORD c = proj_coord((one.minx + one.maxx) / 2, (one.miny + one.maxy) / 2, 0, 0);
  c = proj_trans(p.get(), PJ_FWD, c);

  for (size_t k = 0; k < req.layers.size(); ++k) {
    // The lines layer has no counts, so it adds no entry to the result.
    if (req.layers[k]->lines()) continue;
    LayerGrid g;
    if (!read_layer(req, k, now, &g, err)) return {};
    CellInfo info;
    info.layer = req.layers[k]->name;
    info.time = g.when.label;
    info.lon = c.lp.lam;
    info.lat = c.lp.phi;
    const float gc = pos.col[0], gr = pos.row[0];
    // The bound is wider than in on_grid because a single cell is read here, with no neighbours.
    // Outside the grid the entry is still returned, without a count.
    if (gc >= 0.0f && gr >= 0.0f && gc < kGridSize && gr < kGridSize) {
      info.in_grid = true;
      info.col = static_cast<int>(gc);
      info.row = static_cast<int>(gr);
      info.count = g.grid.rows()[info.row][info.col];
      const int level = density_level(info.count, level_count(table.info), g.when.var.tmode);
      // -1 tells the caller that the count falls in the background level.
      info.level = level == palette::kBackground ? -1 : level;
    }
    out.push_back(info);
  }
  return out;
}

std::string render_legend(const WmsLayer& layer, int height, RequestError* fault) {
  *fault = {};
  std::string problem;
  const ColorTable table = color_table(paths::kColorTable, &problem);
  if (table.info.cnt < palette::kMinEntries) {
    *fault = server_error(problem.empty() ? "colour table: too few entries" : problem);
    return {};
  }
  // One column wider than kLegendWidth, so that kLegendWidth itself is a valid x for the fills
  // below.
  GdImage im(gdImageCreate(kLegendWidth + 1, height));
  if (!im) {
    *fault = server_error("legend: picture cannot be created");
    return {};
  }
  int color[256] = {};
  // Must come before any drawing: color[] supplies the palette indices used from here on.
  color_table_read(im.get(), color, table.info);
  // The lines layer has no period kind, so it has to return before layer.kind is read below.
  if (layer.lines()) {
    gdImageFilledRectangle(im.get(), 0, 0, kLegendWidth, height - 1, color[palette::kBackground]);
    gdImageLine(im.get(), 2, height / 2, kLegendWidth - 2, height / 2, color[palette::kMapLine]);
    return png_of(im.get(), fault);
  }
  // The picture's strip reaches kLegendOverhang rows below its map area;
  // here the boxes end inside the picture.
  gdImageFilledRectangle(im.get(), 0, 0, kLegendWidth, height - 1, color[palette::kBackground]);
  PARAM_INFO var{};
  var.nDispX = 0;
  // A height of 400 gives 399 - 42 = 357, so boxes reaching 42 rows further end at row 399, the
  // last one.
  var.nDispY = height - 1 - kLegendOverhang;
  var.tmode = layer.kind->letter;
  level_disp_right2(var, im.get(), color, table.info);
  return png_of(im.get(), fault);
}

std::string render_exception_image(int width, int height, int bgcolor, bool transparent,
                                   const std::string& message) {
  GdImage im(gdImageCreate(width, height));
  if (!im) return {};
  // The first colour allocated is index 0, which already fills the new picture.
  const int bg = gdImageColorAllocate(im.get(), red(bgcolor), green(bgcolor), blue(bgcolor));
  if (transparent) gdImageColorTransparent(im.get(), bg);
  if (!message.empty()) {
    const int ink = gdImageColorAllocate(im.get(), 0, 0, 0);
    const gdFontPtr font = gdFontGetSmall();
    // The margin is 2 pixels on each side: a width of 256 with a 6-pixel font gives 252 / 6 = 42
    // characters. At least 1 is kept, or the loop below would never advance on a very narrow
    // picture.
    const size_t per_line = static_cast<size_t>(std::max(1, (width - 4) / font->w));
    int y = 2;
    // Lines are cut at a fixed length, not at words, and text that no longer fits the height is
    // dropped.
    for (size_t at = 0; at < message.size() && y + font->h <= height; at += per_line, y += font->h) {
      std::string line = message.substr(at, per_line);
      gdImageString(im.get(), font, 2, y, reinterpret_cast<unsigned char*>(line.data()), ink);
    }
  }
  // The picture already reports an error, so an encoding failure shows only as an empty result.
  RequestError ignored;
  return png_of(im.get(), &ignored);
}
