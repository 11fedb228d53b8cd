#pragma once
// The pictures of the map service: a map of density layers and map lines in
// any offered frame, the value at one of its pixels, the legend, and the
// picture of an exception.
#include <ctime>
#include <string>
#include <vector>

#include "cgi/request_error.h"
#include "wms/crs.h"
#include "wms/kvp.h"
#include "wms/layers.h"

struct MapRequest {
  MapFrame frame;
  std::vector<const WmsLayer*> layers;  // drawn in order, later ones on top
  std::vector<const WmsStyle*> styles;  // one per layer
  std::string time, window;             // TIME and DIM_WINDOW as given
  bool transparent = false;
  int bgcolor = 0xFFFFFF;
};

// The map as a PNG: each pixel centre projected onto the density grid and
// sampled as the picture's resampler samples it (resample_detail::sample),
// classed by the period kind's thresholds and the colour table; empty
// cells take the background colour, or are transparent in an RGBA PNG.
// A request the time values refuse sets `err`; a server-side fault returns
// it as `fault`.
std::string render_map(const MapRequest& req, time_t now, WmsError* err, RequestError* fault);

// What the density layers hold at pixel (i, j) of a map.
struct CellInfo {
  std::string layer, time;
  bool in_grid = false;  // the pixel centre lies on a grid cell
  double lon = 0, lat = 0;
  int col = 0, row = 0;  // the cell a strike at that point is counted in
  int count = 0;         // its strikes
  int level = -1;        // its density level (colour table position), -1: none
};
std::vector<CellInfo> feature_info(const MapRequest& req, int i, int j, time_t now, WmsError* err,
                                   RequestError* fault);

// The legend of a layer: the picture's legend strip, its boxes fitted into
// `height` (at least kMinLegendHeight) pixels.
inline constexpr int kMinLegendHeight = 60;
std::string render_legend(const WmsLayer& layer, int height, RequestError* fault);

// A picture of `width` x `height` in the background colour (transparent
// if asked) with `message` written in it (empty: none).
std::string render_exception_image(int width, int height, int bgcolor, bool transparent,
                                   const std::string& message);
