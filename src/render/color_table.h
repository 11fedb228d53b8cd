#pragma once
// The colour table: up to 32 level slots, then fixed colours at fixed
// positions; every painter draws with color[k].
#include <cstdint>
#include <gd.h>

#include <string>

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
  COLOR_DATA* data = nullptr;  // owned by the composition's copy
};

// Reads the table. When the file is missing or not a usable table, cnt is 0
// and `problem` (if given) receives the reason.
COLOR_INFO color_table(const char* path, std::string* problem = nullptr);
int color_table_read(gdImagePtr im, int* color, COLOR_INFO rdr_color);
void freeColorIndex(COLOR_INFO color);
