#pragma once
// Writes the demo data tree: colour table, raw day files of both networks,
// map line file, terrain file, station files and fonts, under a root that
// stands in for the program's compiled-in data root.
#include <cstdint>
#include <ostream>
#include <string>

#include "civil_date.h"
#include "storm_model.h"

namespace demo {

// The program's compiled-in path `compiled` moved under `root`: the path's
// data root prefix is replaced by `root`.
std::string under_root(const std::string& root, const char* compiled);
// The raw day file of a network for a day, under `root`.
std::string raw_day_path(const std::string& root, Network net, const CivilDate& day);

// Writes `data` to `path` through a temporary file and a rename, creating the
// directories on the way; false with a message in *error on failure.
bool write_file_atomic(const std::string& path, const std::string& data, std::string* error);

struct GenerateOptions {
  std::string root;
  CivilDate date{2026, 7, 15};  // last day of raw files
  int days = 3;
  uint64_t seed = 1;
  std::string outlines;  // outline text file; when empty, the installed one or one prepared with Node
};

// Writes the tree and reports each file on `log`; false on the first failure,
// with the reason on `log`.
bool generate(const GenerateOptions& opt, std::ostream& log);

}  // namespace demo
