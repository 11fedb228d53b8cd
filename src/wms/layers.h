#pragma once
// The map service's layers: one per network and period kind (the period
// table's and the data source's rows), and the map lines; their styles;
// and their TIME dimension: the values the files present give, and the
// request record a TIME value stands for.
#include <ctime>
#include <string>
#include <vector>

#include "lightning/data_source.h"
#include "params/param_info.h"
#include "params/period_kind.h"
#include "wms/kvp.h"

struct WmsLayer {
  std::string name;                     // "M_realtime", "P_day", "maplines"
  const NetworkFiles* network = nullptr;  // nullptr: the map lines
  const PeriodKind* kind = nullptr;
  bool lines() const { return network == nullptr; }
};
inline constexpr const char kLinesLayer[] = "maplines";

const std::vector<WmsLayer>& wms_layers();
const WmsLayer* find_layer(const std::string& name);

// Styles of the density layers: the composition flag they paint with.
struct WmsStyle {
  const char* name;
  const char* title;
  char comp_flg;
};
const std::vector<WmsStyle>& wms_styles();
// The style a request names ("" and "default": the first), or nullptr.
const WmsStyle* find_style(const std::string& name);

// Real-time windows: the default length and the name of the dimension
// that sets it (requested as DIM_WINDOW).
inline constexpr int kDefaultWindow = 60;
inline constexpr const char kWindowDimension[] = "window";

// One TIME value resolved: the request record's date-time and interval,
// and the text that names it.
struct WmsTime {
  PARAM_INFO var;     // fmode, tmode, comp_flg, date-time fields, seq, intv
  std::string label;  // "2026-07-15T09:00Z/2026-07-15T10:00Z", "2026-07-15"
};

// The record of a density layer's request: TIME (empty: the default),
// DIM_WINDOW (empty: kDefaultWindow) and the style's composition flag;
// `now` is the current time.
WmsTime resolve_time(const WmsLayer& layer, const std::string& time, const std::string& window,
                     char comp_flg, time_t now, WmsError* err);

// The TIME dimension of a layer as capabilities state it: the extent and
// the default value.
struct TimeExtent {
  std::string extent;
  std::string fallback;  // the default
};
TimeExtent time_extent(const WmsLayer& layer, time_t now);

// ISO 8601 minute in UTC of a time ("2026-07-15T09:00Z").
std::string utc_minute(time_t t);
