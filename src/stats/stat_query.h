#pragma once
// The query of the activity program: the picture's positional query,
// unchanged, then optional named fields of this program's own.
//
// The fields are split off as request/named_fields.h says: lat and lon
// (decimal degrees north and east, together), the point whose nearest
// activity and counts within radii are asked for; min, the picture's count
// threshold.
#include <cstdint>
#include <optional>
#include <string>

#include "cgi/request_error.h"
#include "stats/nearest.h"

struct StatQuery {
  std::string picture;            // the picture's query
  std::optional<GeoPoint> point;  // lat and lon
  int32_t cell_min = 0;           // min
  std::string fields;             // the named fields in canonical form: "&lat=..&lon=..&min=.." or less
};

// Splits `query` (not null); a field that cannot be served sets `err`.
StatQuery split_stat_query(const char* query, RequestError* err);
