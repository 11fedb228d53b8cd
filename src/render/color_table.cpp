/*
 * Parses a colour table from a text file and allocates its colours in a gd picture. color_table
 * answers from the kept parses while the open file's identity matches, and otherwise parses the
 * file and keeps a copy. The caller's table and the kept one each own their entries.
 */
#include "render/color_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "util/file_fault.h"
#include "util/file_handle.h"
#include "util/file_identity.h"

namespace {

constexpr char kRole[] = "colour table";

ColorTable fail(const char* path, std::string* problem, const std::string& why) {
  log_file_fault(kRole, path, why.c_str());
  if (problem) *problem = std::string(kRole) + ": " + why;
  return ColorTable{};
}

ColorTable copy_of(const ColorTable& t) {
  ColorTable c;
  c.entries = t.entries;
  c.info = t.info;
  // The copied info still points into the source's entries, so it is aimed at the copy's own.
  c.info.data = c.entries.data();
  return c;
}

// The tables read, by path, while their files stay the same.
KeptParses<std::shared_ptr<const ColorTable>>& kept_tables() {
  static KeptParses<std::shared_ptr<const ColorTable>> kept;
  return kept;
}

ColorTable parse_table(std::FILE* f, const char* path, std::string* problem);

}  // namespace

ColorTable color_table(const char* path, std::string* problem) {
  File f(std::fopen(path, "r"));
  if (!f) return fail(path, problem, std::string("cannot be opened: ") + std::strerror(errno));
  auto& kept = kept_tables();
  FileIdentity now;
  const bool known = kept.on() && identity_of(fileno(f.get()), &now);
  if (known)
    if (const auto* t = kept.find(path, now)) return copy_of(**t);
  ColorTable table = parse_table(f.get(), path, problem);
  // A failed parse has cnt 0 and is not kept, so the next call reads the file again.
  if (known && table.info.cnt != 0) kept.keep(path, now, std::make_shared<const ColorTable>(copy_of(table)));
  return table;
}

namespace {

ColorTable parse_table(std::FILE* f, const char* path, std::string* problem) {
  int n = 0;
  char title[256] = {};
  if (std::fscanf(f, "%d", &n) != 1) return fail(path, problem, "no entry count");
  // The lower bound makes every fixed position up to kStationName, 38, exist.
  if (n < palette::kMinEntries || n > palette::kMaxEntries)
    return fail(path, problem, std::to_string(n) + " entries, 39 to 256 needed");
  if (std::fscanf(f, "%255s", title) != 1) return fail(path, problem, "no title");

  std::vector<COLOR_DATA> tmp(static_cast<size_t>(n));
  for (int p = 0; p < n; ++p) {
    int first = 0;
    COLOR_DATA& e = tmp[static_cast<size_t>(p)];
    // The first number must be present but is dropped; num comes from the final position below.
    if (std::fscanf(f, "%d  %d  %d  %d  %f  %f", &first, &e.R, &e.G, &e.B, &e.rain, &e.dbz) != 6)
      return fail(path, problem, "entry " + std::to_string(p) + " does not read as six numbers");
  }

  ColorTable table;
  table.entries.assign(tmp.size(), COLOR_DATA{});
  COLOR_INFO& info = table.info;
  info.cnt = n;
  std::snprintf(info.tit, sizeof info.tit, "%.19s", title);
  // j closes the gaps between level slots: with slot 0 empty and slot 1 filled, slot 1's entry
  // lands at position 0 with num 0. Positions from j to 31 stay zeroed.
  int j = 0;
  for (int p = 0; p < n; ++p) {
    const COLOR_DATA& e = tmp[static_cast<size_t>(p)];
    if (p < palette::kLevelSlots) {
      if (e.rain == static_cast<float>(palette::kEmptySlot)) continue;
      table.entries[static_cast<size_t>(j)] = e;
      table.entries[static_cast<size_t>(j)].num = j;
      ++j;
    } else {
      table.entries[static_cast<size_t>(p)] = e;
      table.entries[static_cast<size_t>(p)].num = p;
    }
  }
  info.legend_cnt = j;
  info.data = table.entries.data();
  return table;
}

}  // namespace

int color_table_read(gdImagePtr im, int* color, const COLOR_INFO& rdr_color) {
  // color needs room for cnt values; a table with cnt 0 allocates nothing.
  for (int k = 0; k < rdr_color.cnt; ++k)
    color[k] = gdImageColorAllocate(im, rdr_color.data[k].R, rdr_color.data[k].G, rdr_color.data[k].B);
  return 0;
}
