#include "color_table_file.h"

#include <cstdio>

namespace demo {
namespace {

struct Entry {
  int r, g, b;
  double rain, dbz;
};

constexpr int kEntries = 40;
constexpr int kLevels = 9;
constexpr double kEmptySlot = -99.0;

// Level colours, lowest first, and the day thresholds the popup legend writes
// at the boundary above each level.
constexpr Entry kLevelColors[kLevels] = {
    {168, 206, 240, 0.0, 1.0},  {92, 158, 232, 0.0, 2.0},  {38, 178, 172, 0.0, 3.0},
    {112, 196, 74, 0.0, 4.0},   {236, 214, 52, 0.0, 6.0},  {248, 158, 40, 0.0, 10.0},
    {232, 86, 44, 0.0, 15.0},   {196, 28, 62, 0.0, 20.0},  {128, 30, 132, 0.0, 45.0},
};

// Positions 32 to 39: spare, spare, frame, background, map lines, station
// mark, station name, spare.
constexpr Entry kFixedColors[kEntries - 32] = {
    {255, 255, 255, 0.0, 0.0}, {255, 255, 255, 0.0, 0.0}, {52, 58, 64, 0.0, 0.0},
    {246, 246, 240, 0.0, 0.0}, {84, 96, 110, 0.0, 0.0},   {200, 30, 30, 0.0, 0.0},
    {28, 36, 56, 0.0, 0.0},    {255, 255, 255, 0.0, 0.0},
};

}  // namespace

std::string color_table_text() {
  std::string text = std::to_string(kEntries) + " LIGHTNING\n";
  for (int p = 0; p < kEntries; ++p) {
    Entry e{0, 0, 0, kEmptySlot, 0.0};
    if (p < kLevels) e = kLevelColors[p];
    else if (p >= 32) e = kFixedColors[p - 32];
    char line[80];
    std::snprintf(line, sizeof line, "%3d %3d %3d %3d %7.1f %6.1f\n", p, e.r, e.g, e.b, e.rain, e.dbz);
    text += line;
  }
  return text;
}

}  // namespace demo
