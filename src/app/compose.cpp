#include "app/compose.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "lightning/data_source.h"
#include "lightning/density_grid.h"
#include "lightning/nrutil.h"
#include "overlay/legend.h"
#include "overlay/map_lines.h"
#include "overlay/stations.h"
#include "render/color_table.h"
#include "render/echo_disp.h"
#include "request/parameter.h"
#include "util/paths.h"

namespace {

constexpr int kPngLevel = 1;

}  // namespace

GdImage compose_picture(PARAM_INFO var, RequestError* err) {
  *err = {};
  var.title_width = kLegendWidth;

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
  read_source(var, grid.rows());

  lgt_echo_disp(var, grid.rows(), im.get(), color, color_ini.info);
  map_disp(var, paths::kMapLines, im.get(), color);
  my_aws_disp(var, paths::kStationPrefix, im.get(), color);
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

  int size = 0;
  // Fast zlib level: a few milliseconds less per request for a slightly
  // larger file; the pixels are the same.
  void* png = gdImagePngPtrEx(im.get(), &size, kPngLevel);
  if (!png) return server_error("picture: PNG encoding failed");
  cgiHeader(200, ("Content-type: image/png\r\n" + fields).c_str());
  cgiWrite(png, static_cast<size_t>(size));
  gdFree(png);
  return {};
}
