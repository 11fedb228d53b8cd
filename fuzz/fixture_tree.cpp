/*
 * Builds a small data tree on disk for the whole-request targets and runs a program's entry inside
 * the process with its output caught in memory. One number generator with a fixed seed passes
 * through the file builders in turn, so adding, dropping or moving a draw changes the contents of
 * what is built after it. Start-up must come before the first answer, because it sets the
 * environment and the files that the entry runs on. Answers share the process-wide QUERY_STRING
 * and cgiOut, so they must run one at a time.
 */
#include "fixture_tree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cgi/cgi.h"
#include "lightning/data_source.h"
#include "lightning/grid_file.h"
#include "support.h"
#include "util/file_handle.h"
#include "util/paths.h"

namespace fuzz {

namespace {

namespace fs = std::filesystem;

// Compared with the stamp on disk: a tree already built is kept until this text changes, so change
// it along with any builder below.
constexpr char kTreeVersion[] = "fixture tree 1";

// Deterministic numbers for the fixture files.
struct Lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  // Drops the low 8 bits, which repeat soonest in a generator modulo 2^32; n must be above 0, and
  // the result is 0 to n - 1.
  int below(int n) { return static_cast<int>((next() >> 8) % static_cast<uint32_t>(n)); }
};

// Weekday and day of the year stay 0, so a pattern can rely only on year, month, day and time.
std::string path_for(const char* pattern, int year, int month, int day) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  char out[4096];
  std::strftime(out, sizeof out, pattern, &t);
  return out;
}

// Replaces the file whole, so that a target process reading it meanwhile
// sees the old or the new file.
void put(const std::string& path, const std::string& bytes) {
  // The temporary name is in the target's own folder, so the rename stays on one file system and
  // swaps the file in one step.
  const std::string tmp = path + ".new";
  write_file(tmp, bytes);
  fs::rename(tmp, path);
}

std::string strikes(Lcg& r, int month, int day) {
  std::string text;
  char line[160];
  for (int i = 0; i < 300; ++i) {
    // Most strikes in the hours before noon, where the views look.
    const int hour = i % 3 ? 9 + r.below(4) : r.below(24);
    // Seconds stop at 59.999, so rounding to three decimals can't print 60.000.
    std::snprintf(line, sizeof line, "%02d/%02d/19 %02d:%02d:%06.3f %8.4f %9.4f %6.1f 1 0.5 0.3 1.2 3 0.8 %d %c\n",
                  month, day, hour, r.below(60), r.below(60000) / 1000.0, 33.0 + r.below(6000) / 1000.0,
                  125.0 + r.below(6000) / 1000.0, r.below(400) / 10.0 - 20.0, 1 + r.below(9), "GC"[r.below(2)]);
    text += line;
  }
  return text;
}

std::vector<int32_t> grid(Lcg& r) {
  std::vector<int32_t> cells(kGridFileCells, 0);
  for (int k = 0; k < 4000; ++k) {
    const int x = 400 + r.below(500), y = 500 + r.below(500);
    // A cell may be hit more than once and adds up; even 4000 hits of 3000 make 12,000,000, well
    // inside int32_t.
    cells[static_cast<size_t>(y) * 1440 + static_cast<size_t>(x)] += 1 + r.below(3000);
  }
  return cells;
}

// A grid file, replaced whole as put replaces files.
void put(const std::string& path, const std::vector<int32_t>& cells) {
  fs::create_directories(fs::path(path).parent_path());
  std::string error;
  require(write_grid_file(path, cells.data(), &error), "fixture grid cannot be written");
}

void put_f32(std::string* out, float v) { out->append(reinterpret_cast<const char*>(&v), 4); }
void put_i32(std::string* out, int32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); }

std::string map_lines(Lcg& r) {
  std::string out;
  for (int rec = 0; rec < 60; ++rec) {
    const int32_t n = 2 + r.below(12);
    put_i32(&out, n);
    // Record 4 gets kind 3, record 5 gets 5 % 3 = 2.
    put_i32(&out, rec % 5 == 4 ? 3 : rec % 3);  // kinds 0 to 2, and 3 (deep zoom only)
    float x = static_cast<float>(r.below(700)), y = static_cast<float>(r.below(720));
    for (int32_t k = 0; k < n; ++k) {
      put_f32(&out, x);
      put_f32(&out, y);
      // Each step is -20 to 20, so a line starting near 0 can wander to negative coordinates.
      x += static_cast<float>(r.below(41) - 20);
      y += static_cast<float>(r.below(41) - 20);
    }
  }
  return out;
}

