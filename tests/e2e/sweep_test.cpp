// Randomized sweep, fixed seed: random and mutated queries, each composed in
// process over a data tree whose files are rewritten, damaged and cut from
// time to time. Every query must get its 400 answer or a complete picture
// (a 500 answer when the colour table is unusable), whatever the files hold;
// the sanitizer build turns any wrong memory access or undefined arithmetic
// on the way into a failure.
#include <gd.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "app/compose.h"
#include "lightning/data_source.h"
#include "request/parameter.h"
#include "support/fixture.h"
#include "util/paths.h"
#include "util/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using Rng = std::mt19937;

// Draws random queries and random data files from one seeded generator, parses each query with
// param_setting_from and puts a share of the accepted ones through compose_picture, all in this
// process. The write functions each renew one kind of file, sound, damaged, cut or missing, and
// the sweep calls them before every eighth picture, so the pictures between share their files. The
// generator goes by reference through these helpers: one draw more or less shifts all that follow
// it. pick gives 0 to n - 1 and needs n above 0; one_in and between rest on it.
int pick(Rng& r, int n) { return static_cast<int>(r() % static_cast<unsigned>(n)); }
bool one_in(Rng& r, int n) { return pick(r, n) == 0; }
// Both ends can come up: between(r, 1, 8) is 1 + pick(r, 8). The count hi - lo + 1 must be
// positive and fit an int; the widest call here, 0 to 999999999, gives 1000000000.
int between(Rng& r, int lo, int hi) { return lo + pick(r, hi - lo + 1); }

constexpr int kFrameRgb = fixture::kFrameRgb;

// Request minutes the data tree has files around: a spring and an autumn
// daylight-saving change in Europe/Berlin, a month end and a leap day.
const char* const kDates[] = {"201903310130", "201903310200", "201903302355", "201910270230",
                              "201910270059", "201903010000", "201602290000", "201903311259"};
// Each day a request minute falls on, with the day before it, so that an interval reaching back
// over midnight can still meet a file.
const char* const kDays[] = {"20190329", "20190330", "20190331", "20191026", "20191027",
                             "20190228", "20190301", "20160228", "20160229"};
const char* const kMonths[] = {"201901", "201902", "201903", "201910", "201601", "201602"};
const char* const kYears[] = {"2016", "2017", "2018", "2019"};

// Fills a file name pattern from a date of 4, 6 or 8 digits. Missing parts fall back to January
// and to the first, so "2016" stands for 1 January 2016 and "201902" for 1 February 2019.
std::string pattern_path(const char* pattern, const std::string& ymd) {
  tm t{};
  t.tm_year = std::stoi(ymd.substr(0, 4)) - 1900;
  t.tm_mon = ymd.size() >= 6 ? std::stoi(ymd.substr(4, 2)) - 1 : 0;
  t.tm_mday = ymd.size() >= 8 ? std::stoi(ymd.substr(6, 2)) : 1;
  t.tm_hour = 12;
  char out[4096];
  std::strftime(out, sizeof out, pattern, &t);
  return out;
}

// ---- Data files ----------------------------------------------------------

// Odd decimals; the last two do not read as numbers at all.
std::string odd_float(Rng& r, bool readable = false) {
  const char* const odd[] = {"nan", "-inf", "inf", "1e39", "-1e39", "1e-45", "-90", "90", "0x1p4",
                             "3.4028235e38", "1e", "."};
  // A readable draw stops after the first ten entries, so unreadable forms must stay at the end of
  // the list, and both counts must follow its length.
  return odd[pick(r, readable ? 10 : 12)];
}

