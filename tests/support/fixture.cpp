/*
 * Builds the input files a test needs, runs a CGI program as a child process and takes its answer
 * apart. Grids and colour tables both go through write_file; run_cgi turns a CgiRun into a
 * ChildRun, collects the output streams in temporary files and returns them with the exit status,
 * ready for split_response and decode_png. Destructors remove the temporary directories and put
 * the time zone back. Helpers that write throw on failure, while removals ignore errors so that
 * they can serve as clean-up.
 */
#include "support/fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/child_process.h"
#include "util/paths.h"
#include "util/unique_fd.h"

namespace fs = std::filesystem;

namespace fixture {

// Every test program that links the fixture keeps its temporary files, and
// those of the programs it starts, under the build folder.
const bool kTempFolderSet = [] {
  // Runs while statics are initialised, so the variables are in place before a test or a child
  // process starts.
  setenv("TMPDIR", LGT_TEST_TMP, 1);
  setenv("TEST_TMPDIR", LGT_TEST_TMP "/", 1);
  return true;
}();

std::string temp_root() { return LGT_TEST_TMP; }

TempDir::TempDir(const char* tag) {
  // mkdtemp replaces the six X's in place, so the string must be writable and holds the final path
  // afterwards.
  std::string name = temp_root() + "/lgt_" + tag + "_XXXXXX";
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a directory like " + name);
  path_ = name;
}

TempDir::~TempDir() { remove_tree(path_); }

ZoneGuard::ZoneGuard(const char* zone) {
  // The old value is copied before setenv, which may invalidate the pointer from getenv. had_
  // tells an unset TZ from an empty one.
  if (const char* old = std::getenv("TZ")) {
    had_ = true;
    old_ = old;
  }
  setenv("TZ", zone, 1);
  // Makes the C library take up the changed TZ at once.
  tzset();
}

ZoneGuard::~ZoneGuard() {
  if (had_)
    setenv("TZ", old_.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

std::string rooted(const std::string& abs_path) { return std::string(LGT_DATA_ROOT) + abs_path; }

void write_file(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

void remove_tree(const std::string& path) {
  // With an error code remove_all reports failure without throwing, which matters because ~TempDir
  // calls this.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string grid_bytes(const std::vector<int32_t>& cells) {
  std::string bytes(cells.size() * sizeof(int32_t), '\0');
  for (size_t i = 0; i < cells.size(); ++i) {
    // Shifting an unsigned value gives the same bytes on every host: -2 becomes 0xFFFFFFFE and is
    // stored as FE FF FF FF.
    const auto v = static_cast<uint32_t>(cells[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + static_cast<size_t>(b)] = static_cast<char>(v >> (8 * b));
  }
  return bytes;
}

std::string gzip(const std::string& bytes, int level) {
  z_stream z{};
  // 15 is the largest window; adding 16 asks zlib for a gzip header and trailer instead of its
  // own.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound leaves room for the whole result, so a single deflate call with Z_FINISH must
  // reach Z_STREAM_END.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int ret = deflate(&z, Z_FINISH);
  // The length is taken while the stream is still open, and the stream is closed before a failure
  // is thrown, so nothing leaks.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

void write_grid(const std::string& path, const std::vector<int32_t>& cells) {
  write_file(path, gzip(grid_bytes(cells), 1));
}

std::string color_table_text(int levels, int entries) {
  std::ostringstream s;
  s << entries << " TEST\n";
  for (int p = 0; p < entries; ++p) {
    int r = 0, g = 0, b = 0;
    double rain = 0, dbz = p;
    if (p < 32) {
      if (p < levels) {
        r = 10 + p, g = 20, b = 30;
      } else {
        // Marks an empty slot: with 9 levels these are slots 9 to 31.
        rain = -99;
      }
    }
    switch (p) {
      case 34: r = 1, g = 2, b = 3; break;
      case 35: r = 250, g = 250, b = 250; break;
      case 36: r = 4, g = 5, b = 6; break;
      case 37: r = 7, g = 8, b = 9; break;
      case 38: r = 11, g = 12, b = 13; break;
      // Slots 32, 33 and those from 39 up become a grey of 100 + p, so slot 32 is (132, 132, 132).
      default: if (p >= 32) r = g = b = 100 + p;
    }
    s << p << ' ' << r << ' ' << g << ' ' << b << ' ' << rain << ' ' << dbz << '\n';
  }
  return s.str();
}

void install_color_table(int levels) { write_file(paths::kColorTable, color_table_text(levels)); }

// Each copy replaces the old file by a rename: a test process that has the
// old font mapped keeps reading it whole.
void install_fonts() {
  fs::create_directories(paths::kFontDir);
  for (const paths::FontFile& font : paths::kFontFiles) {
    const std::string to = paths::in_folder(paths::kFontDir, font.name);
    // The temporary name lies in the same folder, so the rename stays within one file system, and
    // the process id keeps test programs running side by side apart.
    const std::string tmp = to + ".tmp" + std::to_string(getpid());
    fs::copy_file(font.stand_in, tmp, fs::copy_options::overwrite_existing);
    fs::rename(tmp, to);
  }
}

void remove_fonts() {
  for (const paths::FontFile& font : paths::kFontFiles) {
    std::error_code ec;
    fs::remove(paths::in_folder(paths::kFontDir, font.name), ec);
  }
}

CgiResult run_cgi(const char* query, const char* tz) {
  CgiRun run;
  run.query = query;
  run.tz = tz;
  return run_cgi(run);
}

CgiResult run_cgi(const CgiRun& run) {
  std::string out_name = temp_root() + "/lgt_out_XXXXXX", err_name = temp_root() + "/lgt_err_XXXXXX";
  // With a stdout_path, out_name stays an unused template, which is why it is neither read nor
  // removed below.
  const UniqueFd out(run.stdout_path ? ::open(run.stdout_path, O_WRONLY | O_CLOEXEC) : mkstemp(out_name.data()));
  const UniqueFd err(mkstemp(err_name.data()));
  ChildRun child;
  child.program = run.program ? run.program : LGT_CGI_PATH;
  child.argument = run.argument;
  child.env.emplace_back("QUERY_STRING", run.query);
  if (run.tz) child.env.emplace_back("TZ", run.tz);
  for (const auto& [name, value] : run.env) child.env.emplace_back(name, value.c_str());
  // An output that could not be opened is passed on as kClosed, not as an invalid descriptor.
  child.out_fd = out ? out.get() : ChildRun::kClosed;
  child.err_fd = err.get();
  child.address_space = run.address_space;
  const ChildExit e = run_child(child);
  CgiResult r;
  if (!run.stdout_path) {
    r.out = read_file(out_name);
    unlink(out_name.c_str());
  }
  r.err = read_file(err_name);
  r.status = e.status;
  unlink(err_name.c_str());
  return r;
}

std::string split_response(const std::string& out, std::string* header) {
  const size_t p = out.find("\r\n\r\n");
  if (p == std::string::npos) {
    if (header) *header = out;
    return {};
  }
  // The header keeps its closing blank line, four bytes from p, so header and body together give
  // the whole output.
  if (header) *header = out.substr(0, p + 4);
  return out.substr(p + 4);
}

GdImage decode_png(const std::string& png) {
  return GdImage(gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data())));
}

int rgb_at(gdImagePtr im, int x, int y) {
  const int c = gdImageGetPixel(im, x, y);
  return (gdImageRed(im, c) << 16) | (gdImageGreen(im, c) << 8) | gdImageBlue(im, c);
}

}  // namespace fixture
