#pragma once
// The fixture tree of the whole-request targets: a colour table, fonts, map
// lines, station files of every zoom level, a terrain file, raw strike files
// of 2019-03-30 and 31 and day, month and year grids of both networks, under
// the data root of this build. Written once (a stamp file tells), each file
// replaced whole.
namespace fuzz {
void make_fixture_tree();
}  // namespace fuzz