// Formats a sound record between 29 and 44 N and 119 and 134 E, then spoils it in 8 of 24 draws.
// Seconds are drawn in whole thousandths up to 59.999, so the three decimals never round up to 60.
std::string strike_line(Rng& r, const std::string& ymd) {
  char line[256];
  const int month = std::stoi(ymd.substr(4, 2)), day = std::stoi(ymd.substr(6, 2));
  const int year = std::stoi(ymd.substr(0, 4)) - 2000;
  std::snprintf(line, sizeof line,
                "%02d/%02d/%02d %02d:%02d:%06.3f %8.4f %9.4f %6.1f %d 0.5 0.3 1.2 3 0.8 %d %c\n",
                month, day, year, pick(r, 24), pick(r, 60), pick(r, 60000) / 1000.0,
                29.0 + pick(r, 15000) / 1000.0, 119.0 + pick(r, 15000) / 1000.0,
                pick(r, 400) / 10.0 - 20.0, pick(r, 3), pick(r, 12), "GCgc"[pick(r, 4)]);
  std::string s = line;
  switch (pick(r, 24)) {
    // The new length is at least one short of the old, so the newline goes too and the next record
    // runs on in the same line.
    case 0: s.resize(static_cast<size_t>(pick(r, static_cast<int>(s.size())))); break;
    case 1: s[static_cast<size_t>(pick(r, static_cast<int>(s.size())))] = static_cast<char>(pick(r, 256)); break;
    case 2: s.insert(static_cast<size_t>(pick(r, static_cast<int>(s.size()))), 1, '\0'); break;
    case 3: s = std::string(static_cast<size_t>(between(r, 1000, 2100)), "9 /:"[pick(r, 4)]) + "\n"; break;
    case 4: s = "MM/DD/YY HH:MM:SS LAT LON\n"; break;
    case 5: s = "\n"; break;
    case 6: {  // an odd number where the position goes
      // Date and time fill indexes 0 to 20, so the space found is at index 21. With the 8
      // characters of latitude after it, that makes the 9 replaced.
      const size_t at = s.find(' ', 20);
      s.replace(at, 9, " " + odd_float(r) + " ");
      break;
    }
    // Index 0 is the month and, in the next case, index 9 the hour. Values from -9 to 150 are out
    // of range or, with one or three characters, also shift the rest of the record.
    case 7: s.replace(0, 2, std::to_string(between(r, -9, 150))); break;
    case 8: s.replace(9, 2, std::to_string(between(r, -9, 150))); break;
    default: break;
  }
  return s;
}

// Leaves a quarter of the files out, gives one in six of the others at most one record, and cuts
// one in four at any byte. Each record draws its own time, so a file is not in time order.
void write_raw_files(Rng& r) {
  for (const char* day : kDays) {
    for (const char* pattern : {kNetworkM.raw, kNetworkP.raw}) {
      const std::string path = pattern_path(pattern, day);
      if (one_in(r, 4)) {
        fixture::remove_tree(path);
        continue;
      }
      std::string text;
      const int lines = one_in(r, 6) ? pick(r, 2) : pick(r, 200);
      for (int i = 0; i < lines; ++i) text += strike_line(r, day);
      if (one_in(r, 4) && !text.empty()) text.resize(static_cast<size_t>(pick(r, static_cast<int>(text.size()))));
      fixture::write_file(path, text);
    }
  }
}

// Gives cell values at the ends of the range and around small limits. Two cells of the largest
// value already sum past 32 bits. The 11 must follow the length of the list.
int32_t odd_cell(Rng& r) {
  const int32_t odd[] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                         -12800, -12700, -12699, -1, 1, 24, 25, 1000, 1 << 30};
  return odd[pick(r, 11)];
}

std::string gz_bytes(const std::vector<int32_t>& cells) { return fixture::gzip(fixture::grid_bytes(cells), 1); }

// Sets up to 299 cells of a zero grid, fewer when a cell is hit twice, where the later value
// stays. n must be above 0 because the position is a remainder by it.
std::vector<int32_t> sparse_cells(Rng& r, size_t n) {
  std::vector<int32_t> cells(n, 0);
  for (int k = pick(r, 300); k > 0; --k) {
    const size_t at = static_cast<size_t>(r()) % cells.size();
    cells[at] = one_in(r, 4) ? odd_cell(r) : pick(r, 2000);
  }
  return cells;
}

