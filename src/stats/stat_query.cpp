#include "stats/stat_query.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "params/request_limits.h"
#include "request/canonical.h"

namespace {

struct Slot {
  size_t begin, len;
};

// The slots as the picture's parser splits them: a '&' at the very end adds
// no empty slot.
std::vector<Slot> slots_of(const std::string& q) {
  std::vector<Slot> out;
  size_t p = 0;
  while (p < q.size()) {
    const size_t amp = q.find('&', p);
    const size_t end = amp == std::string::npos ? q.size() : amp;
    out.push_back({p, end - p});
    p = amp == std::string::npos ? q.size() : amp + 1;
  }
  return out;
}

// Length of the name of a "name=value" slot, 0 when it is not one.
size_t name_length(const char* s, size_t len) {
  size_t n = 0;
  while (n < len && s[n] >= 'a' && s[n] <= 'z') ++n;
  return n > 0 && n < len && s[n] == '=' ? n : 0;
}

// Decimal degrees: optional sign, digits with at most one point, at least one digit.
bool degrees(const std::string& v, double* out) {
  if (v.empty() || v.size() > 32) return false;
  size_t k = v[0] == '-' || v[0] == '+' ? 1 : 0;
  int digits = 0, points = 0;
  for (; k < v.size(); ++k) {
    if (v[k] >= '0' && v[k] <= '9') ++digits;
    else if (v[k] == '.' && ++points == 1) continue;
    else return false;
  }
  if (digits == 0) return false;
  *out = std::strtod(v.c_str(), nullptr);
  return true;
}

}  // namespace

StatQuery split_stat_query(const char* query, RequestError* err) {
  *err = {};
  StatQuery out;
  const std::string q(query);
  const std::vector<Slot> slots = slots_of(q);
  size_t first = slots.size();
  while (first > 0 && name_length(q.data() + slots[first - 1].begin, slots[first - 1].len) > 0)
    --first;
  if (first == slots.size()) {
    out.picture = q;
    return out;
  }
  out.picture = first == 0 ? std::string() : q.substr(0, slots[first].begin - 1);

  if (slots.size() - first > static_cast<size_t>(kMaxNamedFields)) {
    *err = bad_request("fields: more than " + std::to_string(kMaxNamedFields));
    return out;
  }
  std::optional<double> lat, lon;
  std::string lat_text, lon_text;
  for (size_t k = first; k < slots.size(); ++k) {
    const std::string slot = q.substr(slots[k].begin, slots[k].len);
    const size_t n = name_length(slot.data(), slot.size());
    const std::string name = slot.substr(0, n), value = slot.substr(n + 1);
    if (slot.size() > static_cast<size_t>(limits::kMaxSlotLen)) {
      *err = bad_request("field " + name + ": longer than " + std::to_string(limits::kMaxSlotLen) +
                         " characters");
      return out;
    }
    std::optional<double>* target = name == "lat" ? &lat : name == "lon" ? &lon : nullptr;
    if (!target) {
      *err = bad_request("field " + name + ": unknown (known: lat, lon)");
      return out;
    }
    if (target->has_value()) {
      *err = bad_request("field " + name + ": given twice");
      return out;
    }
    double v = 0.0;
    const double bound = name == "lat" ? 90.0 : 180.0;
    if (!degrees(value, &v) || v < -bound || v > bound) {
      *err = bad_request("field " + name + ": decimal degrees from -" +
                         std::to_string(static_cast<int>(bound)) + " to " +
                         std::to_string(static_cast<int>(bound)) + " needed");
      return out;
    }
    *target = v;
    (name == "lat" ? lat_text : lon_text) = canonical_degrees(value);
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
    out.fields = "&lat=" + lat_text + "&lon=" + lon_text;
  }
  return out;
}
