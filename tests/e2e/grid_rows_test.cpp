// A grid-period picture reads its files only as far as the rows its view
// samples: its density is painted as from the files read whole, whatever
// the view and however a file of the series is written, cut or damaged;
// only damage past those rows, which a whole read finds (and then takes
// none of the file's cells), goes unnoticed: such a picture is the one of
// the undamaged file.
#include <gd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lightning/data_source.h"
#include "lightning/density_grid.h"
#include "render/echo_disp.h"
#include "render/resample.h"
#include "request/parameter.h"
#include "support/fixture.h"
#include "util/gd_image.h"

namespace {

std::string day_grid(int day) {
  return fixture::rooted("/DATA/OUTPUT/BIN/DSTR/202607/LGT_QNV_202607" + std::to_string(day) + ".bin.gz");
}

// A day's counts, different in every row and column.
std::string day_cells(int day) {
  std::vector<int32_t> cells(static_cast<size_t>(kGridSize) * kGridSize);
  for (size_t i = 0; i < cells.size(); ++i)
    cells[i] = static_cast<int32_t>((i / kGridSize * 13 + i % kGridSize * 7 + static_cast<size_t>(day)) % 300);
  return fixture::grid_bytes(cells);
}

// The density layer of the query, painted from the grid read as far as the
// view samples (the picture's reading) or whole.
GdImage density(const std::string& query, bool whole) {
  RequestError err;
  const PARAM_INFO var = param_setting_from(query.c_str(), &err);
  EXPECT_FALSE(err) << query << ": " << err.message;
  DensityGrid grid;
  if (whole) {
    read_source(var, grid.rows());
  } else {
    read_source(var, grid.rows(), grid_rows_sampled(var));
  }
  GdImage im(gdImageCreate(var.nDispX + 1, var.nDispY + 1));
  int color[256] = {};
  for (int k = 0; k < 40; ++k) color[k] = gdImageColorAllocate(im.get(), k, k, k);
  COLOR_INFO info;
  info.cnt = 40;
  info.legend_cnt = 9;
  lgt_echo_disp(var, grid.rows(), im.get(), color, info);
  return im;
}

TEST(GridRows, PicturesAsFromWholeFiles) {
  const fixture::ThreadsGuard threads("4");
  const std::string raw = day_cells(14), gz = fixture::gzip(raw);
  std::string damaged = gz;
  damaged[gz.size() * 19 / 20] ^= 0x55;  // north of the rows all but the northern views show
  const struct {
    const char* name;
    std::string content;  // the middle day's file
    std::string south;    // what views short of its last rows show, if not the file read whole
  } forms[] = {
      {"whole", gz, ""},
      {"stored blocks", fixture::gzip(raw, 0), ""},
      {"two members", fixture::gzip(raw.substr(0, raw.size() / 3)) + fixture::gzip(raw.substr(raw.size() / 3)), ""},
      {"cut in its first rows", gz.substr(0, gz.size() / 5), ""},
      {"cut in its last rows", gz.substr(0, gz.size() * 3 / 4), ""},
      {"damaged in its last rows", damaged, gz},
      {"longer than a grid", fixture::gzip(raw + "abcd"), ""},
  };
  // South to north, zoomed in and out, upside down, partly and wholly north
  // of the grid; those reaching the grid's last rows read the files whole.
  const struct {
    const char* view;
    bool last_rows;
  } views[] = {
      {"150&80&600&640&600&640", false},     {"150&480&600&640&600&640", false},
      {"150&-320&600&640&600&640", false},   {"150&-720&600&640&600&640", true},
      {"150&80&600&640&600&640&26&300-320&10040-9980", false},
      {"150&80&600&640&600&640&5&300-320", false}, {"150&80&600&-640&600&640", false},
      {"150&-920&600&640&600&640", true},    {"150&-1920&600&640&600&640", false},
  };
  fixture::write_file(day_grid(13), fixture::gzip(day_cells(13)));
  fixture::write_file(day_grid(15), fixture::gzip(day_cells(15), 1));
  for (const auto& form : forms) {
    for (const auto& v : views) {
      const std::string q = std::string("N&M&D&202607150000&2&N&") + v.view;
      fixture::write_file(day_grid(14), form.south.empty() || v.last_rows ? form.content : form.south);
      const GdImage whole = density(q, true);
      fixture::write_file(day_grid(14), form.content);
      const GdImage shown = density(q, false);
      bool same = true;
      for (int y = 0; y < gdImageSY(whole.get()); ++y)
        same = same && std::memcmp(shown->pixels[y], whole->pixels[y], static_cast<size_t>(gdImageSX(whole.get()))) == 0;
      EXPECT_TRUE(same) << form.name << ", view " << v.view;
    }
  }
  for (int day : {13, 14, 15}) fixture::remove_tree(day_grid(day));
}

}  // namespace