// Whole grids, compressed once: compressing 8 MB per file would cost more
// than the pictures.
const std::vector<std::string>& whole_grids() {
  // Built on the first call and kept for the whole run. Its own generator with a fixed seed keeps
  // the making of the grids from taking draws out of the sweep's sequence.
  static const std::vector<std::string> grids = [] {
    Rng r(1440);
    std::vector<std::string> out;
    for (int k = 0; k < 3; ++k) out.push_back(gz_bytes(sparse_cells(r, 1440 * 1440)));
    return out;
  }();
  return grids;
}

// Half the draws return early with a file that is missing, empty, raw or garbage after a gzip
// header. The other half reach the end and get a gzip grid, either one of the three whole ones or
// a new one of 1 to 57600 cells, at most 40 rows.
void write_grid_file(Rng& r, const std::string& path) {
  switch (pick(r, 8)) {
    case 0: fixture::remove_tree(path); return;
    case 1: fixture::write_file(path, ""); return;
    case 2: {  // not compressed: read as it is
      std::string raw(static_cast<size_t>(pick(r, 12000)), '\0');
      for (char& c : raw) c = static_cast<char>(pick(r, 256));
      fixture::write_file(path, raw);
      return;
    }
    case 3: {  // a gzip header and then garbage
      std::string raw = "\x1f\x8b\x08";
      for (int i = pick(r, 4000); i > 0; --i) raw += static_cast<char>(pick(r, 256));
      fixture::write_file(path, raw);
      return;
    }
    default: break;
  }
  // A sparse grid, whole or short, its compressed stream whole or cut.
  std::string gz = one_in(r, 3) ? whole_grids()[static_cast<size_t>(pick(r, 3))]
                                : gz_bytes(sparse_cells(r, static_cast<size_t>(pick(r, 1440 * 40) + 1)));
  // The min keeps this a cut: resize to more than the present length would add zero bytes after
  // the stream.
  if (one_in(r, 3)) gz.resize(std::min(gz.size(), static_cast<size_t>(pick(r, 30000))));
  fixture::write_file(path, gz);
}

// Rewrites 38 files a call: 9 days, 6 months and 4 years for each of two networks.
void write_grid_files(Rng& r) {
  for (const char* pattern : {kNetworkM.day, kNetworkP.day})
    for (const char* day : kDays) write_grid_file(r, pattern_path(pattern, day));
  for (const char* pattern : {kNetworkM.month, kNetworkP.month})
    for (const char* month : kMonths) write_grid_file(r, pattern_path(pattern, month));
  for (const char* pattern : {kNetworkM.year, kNetworkP.year})
    for (const char* year : kYears) write_grid_file(r, pattern_path(pattern, year));
}

const std::string kTerrainFile = paths::in_folder(paths::kTerrainDir, paths::kTerrainFileName);

void write_terrain(Rng& r) {
  if (one_in(r, 5)) {
    fixture::remove_tree(kTerrainFile);
    return;
  }
  // Whole rows of the north (where the values land in the raster) and a
  // trailing part row or odd byte; now and then the whole 1440 rows.
  const size_t rows = one_in(r, 12) ? 1440 : static_cast<size_t>(pick(r, 60));
  // Rows are 2880 bytes, and 0 to 4 bytes more leave the file ending at a row, after one or two
  // heights of the next, or in the middle of one.
  std::string bytes(rows * 1440 * 2 + static_cast<size_t>(pick(r, 5)), '\0');
  // Stops before a single last byte, which stays zero.
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
    int v = pick(r, 8) == 0 ? between(r, -32768, 32767) : between(r, -50, 200);
    // Low byte first, two's complement: -50 is written as CE FF.
    bytes[k] = static_cast<char>(v & 0xFF);
    bytes[k + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  fixture::write_file(kTerrainFile, bytes);
}

void put_i32(std::string* out, int32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }
void put_f32(std::string* out, float v) { out->append(reinterpret_cast<const char*>(&v), 4); }

// Mostly gives -300 to 1000 in steps of a thousandth. Among the rest, 3e38 and -3e38 are finite,
// yet their difference is beyond a float, and 1e-40 is subnormal.
float line_coordinate(Rng& r) {
  switch (pick(r, 30)) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return 3e38f;
    case 4: return -3e38f;
    case 5: return 1e-40f;
    case 6: return static_cast<float>(between(r, -5000000, 5000000));
    default: return static_cast<float>(between(r, -300000, 1000000)) / 1000.0f;
  }
}