std::string stations(Lcg& r, int level) {
  const int n = 4 * level;
  std::string text = std::to_string(n) + "\n";
  for (int i = 0; i < n; ++i)
    text += "ST" + std::to_string(level) + "_" + std::to_string(i) + " " + std::to_string(33.0 + r.below(6000) / 1000.0) +
            " " + std::to_string(125.0 + r.below(6000) / 1000.0) + "\n";
  return text;
}

std::string terrain(Lcg& r) {
  // 1440 rows of 1440 little-endian heights: land in the middle, sea around.
  std::string bytes(1440u * 1440u * 2u, '\0');
  for (int row = 0; row < 1440; ++row)
    for (int col = 0; col < 1440; ++col) {
      const int dx = col - 700, dy = row - 700;
      // Inside a circle of radius 300 heights are 50 to 549, outside -1 to -20; -1 is stored as
      // the bytes FF FF.
      const int h = dx * dx + dy * dy < 300 * 300 ? 50 + r.below(500) : -1 - r.below(20);
      const size_t at = (static_cast<size_t>(row) * 1440 + static_cast<size_t>(col)) * 2;
      bytes[at] = static_cast<char>(h & 0xFF);
      bytes[at + 1] = static_cast<char>((h >> 8) & 0xFF);
    }
  return bytes;
}

}  // namespace

void make_fixture_tree() {
  const std::string stamp = std::string(LGT_DATA_ROOT) + "/.fuzz-tree";
  if (const File f{std::fopen(stamp.c_str(), "r")}) {
    char have[64] = {};
    if (std::fgets(have, sizeof have, f.get()) && std::strcmp(have, kTreeVersion) == 0) return;
  }
  Lcg r{2019};
  fs::create_directories(LGT_DATA_ROOT);
  put(paths::kColorTable, color_table_text());
  install_fonts();
  put(paths::kMapLines, map_lines(r));
  for (int level = 1; level <= 5; ++level)
    put(std::string(paths::kStationPrefix) + std::to_string(level) + ".txt", stations(r, level));
  put(std::string(paths::kTerrainDir) + paths::kTerrainFileName, terrain(r));
  for (int day : {30, 31}) {
    // Strikes and day grids are drawn independently, so a grid does not hold the counts of its
    // day's raw file.
    put(path_for(kNetworkM.raw, 2019, 3, day), strikes(r, 3, day));
    put(path_for(kNetworkP.raw, 2019, 3, day), strikes(r, 3, day));
    put(path_for(kNetworkM.day, 2019, 3, day), grid(r));
    put(path_for(kNetworkP.day, 2019, 3, day), grid(r));
  }
  put(path_for(kNetworkM.month, 2019, 3, 1), grid(r));
  put(path_for(kNetworkP.month, 2019, 3, 1), grid(r));
  put(path_for(kNetworkM.year, 2019, 1, 1), grid(r));
  put(path_for(kNetworkP.year, 2019, 1, 1), grid(r));
  // Written last: a build that stops halfway leaves no matching stamp, and the next start builds
  // again.
  put(stamp, kTreeVersion);
}

void start_whole_request() {
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("LGT_TIME_LIMIT", "0", 1);
  make_fixture_tree();
}

std::string query_of(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  // The input has no closing NUL of its own, so the search is bounded by size.
  return std::string(text, strnlen(text, size));
}

std::string answer_of(int (*entry)(), const std::string& query, int* status) {
  setenv("QUERY_STRING", query.c_str(), 1);
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  require(out != nullptr, "no memory stream");
  cgiOut = out;
  *status = entry();
  // Closing flushes the stream and settles buf and len, so it must come before they are read.
  std::fclose(out);
  cgiOut = stdout;
  // Copied by length, since a PNG holds NUL bytes.
  std::string answer(buf, len);
  std::free(buf);
  return answer;
}

}  // namespace fuzz
