/*
 * Separates a query into the picture's positional part and the named fields lat, lon and min,
 * checks the fields and rebuilds them as canonical text. Checking stops at the first fault, with
 * the message in err; the StatQuery returned then may be only partly filled, so callers test err
 * first.
 */
#include "stats/stat_query.h"

#include <cstdlib>
#include <cstring>

#include "params/request_limits.h"
#include "request/canonical.h"
#include "request/named_fields.h"

namespace {

// Decimal degrees: optional sign, digits with at most one point, at least one digit.
bool degrees(const std::string& v, double* out) {
  if (v.empty() || v.size() > 32) return false;
  size_t k = v[0] == '-' || v[0] == '+' ? 1 : 0;
  int digits = 0, points = 0;
  // Stricter than strtod, which runs only after this loop: "5." and ".5" pass, "1e3", "inf" and "
  // 5" do not.
  for (; k < v.size(); ++k) {
    if (v[k] >= '0' && v[k] <= '9') ++digits;
    else if (v[k] == '.' && ++points == 1) continue;
    else return false;
  }
  // Catches "-" and ".", which the loop lets through.
  if (digits == 0) return false;
  *out = std::strtod(v.c_str(), nullptr);
  return true;
}

}  // namespace

StatQuery split_stat_query(const char* query, RequestError* err) {
  *err = {};
  StatQuery out;
  const NamedSplit split = split_named_fields(query, err);
  out.picture = split.positional;
  if (*err) return out;
  std::optional<double> lat, lon;
  std::string lat_text, lon_text;
  for (const NamedField& f : split.fields) {
    const std::string& name = f.name;
    if (name == "min") {
      if ((*err = read_min_field(f.value, &out.cell_min))) return out;
      continue;
    }
    std::optional<double>* target = name == "lat" ? &lat : name == "lon" ? &lon : nullptr;
    if (!target) {
      *err = bad_request("field " + name + ": unknown (known: lat, lon, min)");
      return out;
    }
    double v = 0.0;
    const double bound = name == "lat" ? 90.0 : 180.0;
    // The limits themselves are accepted: lat=-90 and lon=180 pass.
    if (!degrees(f.value, &v) || v < -bound || v > bound) {
      *err = bad_request("field " + name + ": decimal degrees from -" +
                         std::to_string(static_cast<int>(bound)) + " to " +
                         std::to_string(static_cast<int>(bound)) + " needed");
      return out;
    }
    *target = v;
    (name == "lat" ? lat_text : lon_text) = canonical_degrees(f.value);
  }
  if (lat.has_value() != lon.has_value()) {
    *err = bad_request(std::string("field ") + (lat ? "lon" : "lat") +
                       ": missing (lat and lon go together)");
    return out;
  }
  if (lat) {
    const GeoPoint p{*lat, *lon};
    if (!point_near_grid(p)) {
      *err = bad_request("field lat, lon: the point lies too far outside the map's grid");
      return out;
    }
    out.point = p;
    // Written lat first whatever the order received, so the same fields in another order give the
    // same canonical text.
    out.fields = "&lat=" + lat_text + "&lon=" + lon_text;
  }
  out.fields += min_field_text(out.cell_min);
  return out;
}
