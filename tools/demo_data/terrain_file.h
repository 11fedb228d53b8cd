#pragma once
// The terrain model file: 1440 signed 16-bit little-endian heights per row,
// rows from north to south. The program places value k with the terrain
// projection into a 1440 x 1440 raster and reads that raster at the density
// grid's cell indices, so each value is given the land or sea of the density
// grid point whose indices it lands on.
#include <cstdint>
#include <string>

#include "map_outlines.h"
#include "util/raster.h"

namespace demo {

inline constexpr int kTerrainColumns = 1440;
inline constexpr int16_t kLandHeight = 100;
// Sea cells lie as far below 0 as land lies above, so that a resampled mask
// changes sign halfway between a land and a sea cell.
inline constexpr int16_t kSeaHeight = -100;

// Longitude and latitude of value k by the file's georeferencing.
LonLat terrain_value_position(int64_t k);
// Raster column and row of value k; false when it falls outside the raster.
bool terrain_value_cell(int64_t k, int* column, int* row);

struct TerrainStats {
  int rows = 0;          // file rows written
  int64_t placed = 0;    // values that land in the raster
  int64_t land = 0;      // of these, land
};
// The file's bytes: rows until the first row that lands wholly south of the
// raster, so that every raster row from 0 up that the file reaches is filled.
std::string terrain_bytes(const Raster<uint8_t>& land, TerrainStats* stats);

}  // namespace demo
