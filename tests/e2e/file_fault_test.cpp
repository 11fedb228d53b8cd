// Every fault of an installation file gets one log line naming its role, its
// path and the reason, and the picture still goes out; a grid file of a day
// without data is normal and logs nothing. Public answers carry no paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "util/paths.h"

namespace {

const std::string kTerrain = paths::in_folder(paths::kTerrainDir, paths::kTerrainFileName);
const std::string kStationFont = paths::in_folder(paths::kFontDir, paths::kStationFontName);
const std::string kLegendFont = paths::in_folder(paths::kFontDir, paths::kLegendFontName);
// The day matches the 20260715 in the queries below. SetUp does not write this file, so without
// further steps a test runs on a day without data.
const std::string kDayGrid = fixture::rooted("/DATA/OUTPUT/BIN/DSTR/202607/LGT_QNV_20260715.bin.gz");
std::string station_list(int level) { return std::string(paths::kStationPrefix) + std::to_string(level) + ".txt"; }

// The base query. The ones below vary it to bring in other files: the zoomed one for station lists
// and font, the popup for the legend font, the land one for terrain.
const char kDay[] = "N&M&D&202607150000&0&N&150&80&600&640&600&640";
const char kZoomed[] = "N&M&D&202607150000&0&N&150&80&600&640&600&640&2&300-320";
const char kPopup[] = "N&M&D&202607150000&0&P&150&80&600&640&600&640";
const char kLand[] = "L&M&D&202607150000&0&N&150&80&600&640&600&640";
// A view up to the grid's northern rows: the picture reads its files whole.
const char kNorth[] = "N&M&D&202607150000&0&N&150&-720&600&640&600&640";

// A gzip file of `cells` counts.
std::string gz_cells(size_t cells) {
  // Each count is 1 and takes four bytes, so 1440 * 1440 cells unpack to 8294400 bytes, a whole
  // grid.
  return fixture::gzip(fixture::grid_bytes(std::vector<int32_t>(cells, 1)), 1);
}

// A FIFO without a writer in a file's place: opening it to read would block.
void make_fifo(const std::string& path) {
  fixture::remove_tree(path);
  // mkfifo makes no folders. Writing a plain file first creates the parent folder, and the file is
  // then removed to free the name.
  fixture::write_file(path, "");
  fixture::remove_tree(path);
  // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
}

class FileFault : public testing::Test {
 protected:
  // Builds a tree without faults. It overwrites what is there, so a test can call it again to undo
  // damage.
  void SetUp() override {
    fixture::install_color_table();
    fixture::install_fonts();
    // One map line record: a header of two integers, the first being the point count, then two
    // points of two floats. That makes 8 + 16 = 24 bytes, so the case cut to 12 bytes ends inside
    // the first point.
    const int32_t rec[] = {2, 0};
    const float pts[] = {100, 100, 400, 100};
    fixture::write_file(paths::kMapLines, std::string(reinterpret_cast<const char*>(rec), sizeof rec) +
                                              std::string(reinterpret_cast<const char*>(pts), sizeof pts));
    fixture::write_file(kTerrain, std::string(2 * 1440 * 4, '\0'));
    // A list starts with its station count, followed by one station a line.
    for (int level = 1; level <= 5; ++level) fixture::write_file(station_list(level), "1\nX 38.0 126.0\n");
  }
  void TearDown() override {
    // The colour table is not removed here, so a test that takes it away has to put it back.
    fixture::remove_fonts();
    fixture::remove_tree(paths::kMapLines);
    fixture::remove_tree(kTerrain);
    fixture::remove_tree(kDayGrid);
    for (int level = 1; level <= 5; ++level) fixture::remove_tree(station_list(level));
  }
};

// Each case damages one file of a fresh tree, runs its query and checks the log and the picture.
// Expected lines are compared as beginnings, so those ending in ": " leave the reason open. In the
// short grid, 1440 * 3 + 5 = 4325 cells make the 17300 bytes named in its line. The grid that is
// no gzip stream has exactly a grid's size, so its length cannot give it away.
TEST_F(FileFault, EachFaultIsLoggedOnceAndThePictureStillGoesOut) {
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* query;
    std::string line;  // expected log line start; empty: no fault line at all
    bool unchanged = false;  // the picture is the undamaged tree's
  } cases[] = {
      {"map lines missing", [] { fixture::remove_tree(paths::kMapLines); }, kDay,
       std::string("file fault: map lines: ") + paths::kMapLines + ": No such file or directory"},
      {"map lines cut short",
       [] { fixture::write_file(paths::kMapLines, fixture::read_file(paths::kMapLines).substr(0, 12)); }, kDay,
       std::string("file fault: map lines: ") + paths::kMapLines + ": cut short"},
      {"map lines of one byte", [] { fixture::write_file(paths::kMapLines, "x"); }, kDay,
       std::string("file fault: map lines: ") + paths::kMapLines + ": cut short: a record header runs past"},
      {"map lines ending inside a record header",
       [] { fixture::write_file(paths::kMapLines, fixture::read_file(paths::kMapLines) + "\2\0\0\0\1\0"); }, kDay,
       std::string("file fault: map lines: ") + paths::kMapLines + ": cut short: a record header runs past", true},
      {"map lines with a negative point count",
       [] {
         // The fixture's own record is the first, so this one is reported as record 2. The line
         // before it is still drawn, which keeps the picture unchanged.
         const int32_t rec[] = {-3, 0};
         fixture::write_file(paths::kMapLines, fixture::read_file(paths::kMapLines) +
                                                   std::string(reinterpret_cast<const char*>(rec), sizeof rec));
       },
       kDay, std::string("file fault: map lines: ") + paths::kMapLines + ": record 2 has a negative point count",
       true},
      {"map lines empty", [] { fixture::write_file(paths::kMapLines, ""); }, kDay,
       std::string("file fault: map lines: ") + paths::kMapLines + ": empty"},
      {"map lines a FIFO", [] { make_fifo(paths::kMapLines); }, kDay,
       std::string("file fault: map lines: ") + paths::kMapLines + ": a FIFO, not a regular file"},
      {"terrain missing", [] { fixture::remove_tree(kTerrain); }, kLand,
       "file fault: terrain: " + kTerrain + ": No such file or directory"},
      {"terrain cut short", [] { fixture::write_file(kTerrain, std::string(2 * 1440 + 7, '\0')); }, kLand,
       "file fault: terrain: " + kTerrain + ": cut short"},
      {"station list missing", [] { fixture::remove_tree(station_list(1)); }, kZoomed,
       "file fault: station list: " + station_list(1) + ": No such file or directory"},
      {"station list cut short", [] { fixture::write_file(station_list(1), "3\nX 38.0 126.0\nY 37"); },
       kZoomed, "file fault: station list: " + station_list(1) + ": cut short: 1 of 3 stations"},
      {"station list a folder",
       [] {
         fixture::remove_tree(station_list(1));
         // Writing a file below the list's name makes that name a folder.
         fixture::write_file(station_list(1) + "/x", "");
       },
       kZoomed, "file fault: station list: " + station_list(1) + ": Is a directory"},
      {"station font missing", [] { fixture::remove_tree(kStationFont); }, kZoomed,
       "file fault: station font: " + kStationFont + ": "},
      {"legend font missing", [] { fixture::remove_tree(kLegendFont); }, kPopup,
       "file fault: legend font: " + kLegendFont + ": "},
      {"day grid cut short", [] { fixture::write_file(kDayGrid, gz_cells(1440 * 3 + 5)); }, kDay,
       "file fault: day grid: " + kDayGrid + ": cut short, 17300 of 8294400 bytes"},
      {"day grid damaged", [] { fixture::write_file(kDayGrid, gz_cells(1440 * 1440).substr(0, 40) + "garbage"); },
       kDay, "file fault: day grid: " + kDayGrid + ": "},
      {"day grid longer than a grid", [] { fixture::write_file(kDayGrid, gz_cells(1440 * 1440 + 1)); }, kNorth,
       "file fault: day grid: " + kDayGrid + ": longer than a grid"},
      {"day grid no gzip stream, of a grid's size",
       [] { fixture::write_file(kDayGrid, std::string(1440 * 1440 * 4, '\1')); }, kDay,
       "file fault: day grid: " + kDayGrid + ": damaged, not a gzip stream"},
      {"day grid a FIFO", [] { make_fifo(kDayGrid); }, kDay,
       "file fault: day grid: " + kDayGrid + ": unreadable, a FIFO, not a regular file", true},
      {"day grid absent: a day without data", [] {}, kDay, ""},
      {"day grid whole", [] { fixture::write_file(kDayGrid, gz_cells(1440 * 1440)); }, kDay, ""},
  };
  // Taken before any damage and without a day grid, so an unreadable grid marked `unchanged` has
  // to give the picture of a day without data.
  std::map<std::string, std::string> undamaged;  // by query
  for (const char* q : {kDay, kZoomed, kPopup, kLand, kNorth})
    undamaged[q] = fixture::split_response(fixture::run_cgi(q).out, nullptr);
  for (const Case& c : cases) {
    // gtest calls SetUp and TearDown once per test; calling them here gives every case its own
    // tree, so no damage reaches the next one.
    SetUp();
    c.damage();
    const fixture::CgiResult r = fixture::run_cgi(c.query);
    std::string header;
    const std::string body = fixture::split_response(r.out, &header);
    // A fault in one of these files must not fail the request: the exit status stays 0 and a
    // readable PNG comes out.
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(header.rfind("Content-type: image/png\r\n", 0), 0u) << c.name;
    EXPECT_TRUE(fixture::decode_png(body)) << c.name;
    if (c.unchanged) {
      // Compared as a bool, so a failure does not print the bytes of two PNGs.
      EXPECT_TRUE(body == undamaged[c.query]) << c.name << ": the picture changed";
    }
    const size_t at = r.err.find("file fault: ");
    if (c.line.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.name << "\n" << r.err;
    } else {
      // If no fault was logged, the comparison starts at 0 and fails normally; npos as a position
      // would throw.
      EXPECT_EQ(r.err.compare(at == std::string::npos ? 0 : at, c.line.size(), c.line), 0)
          << c.name << "\n" << r.err;
      // Searches on from just behind the first hit, so a second fault line of any kind fails the
      // case.
      EXPECT_EQ(r.err.find("file fault: ", at + 1), std::string::npos) << c.name << ": logged twice\n" << r.err;
    }
    TearDown();
  }
}