// Writes records of a point count, a code and then the points as pairs of floats, with nothing
// between records. A false count therefore makes a reader take the following records for points,
// or points for records.
void write_map_lines(Rng& r) {
  if (one_in(r, 6)) {
    fixture::remove_tree(paths::kMapLines);
    return;
  }
  std::string out;
  for (int rec = pick(r, 60); rec > 0; --rec) {
    int32_t num = between(r, 1, 8);
    if (one_in(r, 40)) num = one_in(r, 2) ? between(r, -3, 0) : std::numeric_limits<int32_t>::max();
    put_i32(&out, num);
    put_i32(&out, between(r, -2, 10));
    // At most 8 points follow whatever the count says: none for a count of 0 or below, 8 for the
    // largest int32, which no file here can satisfy.
    for (int32_t k = 0; k < std::min(num, 8); ++k) {
      put_f32(&out, line_coordinate(r));
      put_f32(&out, line_coordinate(r));
    }
  }
  if (one_in(r, 3) && !out.empty()) out.resize(static_cast<size_t>(pick(r, static_cast<int>(out.size()))));
  fixture::write_file(paths::kMapLines, out);
}

std::string station_path(int level) { return std::string(paths::kStationPrefix) + std::to_string(level) + ".txt"; }

// Starts at byte 33, so no space, tab or newline can split the name. Bytes above 127 come at
// random and seldom make valid UTF-8, and one name in ten may run to 3000 bytes.
std::string station_token(Rng& r) {
  std::string s;
  const int len = one_in(r, 10) ? between(r, 32, 3000) : between(r, 1, 40);
  for (int i = 0; i < len; ++i) {
    char c = static_cast<char>(between(r, 33, 255));
    s += c;
  }
  return s;
}

void write_stations(Rng& r) {
  for (int level = 1; level <= 5; ++level) {
    if (one_in(r, 6)) {
      fixture::remove_tree(station_path(level));
      continue;
    }
    const int n = pick(r, 12);
    std::string text;
    // Half the draws give a first line that is too large, negative, no number or missing. The
    // others promise up to two stations more than follow: for n = 5 the line says 5, 6 or 7.
    switch (pick(r, 8)) {
      case 0: text = "99999999999999999999\n"; break;
      case 1: text = "-7\n"; break;
      case 2: text = "x\n"; break;
      case 3: break;
      default: text = std::to_string(n + pick(r, 3)) + "\n"; break;
    }
    for (int i = 0; i < n; ++i) {
      text += station_token(r) + " ";
      text += (one_in(r, 10) ? odd_float(r) : std::to_string(29.0 + pick(r, 15000) / 1000.0)) + " ";
      text += (one_in(r, 10) ? odd_float(r) : std::to_string(119.0 + pick(r, 15000) / 1000.0)) + "\n";
    }
    if (one_in(r, 4) && !text.empty()) text.resize(static_cast<size_t>(pick(r, static_cast<int>(text.size()))));
    fixture::write_file(station_path(level), text);
  }
}

