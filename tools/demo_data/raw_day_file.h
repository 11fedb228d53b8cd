#pragma once
// Raw strike day files: one text line per strike, in the layout the reader
// scans with "%d/%d/%d %d:%d:%f %f %f %f %d %f %f %f %d %f %d %c ".
#include <string>
#include <vector>

#include "civil_date.h"
#include "storm_model.h"

namespace demo {

// One line, ending in '\n': month/day/year-2000 hour:minute:seconds, latitude,
// longitude, impact, multiplicity, error ellipse (3), degrees of freedom,
// chi-square, sensor count, type.
std::string raw_line(const CivilDate& day, const Strike& s);
// All lines of `strikes`, in the given order.
std::string raw_lines(const CivilDate& day, const std::vector<Strike>& strikes);

// Milliseconds since midnight of the last complete line of a day file's text,
// or -1 when it holds no complete line.
int32_t last_line_ms(const std::string& text);

}  // namespace demo
