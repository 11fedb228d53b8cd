/*
 * Separates the trailing name=value slots from a picture query and applies them on top of the
 * positional request. The split only looks at form, count, length and repeated names; whether a
 * name is known and its value fits is decided later, in read_picture_query. The positional part is
 * read first, because a field may depend on the period kind it sets. The first error stops the
 * reading, and the canonical text is written only when there was none.
 */
#include "request/named_fields.h"

#include <cstring>

#include "params/period_kind.h"
#include "params/request_limits.h"
#include "request/canonical.h"
#include "request/parameter.h"

namespace {

struct Slot {
  size_t begin, len;
};

// The slots as the picture's parser splits them: a '&' at the very end adds
// no empty slot.
std::vector<Slot> slots_of(const std::string& q) {
  // "a&&b" gives three slots, the middle one empty; "a&" gives one.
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
  // "min=5" gives 3; "=5" and "min" give 0. An empty value still counts as a field.
  return n > 0 && n < len && s[n] == '=' ? n : 0;
}

}  // namespace

NamedSplit split_named_fields(const char* query, RequestError* err) {
  *err = {};
  NamedSplit out;
  const std::string q(query);
  const std::vector<Slot> slots = slots_of(q);
  size_t first = slots.size();
  // Walks back from the end and stops at the first slot of another form, so a field followed by a
  // plain slot stays positional.
  while (first > 0 && name_length(q.data() + slots[first - 1].begin, slots[first - 1].len) > 0)
    --first;
  if (first == slots.size()) {
    out.positional = q;
    return out;
  }
  // Leaves out the '&' before the first field.
  out.positional = first == 0 ? std::string() : q.substr(0, slots[first].begin - 1);
  if (slots.size() - first > static_cast<size_t>(kMaxNamedFields)) {
    *err = bad_request("fields: more than " + std::to_string(kMaxNamedFields));
    return out;
  }
  for (size_t k = first; k < slots.size(); ++k) {
    const std::string slot = q.substr(slots[k].begin, slots[k].len);
    const size_t n = name_length(slot.data(), slot.size());
    NamedField f{slot.substr(0, n), slot.substr(n + 1)};
    if (slot.size() > static_cast<size_t>(limits::kMaxSlotLen)) {
      *err = bad_request("field " + f.name + ": longer than " + std::to_string(limits::kMaxSlotLen) +
                         " characters");
      return out;
    }
    for (const NamedField& g : out.fields)
      if (g.name == f.name) {
        *err = bad_request("field " + f.name + ": given twice");
        return out;
      }
    out.fields.push_back(std::move(f));
  }
  return out;
}

RequestError read_min_field(const std::string& value, int32_t* out) {
  // Digits only; the count stops growing once it is past the limit, so a
  // long text cannot overflow it.
  int64_t v = 0;
  bool ok = !value.empty() && value.size() <= 12;
  for (const char ch : value) {
    if (ch < '0' || ch > '9') {
      ok = false;
      break;
    }
    // The last step allowed starts from at most 1000000, so `v` ends at 10000009 or less.
    if (v <= kMaxCellMin) v = v * 10 + (ch - '0');
  }
  if (!ok || v > kMaxCellMin)
    return bad_request("field min: a count of strikes from 0 to " + std::to_string(kMaxCellMin) + " needed");
  *out = static_cast<int32_t>(v);
  return {};
}

// 0 and 1 both give no text, so they share one canonical query with a request without the field.
std::string min_field_text(int32_t cell_min) {
  return cell_min > 1 ? "&min=" + std::to_string(cell_min) : std::string();
}

RequestError read_show_field(const std::string& value, const PARAM_INFO& var, PictureLayers* out) {
  if (value == "density") *out = PictureLayers::kDensity;
  else if (value == "strikes") *out = PictureLayers::kStrikes;
  else if (value == "both") *out = PictureLayers::kBoth;
  else return bad_request("field show: density, strikes or both needed");
  // Density passes for any period; the other two need the single strikes of a real-time period.
  if (*out != PictureLayers::kDensity && !period_kind(var.tmode).real_time())
    return bad_request("field show: " + value + " is for real-time periods only");
  return {};
}

std::string show_field_text(PictureLayers layers) {
  switch (layers) {
    case PictureLayers::kStrikes: return "&show=strikes";
    case PictureLayers::kBoth: return "&show=both";
    default: return "";
  }
}

PARAM_INFO read_picture_query(const char* query, std::string* canonical, RequestError* err) {
  *err = {};
  if (!query) return param_setting_from(nullptr, err);
  const NamedSplit split = split_named_fields(query, err);
  if (*err) return {};
  PARAM_INFO var = param_setting_from(split.positional.c_str(), err);
  if (*err) return var;
  // The fields may come in either order; the canonical text below puts min before show regardless.
  for (const NamedField& f : split.fields) {
    if (f.name == "min") *err = read_min_field(f.value, &var.cell_min);
    else if (f.name == "show") *err = read_show_field(f.value, var, &var.layers);
    else *err = bad_request("field " + f.name + ": unknown (known: min, show)");
    if (*err) return var;
  }
  *canonical = canonical_query(split.positional.c_str(), var) + min_field_text(var.cell_min) +
               show_field_text(var.layers);
  return var;
}
