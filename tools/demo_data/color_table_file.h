#pragma once
// The demo colour table: nine density levels from pale blue to purple on a
// light background, with the fixed colours at positions 32 to 39.
#include <string>

namespace demo {

// The table's text: count, title, then one "position R G B rain dbz" line per
// entry. Level k's dbz value is the day threshold between levels k and k + 1.
std::string color_table_text();

}  // namespace demo