// A colour table: the level slots in use, empty slots, then the fixed colours
// with the frame at (1, 2, 3). Returns whether it is usable.
bool write_color_table(Rng& r) {
  // The returned flag decides whether the sweep expects a picture or a 500, so every table written
  // below this branch and the next must stay readable, however odd its values.
  const int kind = pick(r, 16);
  if (kind == 0) {
    // Usable tables have 39 to 256 entries, so 38 and 257 lie just outside. "40" lacks the word
    // after the count, and the fifth text breaks off within its first entry of six values.
    const char* const bad[] = {"", "38 T\n", "257 T\n", "40\n", "40 T 0 1 2 3 4\n", "x"};
    fixture::write_file(paths::kColorTable, bad[pick(r, 6)]);
    return false;
  }
  if (kind == 1) {
    fixture::remove_tree(paths::kColorTable);
    return false;
  }
  const int entries = one_in(r, 4) ? between(r, 39, 256) : 40;
  const int levels = one_in(r, 3) ? pick(r, 33) : 9;
  std::string text = std::to_string(entries) + " " + std::string(static_cast<size_t>(between(r, 1, 40)), 'T') + "\n";
  for (int p = 0; p < entries; ++p) {
    int cr = 100 + p % 100, cg = 200, cb = p / 2;
    std::string rain = "0", dbz = std::to_string(pick(r, 200));
    // Slots from levels up to 31 are marked empty, and so is one in eight of those in use, which
    // leaves gaps between the levels.
    if (p < 32 && (p >= levels || one_in(r, 8))) rain = one_in(r, 2) ? "-99" : "-99.0";
    if (p < 32 && one_in(r, 20)) rain = "nan";
    // Asks for a readable number, since "1e" or "." would spoil the table while the function still
    // returns true.
    if (one_in(r, 20)) dbz = odd_float(r, true);
    if (p == 34) cr = 1, cg = 2, cb = 3;
    // Entry 34 is left out because complete_picture looks for the exact frame colour. The other
    // entries keep green at 200, so none of them can pass for the frame.
    if (p != 34 && one_in(r, 30)) cr = between(r, -1000, 1000);
    // The separator is a space or a newline, so several entries may share a line.
    text += std::to_string(p) + " " + std::to_string(cr) + " " + std::to_string(cg) + " " +
            std::to_string(cb) + " " + rain + " " + dbz + (one_in(r, 3) ? " " : "\n");
  }
  fixture::write_file(paths::kColorTable, text);
  return true;
}

void write_fonts(Rng& r) {
  switch (pick(r, 4)) {
    case 0: fixture::remove_fonts(); break;
    case 1: {  // cut or damaged font files
      // Starts from whole fonts each time, so damage from an earlier round does not add up. Each
      // file is then cut below 20000 bytes or has 64 bytes overwritten at random places.
      fixture::install_fonts();
      for (const paths::FontFile& font : paths::kFontFiles) {
        const std::string path = paths::in_folder(paths::kFontDir, font.name);
        std::string bytes = fixture::read_file(path);
        if (one_in(r, 2)) bytes.resize(static_cast<size_t>(pick(r, 20000)));
        else for (int k = 0; k < 64; ++k) bytes[static_cast<size_t>(r()) % bytes.size()] = static_cast<char>(r());
        fixture::write_file(path, bytes);
      }
      break;
    }
    default: fixture::install_fonts(); break;
  }
  // gd keeps the faces it has loaded; let the next picture open the files.
  gdFontCacheShutdown();
}

// ---- Queries ---------------------------------------------------------------

std::string number(Rng& r, int lo, int hi) {
  // Seven draws in eight stay within lo and hi. The others give the ends of int32, the first value
  // beyond either end, an empty slot, text, or a number far out of range.
  switch (pick(r, 48)) {
    case 0: return std::to_string(std::numeric_limits<int32_t>::max() - pick(r, 2));
    case 1: return std::to_string(std::numeric_limits<int32_t>::min() + pick(r, 200));
    case 2: return one_in(r, 2) ? "2147483648" : "-2147483649";
    case 3: return "";
    case 4: return one_in(r, 2) ? "abc" : " +12x";
    case 5: return std::to_string(between(r, -100000000, 100000000));
    default: return std::to_string(between(r, lo, hi));
  }
}

