#pragma once
// The fixture tree of the whole-request targets: a colour table, fonts, map
// lines, station files of every zoom level, a terrain file, raw strike files
// of 2019-03-30 and 31 and day, month and year grids of both networks, under
// the data root of this build. Written once (a stamp file tells), each file
// replaced whole.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {
void make_fixture_tree();

// The start of a whole-request target: UTC, no time limit of the program's
// own (libFuzzer's -timeout watches instead), the fixture tree.
void start_whole_request();
// The query of a fuzz input (up to its first NUL, where an environment
// value ends).
std::string query_of(const uint8_t* data, size_t size);
// The answer of a program's entry (cgiMain, wmsMain) to `query` as its
// QUERY_STRING, caught from cgiOut; the entry's return value in *status.
std::string answer_of(int (*entry)(), const std::string& query, int* status);
}  // namespace fuzz
