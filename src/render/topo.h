#pragma once
#include "params/param_info.h"
#include "util/raster.h"

// Terrain heights for every picture pixel (nDispY rows of nDispX), built from
// the terrain file (paths::kTerrainFileName) in the folder `topo_map_path`.
Raster<short> get_topo_data(const PARAM_INFO& var, const char* topo_map_path);

// A long-running program keeps the whole projected raster of the terrain
// file between requests (4 MB) and reads the file again only when its
// identity (device, inode, size, change and modification times) differs
// from the one the raster was read from; the pictures are the same. Off by
// default: a process of one request reads only the cells its picture needs.
void keep_terrain_between_requests(bool on);

// The terrain file projected onto the 1440 x 1440 raster that get_topo_data
// resamples: cells no value reaches hold the empty marker.
Raster<short> topo_high_data(const char* topo_map_path);

// The per-pixel terrain heights resampled from a 1440 x 1440 raster.
Raster<short> topo_resample(const PARAM_INFO& var, const short* const* high);

// Terrain projection and the geographic position of file column c, row r.
struct lamc_parameter;
lamc_parameter topo_map_parameter();
float topo_longitude(int c);
float topo_latitude(long long r);