// Shapes the argument to its step code: one pair for 2, 5 and 6, two pairs for 3 and 4, and a pair
// or nothing for the rest. Most positions run up to disp + 10, so some fall just outside the
// picture.
std::string step_argument(Rng& r, char code, int disp) {
  auto px = [&]() -> std::string {
    switch (pick(r, 16)) {
      case 0: return "";
      case 1: return std::to_string(between(r, 0, 999999999));
      case 2: return std::to_string(between(r, 0, 99999));
      default: return std::to_string(between(r, 0, disp + 10));
    }
  };
  if (one_in(r, 40)) return "9999999999999999999";  // beyond 32 bits
  switch (code) {
    case '2': case '5': return px() + "-" + px();
    // These are offsets with 10000 added, so no minus sign meets the dash between them: -20 is
    // written 9980.
    case '6': return std::to_string(10000 + between(r, -disp, disp)) + "-" +
                     std::to_string(10000 + between(r, -disp, disp));
    case '3': case '4': {
      if (one_in(r, 4)) {  // a box or drag of size 0
        const std::string a = px(), b = px();
        return a + "-" + b + "-" + a + "-" + b;
      }
      return px() + "-" + px() + "-" + px() + "-" + px();
    }
    default: return one_in(r, 2) ? "" : px() + "-" + px();
  }
}

// Fills slots 0 to 12, adds one slot per step argument and joins them all with "&". Most slots
// draw from sound and unsound values alike, so a query may be wrong in several places at once.
std::string random_query(Rng& r) {
  const char* const comp[] = {"N", "L", "S", "T", "O", "M", "R", "W", "", "x", "Land"};
  const char* const net[] = {"M", "P", "M", "P", "", "MM", "m", "PPP", "PPPP"};
  const char* const period[] = {"R", "D", "M", "Y", "R", "D", "r", "x", ""};
  const char* const size[] = {"N", "P", "", "Popup"};
  std::vector<std::string> s(13);
  s[0] = comp[pick(r, 11)];
  s[1] = net[pick(r, 9)];
  s[2] = period[pick(r, 9)];
  switch (pick(r, 40)) {
    case 0: {
      s[3].clear();
      for (int i = 0; i < 12; ++i) s[3] += static_cast<char>('0' + pick(r, 10));
      break;
    }
    // Cuts the date to 0 to 12 characters; only 12 leaves it whole.
    case 1: s[3] = std::string(kDates[pick(r, 8)]).substr(0, static_cast<size_t>(pick(r, 13))); break;
    case 2: s[3] = std::string(kDates[pick(r, 8)]) + std::string(static_cast<size_t>(pick(r, 25)), 'x'); break;
    case 3: s[3] = one_in(r, 2) ? "190001000000" : "209912319999"; break;
    default: s[3] = kDates[pick(r, 8)]; break;
  }
  const char tm = s[2].empty() ? '\0' : s[2][0];
  const int caps[] = {20160, 100, 100, 100};
  const int cap = tm == 'R' ? caps[0] : tm == 'D' ? caps[1] : tm == 'M' ? caps[2] : tm == 'Y' ? caps[3] : 10;
  // One draw in 20 takes the cap for the period or one more, to try both sides of the limit. The
  // cap hangs on the first letter of slot 2, which is why that slot is drawn earlier.
  s[4] = one_in(r, 20) ? std::to_string(cap + pick(r, 2)) : number(r, -5, tm == 'R' ? 3000 : 6);
  s[5] = size[pick(r, 4)];
  // Picture sizes: small mostly, so that thousands of pictures stay quick.
  auto disp = [&]() -> std::string {
    switch (pick(r, 80)) {
      case 0: return "1441";
      case 1: return "0";
      case 2: return "1442";
      case 3: return "-1";
      case 4: return "600";
      case 5: return "1441";
      default: return std::to_string(between(r, 1, 90));
    }
  };
  // Slots 10 and 11 come first because slots 8 and 9 copy them in a third of the queries, and the
  // step arguments are scaled to the larger of the two.
  s[10] = disp();
  s[11] = disp();
  const int dx = std::atoi(s[10].c_str()), dy = std::atoi(s[11].c_str());
  s[6] = number(r, -2000, 2000);
  s[7] = number(r, -2000, 2000);
  s[8] = one_in(r, 3) ? s[10] : number(r, -50, 2000);
  s[9] = one_in(r, 3) ? s[11] : number(r, -50, 2000);
  if (one_in(r, 3)) s[6] = "150", s[7] = "80";

  const int steps = one_in(r, 30) ? 21 : pick(r, 8);
  // Repeats set the weights: 2, 5 and 6 have four places each, 3 and 4 two, the others one. That
  // makes 21 characters, the number drawn from below.
  const char codes[] = "2222555566663344017a/";
  for (int i = 0; i < steps; ++i) {
    const char c = codes[pick(r, 21)];
    s[12] += c;
    // Arguments are appended in the order of the codes in slot 12, so the first code belongs to
    // slot 13, the second to slot 14.
    s.push_back(step_argument(r, c, std::max(dx, dy)));
  }
  // Without steps, half the queries drop slot 12 and the "&" before it; the others end in an empty
  // slot.
  if (steps == 0 && one_in(r, 2)) s.resize(12);
  if (one_in(r, 10)) s.push_back("");  // an empty slot at the end

  std::string q;
  for (size_t i = 0; i < s.size(); ++i) q += (i ? "&" : "") + s[i];
  // Now and then a blunt edit of the text itself.
  if (one_in(r, 12) && !q.empty()) {
    const size_t at = static_cast<size_t>(pick(r, static_cast<int>(q.size())));
    switch (pick(r, 4)) {
      case 0: q.erase(at, 1); break;
      case 1: q.insert(at, 1, "&-0123456789% +\x80"[pick(r, 16)]); break;
      case 2: q.resize(at); break;
      default: q.insert(at, std::string(static_cast<size_t>(between(r, 100, 140)), '7')); break;
    }
  }
  return q;
}

