#pragma once
#include "request/param_info.h"
#include "util/raster.h"

// Terrain heights for every picture pixel (nDispY rows of nDispX), built from
// "<dir>/srtm_1km_sub.bin".
Raster<short> get_topo_data(const PARAM_INFO& var, const char* topo_map_path);
