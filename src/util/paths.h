#pragma once
// Every compiled-in path of the program, each the data root setting followed
// by the path the program is deployed with.
#include <string>
#include <string_view>

#include "data_root.h"

namespace paths {

inline constexpr const char kColorTable[] = LGT_DATA_ROOT "/DATA/CONFIG/COL/qnv_lgtn_tarsk.col";
inline constexpr const char kMapLines[] = LGT_DATA_ROOT "/home/radar/temp/rdr/src/gis/F2R_LT_map1.bln";
inline constexpr const char kStationPrefix[] = LGT_DATA_ROOT "/DATA/CONFIG/AWS/aws_pos_han_";
inline constexpr const char kFontDir[] = LGT_DATA_ROOT "/DATA/CONFIG/FNT";
inline constexpr const char kTerrainDir[] = LGT_DATA_ROOT "/DATA/CONFIG/MAP/DEM/";

// One station list per zoom level from 1 to kStationLevels, named by the
// prefix and the level; deeper zoom levels use the last list.
inline constexpr int kStationLevels = 5;
inline std::string station_list(std::string_view prefix, int level) {
  return std::string(prefix) + std::to_string(level) + ".txt";
}

// The files in those folders: the station and legend fonts in kFontDir, the
// terrain in kTerrainDir (or in the folder handed to the terrain reader).
inline constexpr const char kStationFontName[] = "gulim.ttc";
inline constexpr const char kLegendFontName[] = "times.ttf";
inline constexpr const char kTerrainFileName[] = "srtm_1km_sub.bin";

// The fonts and the system fonts that the demo, test and fuzz trees copy in
// their place (Debian's fonts-nanum and fonts-liberation).
struct FontFile {
  const char* name;      // in kFontDir
  const char* stand_in;  // a system font
};
inline constexpr FontFile kFontFiles[] = {
    {kStationFontName, "/usr/share/fonts/truetype/nanum/NanumGothic.ttf"},
    {kLegendFontName, "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"},
};

// "dir/name"; a '/' that ends `dir` is kept, as the programs always had it.
inline std::string in_folder(std::string_view dir, std::string_view name) {
  std::string s(dir);
  s += '/';
  s += name;
  return s;
}

// The lightning files of each network: lightning/data_source.h.

// A compiled-in path without the data root setting ("/DATA/..."), for the
// tools, which take their root from the command line.
constexpr const char* without_root(const char* rooted) { return rooted + (sizeof(LGT_DATA_ROOT) - 1); }

}  // namespace paths
