#pragma once
// The query of the activity program: the picture's positional query,
// unchanged, then optional named fields of this program's own.
//
// A named field is a slot "name=value" whose name is lower-case letters.
// The named fields are the run of such slots at the end of the query; the
// slot before them ends the picture's query, which is passed on as it is
// (up to the '&' before the first named field). No slot the picture reads
// has that form (letters, digits and '-' only, and '=' nowhere), so a
// picture query never loses a slot to the fields, and its own limits (33
// slots, 119 characters a slot) apply to it alone.
//
// Fields: lat and lon (decimal degrees north and east, together), the point
// whose nearest activity is asked for.
#include <optional>
#include <string>

#include "cgi/request_error.h"
#include "stats/nearest.h"

inline constexpr int kMaxNamedFields = 8;

struct StatQuery {
  std::string picture;            // the picture's query
  std::optional<GeoPoint> point;  // lat and lon
  std::string fields;             // the named fields in canonical form: "&lat=..&lon=.." or ""
};

// Splits `query` (not null); a field that cannot be served sets `err`.
StatQuery split_stat_query(const char* query, RequestError* err);
