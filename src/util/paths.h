#pragma once
// Every compiled-in path of the program, each the data root setting followed
// by the path the program is deployed with.
#include "data_root.h"

namespace paths {

inline constexpr const char kColorTable[] = LGT_DATA_ROOT "/DATA/CONFIG/COL/qnv_lgtn_tarsk.col";
inline constexpr const char kMapLines[] = LGT_DATA_ROOT "/home/radar/temp/rdr/src/gis/F2R_LT_map1.bln";
inline constexpr const char kStationPrefix[] = LGT_DATA_ROOT "/DATA/CONFIG/AWS/aws_pos_han_";
inline constexpr const char kFontDir[] = LGT_DATA_ROOT "/DATA/CONFIG/FNT";
inline constexpr const char kTerrainDir[] = LGT_DATA_ROOT "/DATA/CONFIG/MAP/DEM/";

// The lightning files of each network: lightning/data_source.h.

// A compiled-in path without the data root setting ("/DATA/..."), for the
// tools, which take their root from the command line.
constexpr const char* without_root(const char* rooted) { return rooted + (sizeof(LGT_DATA_ROOT) - 1); }

}  // namespace paths
