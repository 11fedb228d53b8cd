#include "app/compose.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/nrutil.h"
#include "lightning/raw_strikes.h"
#include "overlay/legend.h"
#include "overlay/map_lines.h"
#include "overlay/stations.h"
#include "render/color_table.h"
#include "render/echo_disp.h"
#include "request/parameter.h"
#include "util/paths.h"

namespace {

constexpr int kPngLevel = 1;

// Fills the grid from the data source of the request's network and period kind.
void read_lightning(const PARAM_INFO& var, int** grid) {
  const bool qnv = std::strcmp(var.fmode, "M") == 0;
  if (!qnv && std::strcmp(var.fmode, "P") != 0) return;
  switch (var.tmode) {
    case 'R': {
      int lcount = 0;
      const std::vector<LDATA> ldata =
          ReadLightingRaw(var, qnv ? paths::kRawQnv : paths::kRawVuz, &lcount);
      if (lcount != 0) real_time_data_read(var, lcount, ldata.data(), grid);
      break;
    }
    case 'D': lgt_data_read(var, grid, qnv ? paths::kDayQnv : paths::kDayVuz); break;
    case 'M': lgt_data_read(var, grid, qnv ? paths::kMonthQnv : paths::kMonthVuz); break;
    case 'Y': lgt_data_read(var, grid, qnv ? paths::kYearQnv : paths::kYearVuz); break;
    default: break;
  }
}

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
  read_lightning(var, grid.rows());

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

RequestError make_image(PARAM_INFO var) {
  RequestError err;
  GdImage im = compose_picture(var, &err);
  if (!im) return err;

  int size = 0;
  // Fast zlib level: a few milliseconds less per request for a slightly
  // larger file; the pixels are the same.
  void* png = gdImagePngPtrEx(im.get(), &size, kPngLevel);
  if (!png) return server_error("picture: PNG encoding failed");
  cgiHeaderContentType("image/png");
  cgiWrite(png, static_cast<size_t>(size));
  gdFree(png);
  return {};
}
