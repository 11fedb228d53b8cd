#pragma once
// Optional named fields after a query's positional slots.
//
// A named field is a slot "name=value" whose name is lower-case letters.
// The named fields are the run of such slots at the end of the query; the
// slot before them ends the positional query, which is passed on as it is
// (up to the '&' before the first named field). No slot the picture reads
// in canonical form has that form (letters, digits and '-' only, and '='
// nowhere), so a picture query never loses a slot to the fields, and its
// own limits (33 slots, 119 characters a slot) apply to it alone.
//
// Each program knows its own names; the canonical text lists the fields in
// the order of their names, each once, without the ones at their defaults.
//
//   lat, lon  the numbers program: the point (decimal degrees)
//   min       both programs: cells counting fewer strikes are background
//   show      the picture: density (the default), strikes or both
#include <cstdint>
#include <string>
#include <vector>

#include "cgi/request_error.h"
#include "params/param_info.h"

inline constexpr int kMaxNamedFields = 8;

struct NamedField {
  std::string name, value;
};

struct NamedSplit {
  std::string positional;          // the query before the fields
  std::vector<NamedField> fields;  // in the order given
};

// Splits `query` (not null). Too many fields, a field longer than a slot or
// a name given twice sets `err`.
NamedSplit split_named_fields(const char* query, RequestError* err);

// The largest count `min` takes.
inline constexpr int32_t kMaxCellMin = 1000000;

// min=N: N decimal digits, 0 to kMaxCellMin; 0 and 1 change nothing.
RequestError read_min_field(const std::string& value, int32_t* out);
// "&min=N" when it changes the picture, else "".
std::string min_field_text(int32_t cell_min);

// show=density|strikes|both; strikes and both for real-time periods only.
RequestError read_show_field(const std::string& value, const PARAM_INFO& var, PictureLayers* out);
// "&show=strikes" or "&show=both"; "" for density.
std::string show_field_text(PictureLayers layers);

// The picture's whole query: the positional slots (param_setting_from),
// then min and show. Sets *canonical to its canonical text.
PARAM_INFO read_picture_query(const char* query, std::string* canonical, RequestError* err);