// A picture reads a grid file only as far as the rows it shows: damage past
// them goes unnoticed there, and the picture is the one of the whole file's
// cells. The numbers program reads the file whole and logs the fault.
TEST_F(FileFault, DamagePastTheShownRowsIsLoggedByTheNumbersProgram) {
  const std::string whole = gz_cells(1440 * 1440);
  std::string damaged = whole;
  // XOR with a value other than zero is sure to change the byte. It lies nine tenths into the
  // packed stream, past the rows that kDay shows.
  damaged[whole.size() * 9 / 10] ^= 0x55;
  const struct {
    const char* name;
    std::string content;
    const char* reason;
  } cases[] = {
      {"longer than a grid", gz_cells(1440 * 1440 + 1), "longer than a grid"},
      {"cut near its end", whole.substr(0, whole.size() * 9 / 10), "cut short"},
      {"damaged near its end", damaged, "damaged"},
  };
  fixture::write_file(kDayGrid, whole);
  // The reference here is the picture of a whole grid, unlike in the test above, where the day has
  // none.
  const std::string picture = fixture::split_response(fixture::run_cgi(kDay).out, nullptr);
  for (const auto& c : cases) {
    fixture::write_file(kDayGrid, c.content);
    const fixture::CgiResult shown = fixture::run_cgi(kDay);
    // The picture program has to stay silent about the damage, while the numbers program, run
    // below on the same file, has to report it.
    EXPECT_EQ(shown.err.find("file fault: "), std::string::npos) << c.name << "\n" << shown.err;
    EXPECT_TRUE(fixture::split_response(shown.out, nullptr) == picture) << c.name << ": the picture changed";
    fixture::CgiRun run;
    run.query = kDay;
    // Same query, other program: the run differs from the one above in the executable alone.
    run.program = LGT_STAT_CGI_PATH;
    const fixture::CgiResult numbers = fixture::run_cgi(run);
    EXPECT_EQ(numbers.status, 0) << c.name;
    const std::string line = "file fault: day grid: " + kDayGrid + ": " + c.reason;
    // Looked for anywhere in the log, so other lines may stand around it.
    EXPECT_NE(numbers.err.find(line), std::string::npos) << c.name << "\n" << numbers.err;
  }
}

TEST_F(FileFault, PublicAnswersNameTheRoleNotThePath) {
  // Unlike the files above, the colour table is one the picture cannot do without: the answer
  // becomes a 500.
  fixture::remove_tree(paths::kColorTable);
  const fixture::CgiResult r = fixture::run_cgi(kDay);
  // Put back before the checks, as the run is over and TearDown does not restore it.
  fixture::install_color_table();
  // The whole output is compared, so a path anywhere in the headers or body would fail the test.
  EXPECT_EQ(r.out,
            "Status: 500 Internal Server Error\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\n"
            "colour table: cannot be opened: No such file or directory\n");
  // The log, in contrast, has to name the path as well as the role.
  EXPECT_NE(r.err.find(std::string("file fault: colour table: ") + paths::kColorTable +
                       ": cannot be opened: No such file or directory\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
