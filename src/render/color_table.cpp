#include "render/color_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "util/file_handle.h"

namespace {

COLOR_INFO fail(std::string* problem, std::string why) {
  if (problem) *problem = std::move(why);
  return COLOR_INFO{};
}

}  // namespace

COLOR_INFO color_table(const char* path, std::string* problem) {
  const std::string name = std::string("colour table ") + path;
  File f(std::fopen(path, "r"));
  if (!f) return fail(problem, name + ": cannot be opened");

  int n = 0;
  char title[256] = {};
  if (std::fscanf(f.get(), "%d", &n) != 1) return fail(problem, name + ": no entry count");
  if (n < palette::kMinEntries || n > palette::kMaxEntries)
    return fail(problem, name + ": " + std::to_string(n) + " entries, 39 to 256 needed");
  if (std::fscanf(f.get(), "%255s", title) != 1) return fail(problem, name + ": no title");

  std::vector<COLOR_DATA> tmp(static_cast<size_t>(n));
  for (int p = 0; p < n; ++p) {
    int first = 0;
    COLOR_DATA& e = tmp[static_cast<size_t>(p)];
    if (std::fscanf(f.get(), "%d  %d  %d  %d  %f  %f", &first, &e.R, &e.G, &e.B, &e.rain, &e.dbz) != 6)
      return fail(problem, name + ": entry " + std::to_string(p) + " does not read as six numbers");
  }

  COLOR_INFO info;
  info.cnt = n;
  std::snprintf(info.tit, sizeof info.tit, "%.19s", title);
  info.data = static_cast<COLOR_DATA*>(std::calloc(tmp.size(), sizeof(COLOR_DATA)));
  if (!info.data) return fail(problem, name + ": out of memory");
  int j = 0;
  for (int p = 0; p < n; ++p) {
    const COLOR_DATA& e = tmp[static_cast<size_t>(p)];
    if (p < palette::kLevelSlots) {
      if (e.rain == static_cast<float>(palette::kEmptySlot)) continue;
      info.data[j] = e;
      info.data[j].num = j;
      ++j;
    } else {
      info.data[p] = e;
      info.data[p].num = p;
    }
  }
  info.legend_cnt = j;
  return info;
}

int color_table_read(gdImagePtr im, int* color, COLOR_INFO rdr_color) {
  for (int k = 0; k < rdr_color.cnt; ++k)
    color[k] = gdImageColorAllocate(im, rdr_color.data[k].R, rdr_color.data[k].G, rdr_color.data[k].B);
  return 0;
}

void freeColorIndex(COLOR_INFO color) {
  if (color.cnt > 0) std::free(color.data);
}
