/*
 * Builds the height bytes by walking the file's values in order, projecting each value's position
 * to a raster cell and looking that cell up in the land mask. Values outside the raster stay sea.
 * Row bytes and counts are held back until the row proves to reach the raster.
 */
#include "terrain_file.h"

#include "lightning/lamcproj.h"
#include "render/topo.h"
#include "util/numeric.h"

namespace demo {
namespace {

constexpr int kMaxRows = 4000;

// Low byte first whatever the host's byte order: -100 is 0xFF9C and goes out as 9C, FF.
void put_i16(std::string* out, int16_t v) {
  const uint16_t u = static_cast<uint16_t>(v);
  out->push_back(static_cast<char>(u & 0xFF));
  out->push_back(static_cast<char>(u >> 8));
}

}  // namespace

LonLat terrain_value_position(int64_t k) {
  return {topo_longitude(static_cast<int>(k % kTerrainColumns)), topo_latitude(k / kTerrainColumns)};
}

// Both outputs are set even when the result is false; terrain_bytes relies on row to tell north
// from south.
bool terrain_value_cell(int64_t k, int* column, int* row) {
  static const lamc_parameter map = topo_map_parameter();
  const LonLat p = terrain_value_position(k);
  float x, y;
  lamcproj(&p.lon, &p.lat, &x, &y, 0, map);
  *column = trunc_i32(static_cast<double>(x) + 0.5) + 280;
  *row = trunc_i32(static_cast<double>(y) + 0.5) - 550;
  return *column >= 0 && *column < kGridSize && *row >= 0 && *row < kGridSize;
}

std::string terrain_bytes(const Raster<uint8_t>& land, TerrainStats* stats) {
  std::string out, row_bytes;
  TerrainStats st;
  for (int r = 0; r < kMaxRows; ++r) {
    bool reaches_raster = false;
    TerrainStats row_st;
    row_bytes.clear();
    for (int c = 0; c < kTerrainColumns; ++c) {
      int col, row;
      int16_t v = kSeaHeight;
      const int64_t k = static_cast<int64_t>(r) * kTerrainColumns + c;
      if (terrain_value_cell(k, &col, &row)) {
        ++row_st.placed;
        if (land[row][col]) {
          v = kLandHeight;
          ++row_st.land;
        }
      }
      // Tested outside the bounds check, so a row wholly beyond the raster's other edges doesn't
      // end the file.
      if (row >= 0) reaches_raster = true;
      put_i16(&row_bytes, v);
    }
    if (!reaches_raster) break;  // this row and all later ones fall south of the raster
    out += row_bytes;
    st.rows = r + 1;
    st.placed += row_st.placed;
    st.land += row_st.land;
  }
  if (stats) *stats = st;
  return out;
}

}  // namespace demo
