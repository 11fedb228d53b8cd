/*
 * Paints one request's picture in memory and sends it as a PNG. make_image calls compose_picture,
 * which works from the bottom up on a single gd image: background, density or strikes with the map
 * lines, stations, then legend and frame. The indices in `color` belong to that image, so the
 * colour table is loaded into it before any painting. Faults come back as a RequestError, and the
 * header is written only once the PNG is encoded, so a failure can still be answered with its own
 * status.
 */
#include "app/compose.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "lightning/data_source.h"
#include "lightning/density_grid.h"
#include "lightning/nrutil.h"
#include "lightning/raw_window.h"
#include "overlay/legend.h"
#include "overlay/map_lines.h"
#include "overlay/stations.h"
#include "render/color_table.h"
#include "render/echo_disp.h"
#include "render/resample.h"
#include "render/strike_marks.h"
#include "render/topo.h"
#include "request/parameter.h"
#include "util/paths.h"
#include "util/png_writer.h"

namespace {

// The strikes layer (real time only; the query refuses it otherwise): the
// window's strikes counted as the density counts them, the density under
// them when both are asked, the map lines, then a mark for each strike.
void draw_strikes(const PARAM_INFO& var, int** grid, gdImagePtr im, const int* color, const COLOR_INFO& info) {
  const DataSource src = data_source(var);
  std::vector<LDATA> ldata;
  std::vector<int32_t> cells;
  // Without a real-time source both vectors stay empty, so the map lines are still drawn and the
  // marks get a count of 0.
  if (src && src.kind->real_time()) {
    ldata = count_window_strikes(var, src.pattern, grid, &cells);
    // This changes the shared grid, so the density and the marks below both work from the counts
    // left after the minimum.
    apply_cell_min(grid, var.cell_min);
  }
  Raster<short> terrain;
  if (var.comp_flg == 'L' || var.comp_flg == 'S') terrain = get_topo_data(var, paths::kTerrainDir);
  if (var.layers == PictureLayers::kBoth) lgt_echo_paint(var, grid, im, color, info, &terrain);
  map_disp(var, paths::kMapLines, im, color);
  int steps[kAgeSteps];
  age_colors(im, steps);
  const RawWindow w = raw_strike_window(var);
  paint_strike_marks(var, ldata.data(), cells.data(), ldata.size(), w.to, grid, im, steps, &terrain);
}

}  // namespace

GdImage compose_picture(PARAM_INFO var, RequestError* err) {
  *err = {};
  var.title_width = kLegendWidth;

  // gd rectangles include both corners, hence the extra pixel: an nDispX of 600 paints columns 0
  // to 600, which is 601.
  GdImage im(gdImageCreate(var.nDispX + var.title_width + 1, var.nDispY + 1));
  if (!im) {
    *err = server_error("picture: cannot be created");
    return nullptr;
  }

  int color[256] = {};
  std::string problem;
  const ColorTable color_ini = color_table(paths::kColorTable, &problem);
  if (color_ini.info.cnt == 0) {
    *err = server_error(problem);
    return nullptr;
  }
  color_table_read(im.get(), color, color_ini.info);

  fill_rectangle(im.get(), 0, 0, var.nDispX, var.nDispY, color[palette::kBackground]);

  DensityGrid grid;
  if (var.layers == PictureLayers::kDensity) {
    // Only the rows the picture samples are read (most views leave the
    // northern part of the grid out).
    read_source(var, grid.rows(), grid_rows_sampled(var));
    lgt_echo_disp(var, grid.rows(), im.get(), color, color_ini.info);
    map_disp(var, paths::kMapLines, im.get(), color);
  } else {
    draw_strikes(var, grid.rows(), im.get(), color, color_ini.info);
  }
  my_aws_disp(var, paths::kStationPrefix, im.get(), color);
  if (var.layers != PictureLayers::kDensity) {
    int steps[kAgeSteps];
    age_colors(im.get(), steps);
    if (var.layers == PictureLayers::kBoth) {
      age_legend_panel(var, im.get(), color, steps);
    } else {
      // With strikes alone there is no density scale to explain, so this case draws its own frame
      // and returns early; kBoth goes on to the density legend below.
      age_legend_strip(var, im.get(), color, steps);
      gdImageRectangle(im.get(), 0, 0, var.nDispX, var.nDispY, color[palette::kFrame]);
      return im;
    }
  }
  // The popup legend draws the frame itself, before its strip.
  if (var.size_flg == 'P') {
    level_disp_right_popup(var, im.get(), color, color_ini.info);
  } else {
    level_disp_right2(var, im.get(), color, color_ini.info);
    gdImageRectangle(im.get(), 0, 0, var.nDispX, var.nDispY, color[palette::kFrame]);
  }
  return im;
}

RequestError make_image(PARAM_INFO var, const std::string& fields) {
  RequestError err;
  GdImage im = compose_picture(var, &err);
  if (!im) return err;

  const std::string png = png_of_picture(im.get());
  if (png.empty()) return server_error("picture: PNG encoding failed");
  cgiHeader(200, ("Content-type: image/png\r\n" + fields).c_str());
  // PNG data contains zero bytes, so the length is passed explicitly.
  cgiWrite(png.data(), png.size());
  return {};
}