// ---- The sweep -------------------------------------------------------------

// The requests' diagnostic lines are silenced; sanitizer reports still go
// to the test's standard error.
class Sweep : public testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stderr);
    // Keeps a copy of the test's standard error, to restore it in TearDown and to carry sanitizer
    // reports meanwhile.
    saved_stderr_.reset(fcntl(2, F_DUPFD_CLOEXEC, 0));
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(saved_stderr_.get())));
#endif
    // dup2 makes descriptor 2 its own reference to the null device, so devnull may close at the
    // end of this statement. If the open fails, standard error stays as it was.
    if (const UniqueFd devnull = open_fd("/dev/null", O_WRONLY)) dup2(devnull.get(), 2);
  }
  void TearDown() override {
    // Flushes while descriptor 2 still leads to the null device, so nothing buffered appears on
    // the restored one.
    std::fflush(stderr);
    dup2(saved_stderr_.get(), 2);
    saved_stderr_.reset();
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(2)));
#endif
    // The sweep may have left Europe/Berlin set, and later tests in this process would inherit it.
    setenv("TZ", "UTC", 1);
    tzset();
    gdFontCacheShutdown();
    for (const char* pattern : {kNetworkM.raw, kNetworkP.raw, kNetworkM.day, kNetworkP.day})
      for (const char* day : kDays) fixture::remove_tree(pattern_path(pattern, day));
    for (const char* pattern : {kNetworkM.month, kNetworkP.month})
      for (const char* month : kMonths) fixture::remove_tree(pattern_path(pattern, month));
    for (const char* pattern : {kNetworkM.year, kNetworkP.year})
      for (const char* year : kYears) fixture::remove_tree(pattern_path(pattern, year));
    fixture::remove_tree(kTerrainFile);
    fixture::remove_tree(paths::kMapLines);
    for (int level = 1; level <= 5; ++level) fixture::remove_tree(station_path(level));
    fixture::remove_fonts();
    fixture::install_color_table();  // tests beside this one expect a usable table
  }

 private:
  UniqueFd saved_stderr_;
};

