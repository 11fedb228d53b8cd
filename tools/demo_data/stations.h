#pragma once
// Station lists of zoom levels 1 to 5: Korean cities and weather stations
// and the main cities around them, with Hangul names (UTF-8).
#include <string>
#include <vector>

namespace demo {

struct Station {
  const char* name;  // one token, at most 31 bytes
  float lat, lon;    // degrees
  int level;         // first zoom level that names it
};

const std::vector<Station>& stations();

// The station file of a zoom level: the count, then "name lat lon" per line,
// every station of that level and of the levels above it.
std::string station_file_text(int level);

}  // namespace demo
