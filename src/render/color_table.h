#pragma once
// The colour table: up to 32 level slots, then fixed colours at fixed
// positions; every painter draws with color[k].
#include <cstdint>
#include <gd.h>

#include <string>
#include <vector>

namespace palette {
inline constexpr int kLevelSlots = 32;   // positions 0..31 are level slots
inline constexpr int kFrame = 34;
inline constexpr int kBackground = 35;
inline constexpr int kMapLine = 36;
inline constexpr int kStationMark = 37;
inline constexpr int kStationName = 38;
inline constexpr int kMinEntries = 39;
inline constexpr int kMaxEntries = 256;
inline constexpr int kEmptySlot = -99;   // `rain` of an empty level slot
}  // namespace palette

struct COLOR_DATA {
  int32_t R, G, B;
  int32_t num;
  float rain;
  float dbz;
};

struct COLOR_INFO {
  int32_t cnt = 0;
  int32_t legend_cnt = 0;
  char tit[20] = {};
  const COLOR_DATA* data = nullptr;  // entries, viewed; owned by a ColorTable
};

// The colour table read from its file. Owns the entries that `info` views;
// not copyable, so that no copy outlives or duplicates them.
struct ColorTable {
  COLOR_INFO info;
  std::vector<COLOR_DATA> entries;

  ColorTable() = default;
  ColorTable(ColorTable&&) noexcept = default;  // the entries keep their place
  ColorTable& operator=(ColorTable&&) noexcept = default;
  ColorTable(const ColorTable&) = delete;
  ColorTable& operator=(const ColorTable&) = delete;
};

// Reads the table. When the file is missing or not a usable table, info.cnt
// is 0, the fault is logged with the file's path, and `problem` (if given)
// receives the reason without the path, for the public answer.
ColorTable color_table(const char* path, std::string* problem = nullptr);
int color_table_read(gdImagePtr im, int* color, const COLOR_INFO& rdr_color);