::testing::AssertionResult complete_picture(gdImagePtr im, const PARAM_INFO& var) {
  // The legend strip adds 46 columns and the bottom frame one row: a map area of 90 x 60 gives 136
  // x 61.
  if (gdImageSX(im) != var.nDispX + 46 || gdImageSY(im) != var.nDispY + 1)
    return ::testing::AssertionFailure() << "size " << gdImageSX(im) << " x " << gdImageSY(im);
  // The frame lies over every layer, in both kinds of picture.
  for (int x = 0; x <= var.nDispX; ++x)
    for (int y : {0, var.nDispY})
      if (fixture::rgb_at(im, x, y) != kFrameRgb) return ::testing::AssertionFailure() << "frame at " << x << "," << y;
  for (int y = 0; y <= var.nDispY; ++y)
    for (int x : {0, var.nDispX})
      if (fixture::rgb_at(im, x, y) != kFrameRgb) return ::testing::AssertionFailure() << "frame at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

TEST_F(Sweep, EveryQueryGetsItsAnswerWhateverTheFilesHold) {
  Rng r(20260718);
  const int kQueries = 6000;
  const int kPictures = 300;  // each costs the whole density grid
  bool usable = true;
  int pictures = 0, refused = 0, composed = 0;
  for (int n = 0; n < kQueries; ++n) {
    const std::string q = random_query(r);
    SCOPED_TRACE(q);
    RequestError err;
    const PARAM_INFO var = param_setting_from(q.c_str(), &err);
    if (err) {
      ++refused;
      ASSERT_EQ(err.status, 400);
      ASSERT_TRUE(err.message.rfind("slot ", 0) == 0 || err.message.rfind("query: ", 0) == 0) << err.message;
      ASSERT_EQ(err.message.find('\n'), std::string::npos);
      continue;
    }
    // Pictures for a share of the served queries; large ones are few.
    if (composed >= kPictures || !one_in(r, 6)) continue;
    // Map areas above 40000 pixels pass one time in five. A query dropped here or just above was
    // still parsed, so parsing covers the whole run even after the last picture.
    if (static_cast<int64_t>(var.nDispX) * var.nDispY > 200 * 200 && !one_in(r, 5)) continue;
    // composed grows right after this block, so the files change before pictures 0, 8, 16 and so
    // on, and the fonts before 0, 32, 64.
    if (composed % 8 == 0) {
      write_raw_files(r);
      write_grid_files(r);
      write_terrain(r);
      write_map_lines(r);
      write_stations(r);
      if (composed % 32 == 0) write_fonts(r);
      // The first batch skips the random table and gets the standard one below, so it has to give
      // pictures. The flag then holds for all eight pictures of a batch, as the table does.
      usable = composed == 0 || write_color_table(r);
      if (composed == 0) fixture::install_color_table();
      setenv("TZ", one_in(r, 3) ? "Europe/Berlin" : "UTC", 1);
      // Makes the C library take up the TZ just set.
      tzset();
    }
    ++composed;
    RequestError compose_err;
    GdImage im = compose_picture(var, &compose_err);
    // An unusable table must give no picture at all, whatever the other files hold.
    if (!usable) {
      ASSERT_FALSE(im);
      ASSERT_EQ(compose_err.status, 500);
      continue;
    }
    ASSERT_TRUE(im) << compose_err.message;
    ASSERT_FALSE(compose_err);
    ASSERT_TRUE(complete_picture(im.get(), var));
    ++pictures;
  }
  // The sweep reaches both answers in numbers.
  EXPECT_GT(pictures, kPictures / 2);
  // Guards the mix of queries: of 6000, more than 600 and fewer than 3000 must be refused, or the
  // generator has drifted to one side and the sweep tests little of the other.
  EXPECT_GT(refused, kQueries / 10);
  EXPECT_LT(refused, kQueries / 2);
}

}  // namespace
