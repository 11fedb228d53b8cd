#pragma once
// Helpers shared by the tests: fixture files under the test data root,
// running the CGI program, reading back its picture.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "util/gd_image.h"

namespace fixture {

// The folder for the tests' temporary files, under the build folder.
std::string temp_root();

// A fresh directory under temp_root(), removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const char* tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets the process time zone for one test and restores the previous one.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone);
  ~ZoneGuard();
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// Sets the number of worker threads (LGT_THREADS) for one scope, then
// unsets it.
class ThreadsGuard {
 public:
  explicit ThreadsGuard(const char* n) { setenv("LGT_THREADS", n, 1); }
  ~ThreadsGuard() { unsetenv("LGT_THREADS"); }
  ThreadsGuard(const ThreadsGuard&) = delete;
  ThreadsGuard& operator=(const ThreadsGuard&) = delete;
};

// The compiled-in data root of this build followed by `abs_path`.
std::string rooted(const std::string& abs_path);
// Writes `content` to `path`, creating the directories on the way.
void write_file(const std::string& path, const std::string& content);
void remove_tree(const std::string& path);
std::string read_file(const std::string& path);

// Grid files of any length (a whole grid has kGridFileCells cells): the
// cells' little-endian bytes; bytes as one gzip member (zlib's level, 6 as
// gzwrite's default); and the cells written to `path` as a gzip file (level
// 1), making the folders on the way.
std::string grid_bytes(const std::vector<int32_t>& cells);
std::string gzip(const std::string& bytes, int level = 6);
void write_grid(const std::string& path, const std::vector<int32_t>& cells);

// A colour table of `levels` level slots (then empty slots up to 31) and the
// fixed colours: level k is (10 + k, 20, 30); frame (1, 2, 3), background
// (250, 250, 250), map lines (4, 5, 6), station mark (7, 8, 9), names (11, 12, 13).
std::string color_table_text(int levels = 9, int entries = 40);
// Those colours as 0xRRGGBB, as rgb_at gives them.
inline constexpr int kBackgroundRgb = 0xFAFAFA;
inline constexpr int kFrameRgb = 0x010203;
inline constexpr int kLineRgb = 0x040506;
inline constexpr int kMarkRgb = 0x070809;
inline constexpr int kNameRgb = 0x0B0C0D;
inline constexpr int level_rgb(int k) { return ((10 + k) << 16) | (20 << 8) | 30; }
// Writes it to the compiled-in colour table path.
void install_color_table(int levels = 9);

// Copies real fonts from the Debian font packages into the compiled-in font
// directory under the program's file names: NanumGothic (Hangul) as the
// station font "gulim.ttc", Liberation Serif as the legend font "times.ttf".
void install_fonts();
void remove_fonts();

struct CgiResult {
  std::string out;  // standard output bytes
  std::string err;  // standard error text
  int status = -1;  // exit status
};
// Runs the CGI executable; `query` nullptr leaves QUERY_STRING unset.
CgiResult run_cgi(const char* query, const char* tz = "UTC");

// The same with more of the process's surroundings set.
struct CgiRun {
  const char* query = nullptr;
  const char* tz = "UTC";
  std::vector<std::pair<std::string, std::string>> env;  // further variables
  const char* stdout_path = nullptr;  // standard output to this file, not captured
  unsigned long address_space = 0;    // RLIMIT_AS in bytes, 0 unlimited
  const char* program = nullptr;      // the executable; nullptr: the picture program
  const char* argument = nullptr;     // one command-line word, or none
};
CgiResult run_cgi(const CgiRun& run);

// Splits "header\r\n\r\nbody"; returns the body, header into *header.
std::string split_response(const std::string& out, std::string* header);
// Decodes a PNG held in memory.
GdImage decode_png(const std::string& png);
// RGB of the pixel as 0xRRGGBB.
int rgb_at(gdImagePtr im, int x, int y);

}  // namespace fixture
