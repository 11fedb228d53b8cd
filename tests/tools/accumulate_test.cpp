/*
 * Runs the accumulator over small raw strike files in temporary roots and checks the day, month
 * and year grids it leaves, its messages and its exit statuses. strike_line makes the raw lines;
 * options with run_quiet, or command alone, start a run; read_grid and files_under read back what
 * it wrote. The grids are also compared with what the picture's readers, real_time_data_read and
 * lgt_data_read, make of the same files. Runs that change or end their own process go through a
 * forked child in command. Within a test the order matters: raw files must be in place before the
 * run that counts them, and later runs build on grids left by earlier ones.
 */
#include "accumulate/accumulate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lightning/accumulated.h"
#include "lightning/density_grid.h"
#include "lightning/lamcproj.h"
#include "lightning/nrutil.h"
#include "lightning/raw_strikes.h"
#include "support/fixture.h"
#include "util/file_handle.h"
#include "util/paths.h"

namespace {

namespace fs = std::filesystem;
using accumulate::Date;
using namespace std::chrono;

struct Strike {
  float lat, lon;
};

// Builds one raw line with the date as month/day/two-digit year and the seconds fixed at 12.5. For
// 2026-07-15 10:00 at (38, 126) it starts "07/15/26 10:00:12.500 38.0000 126.0000 -21.5".
// Coordinates are rounded to four decimals, so the file can hold a slightly different position
// from the Strike.
std::string strike_line(int yy, int mo, int dd, int hh, int mi, Strike s) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%06.3f %.4f %.4f %.1f 0 0.0 0.0 0.0 0 0.0 6 G\n", mo, dd,
                yy % 100, hh, mi, 12.5, s.lat, s.lon, -21.5);
  return buf;
}

// A longitude at latitude 38 whose column position lies in (lo, hi).
float lon_with_x_in(float lo, float hi) {
  const lamc_parameter map = comp_map_info().map;
  const float lat = 38.0f;
  // Walks east in small steps and returns the first longitude whose projected x lies strictly
  // inside the interval. An interval narrower than one step's move in x could be jumped over; that
  // ends in a test failure and the value 0.
  for (float lon = 115.0f; lon < 121.0f; lon += 0.0005f) {
    float x = 0, y = 0;
    lamcproj(&lon, &lat, &x, &y, 0, map);
    if (x > lo && x < hi) return lon;
  }
  ADD_FAILURE() << "no longitude found";
  return 0;
}

// Strikes over the grid and outside it: repeated cells, the reference point,
// both sides of the western edge, far outside, and a pole (no finite position).
std::vector<Strike> sample_strikes() {
  // The three computed longitudes sit around the western edge. Columns come from truncation toward
  // zero, so x in (-1, 0) still lands in column 0, while x in (-1.9, -1) becomes -1 and falls
  // outside. The gaps of 0.05 around zero keep rounding from moving a strike to the other side.
  return {{38.0f, 126.0f},          {38.0f, 126.0f},          {37.5665f, 126.978f},
          {33.45f, 126.55f},        {35.1796f, 129.0756f},    {43.0f, 131.0f},
          {30.0f, 123.0f},          {38.0f, lon_with_x_in(-1.0f, -0.05f)},
          {38.0f, lon_with_x_in(0.05f, 0.95f)}, {38.0f, lon_with_x_in(-1.9f, -1.0f)},
          {60.0f, 100.0f},          {-90.0f, 126.0f},         {37.5665f, 126.978f}};
}

// Decompresses the whole file and assembles its cells. An unopenable file is a test failure and
// yields the untouched grid; a short file leaves the remaining cells as they were, so callers that
// care about the length must look at raw_bytes, which counts all the decompressed bytes, also
// those beyond a grid.
accumulate::Grid read_grid(const std::string& path, size_t* raw_bytes = nullptr) {
  accumulate::Grid g;
  const GzFile f(gzopen(path.c_str(), "rb"));
  EXPECT_NE(f, nullptr) << path;
  if (!f) return g;
  std::vector<unsigned char> all;
  unsigned char buf[65536];
  int n;
  while ((n = gzread(f.get(), buf, sizeof buf)) > 0) all.insert(all.end(), buf, buf + n);
  if (raw_bytes) *raw_bytes = all.size();
  // Cells are little-endian whatever the host. The bytes are widened to uint32_t before the shift
  // because shifting a byte of 128 or more by 24 would overflow a signed int.
  for (size_t i = 0; i < g.cells.size() && 4 * i + 3 < all.size(); ++i)
    g.cells[i] = static_cast<int32_t>(static_cast<uint32_t>(all[4 * i]) | static_cast<uint32_t>(all[4 * i + 1]) << 8 |
                                      static_cast<uint32_t>(all[4 * i + 2]) << 16 |
                                      static_cast<uint32_t>(all[4 * i + 3]) << 24);
  return g;
}

accumulate::Options options(const std::string& root, const char* from, const char* to, const char* net = "both") {
  // Nine words, matching the count given to parse_args below; an added option needs both changed.
  const char* argv[] = {"lgt_accumulate", "--root", root.c_str(), "--from", from, "--to", to, "--network", net};
  accumulate::Options opt;
  std::string err;
  EXPECT_TRUE(accumulate::parse_args(9, argv, &opt, &err)) << err;
  return opt;
}

std::string run_quiet(const accumulate::Options& opt, int* status) {
  char* text = nullptr;
  size_t len = 0;
  FILE* report = open_memstream(&text, &len);
  *status = accumulate::run(opt, report, nullptr);
  // The buffer and length of a memory stream are only settled by a flush or close, so the text is
  // copied after fclose. The buffer then belongs to the caller and is freed here.
  std::fclose(report);
  std::string s(text, len);
  std::free(text);
  return s;
}

Date ymd(int y, unsigned m, unsigned d) { return year{y} / month{m} / day{d}; }

}  // namespace

TEST(Accumulate, DayFileCountsLikeTheRealTimePicture) {
  const fixture::TempDir root("acc");
  const NetworkFiles& net = *find_network('M');
  std::string text;
  int minute = 0;
  // Each strike gets a minute of its own, from 10:00 to 10:12, so the two strikes at the reference
  // point are separate lines that differ in time and must both count.
  for (const Strike& s : sample_strikes()) text += strike_line(2026, 7, 15, 10, minute++, s);
  // Lines that are no strikes must not enter the count: the report still speaks of 13.
  text += "a heading line\n\n";
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 15)), text);

  int status = -1;
  const std::string report = run_quiet(options(root.path(), "20260715", "20260715", "M"), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(report.find("M 20260715: 10 of 13 strikes inside the grid"), std::string::npos) << report;
  size_t bytes = 0;
  // Reading the size back as well shows that the file holds a full grid of 1440 x 1440 four-byte
  // cells, 8294400 bytes, and not just the cells that were hit.
  const accumulate::Grid day = read_grid(accumulate::expand(root.path(), net.day, ymd(2026, 7, 15)), &bytes);
  EXPECT_EQ(bytes, 1440u * 1440u * 4u);

  int64_t total = 0, column0 = 0;
  for (int y = 0; y < 1440; ++y) {
    column0 += day.at(0, y);
    for (int x = 0; x < 1440; ++x) total += day.at(x, y);
  }
  EXPECT_EQ(day.at(350, 440), 2);  // the reference point, twice
  // Thirteen strikes: one left of column -1, one far outside, one at the pole.
  EXPECT_EQ(total, 10);
  EXPECT_EQ(column0, 2);  // x in (-1, 0) and x in (0, 1) both truncate to 0

  // The real-time path over the same file, with a window of the whole day,
  // counts the same cells at a phone's display size (the reference point
  // lies east and north of its 330 x 352 pixels) as at the grid's size.
  PARAM_INFO var{};
  var.YY = 2026, var.MM = 7, var.DD = 15, var.HH = 23, var.min = 59;
  // 1439 minutes back from 23:59 is 00:00, so the window covers the day without reaching into the
  // one before.
  var.intv = 24 * 60 - 1;
  var.comp_flg = 'N';
  // Puts the test's root in place of the compiled-in one, so that the picture's reader opens the
  // same raw file as the accumulator did.
  const std::string pattern = root.path() + paths::without_root(net.raw);
  int lcount = 0;
  const std::vector<LDATA> strikes = ReadLightingRaw(var, pattern.c_str(), &lcount);
  ASSERT_EQ(lcount, 13);
  for (const auto& [width, height] : {std::pair{330, 352}, std::pair{1440, 1440}}) {
    var.nDispX = width, var.nDispY = height;
    // The bounds are inclusive, which gives 1441 rows and columns; the clearing below has to cover
    // 1441 cells of each row, while the comparison uses only the first 1440.
    int** grid = imatrix(0, 1440, 0, 1440);
    for (int r = 0; r <= 1440; ++r) std::memset(grid[r], 0, 1441 * sizeof(int));
    real_time_data_read(var, lcount, strikes.data(), grid);
    int64_t differing = 0;
    // The two grids are indexed differently: at(x, y) takes the column first, grid[y][x] the row.
    // The reference point is therefore at(350, 440) and grid[440][350].
    for (int y = 0; y < 1440; ++y)
      for (int x = 0; x < 1440; ++x)
        if (day.at(x, y) != grid[y][x]) ++differing;
    EXPECT_EQ(differing, 0) << width;
    EXPECT_EQ(grid[440][350], 2) << width;
    free_imatrix(grid, 0, 1440, 0, 1440);
  }
}

TEST(Accumulate, MonthAndYearSumTheDaysOnDiskAndTheDaysCounted) {
  const fixture::TempDir root("acc");
  const NetworkFiles& net = *find_network('P');
  const Strike seoul{37.5665f, 126.978f}, busan{35.1796f, 129.0756f};
  // 2026-07-01 was accumulated earlier; 07-14 and 07-15 are counted now;
  // 07-13 has no raw file; 2026-03 has a month file on disk.
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 1)), strike_line(2026, 7, 1, 0, 0, seoul));
  int status = -1;
  // This run leaves the day grid of July 1, which the last run has to pick up from disk because
  // that day is outside its range.
  run_quiet(options(root.path(), "20260701", "20260701", "P"), &status);
  ASSERT_EQ(status, 0);
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 3, 9)), strike_line(2026, 3, 9, 0, 0, busan));
  run_quiet(options(root.path(), "20260309", "20260309", "P"), &status);
  ASSERT_EQ(status, 0);
  // Without its day grid March survives only as a month grid, so the year can count it only by
  // summing months.
  fs::remove(accumulate::expand(root.path(), net.day, ymd(2026, 3, 9)));  // month file stays

  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 14)),
                      strike_line(2026, 7, 14, 1, 0, seoul) + strike_line(2026, 7, 14, 2, 0, busan));
  fixture::write_file(accumulate::expand(root.path(), net.raw, ymd(2026, 7, 15)),
                      strike_line(2026, 7, 15, 1, 0, seoul) + strike_line(2026, 7, 15, 1, 0, seoul));
  // The range starts on the day without a raw file: it is reported but is no fault, and no empty
  // day grid is made for it. July then sums three days, the 1st, 14th and 15th, and the year two
  // months, March and July.
  const std::string report = run_quiet(options(root.path(), "20260713", "20260715", "P"), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(report.find("P 20260713: no raw day file"), std::string::npos) << report;
  EXPECT_NE(report.find("P 202607: 3 days"), std::string::npos) << report;
  EXPECT_NE(report.find("P 2026: 2 months"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(accumulate::expand(root.path(), net.day, ymd(2026, 7, 13))));

  // The cells of the two cities are found by counting a single strike in a fresh grid and looking
  // for the cell that is set. Index i stands for column i % 1440 and row i / 1440, so i = 2890
  // would be column 10, row 2.
  int sx = -1, sy = -1, bx = -1, by = -1;
  {
    accumulate::Grid one;
    accumulate::count_strike(seoul.lat, seoul.lon, &one);
    for (size_t i = 0; i < one.cells.size(); ++i)
      if (one.cells[i]) sx = static_cast<int>(i % 1440), sy = static_cast<int>(i / 1440);
    accumulate::Grid two;
    accumulate::count_strike(busan.lat, busan.lon, &two);
    for (size_t i = 0; i < two.cells.size(); ++i)
      if (two.cells[i]) bx = static_cast<int>(i % 1440), by = static_cast<int>(i / 1440);
  }
  // A strike outside the grid would leave -1 here, and the lookups below would use it as an index.
  ASSERT_GE(sx, 0);
  ASSERT_GE(bx, 0);

  // Expected counts: July has Seoul 1 + 1 + 2 = 4 and Busan 1; March adds one Busan strike, so the
  // year has 4 and 2. The day of the date plays no part in the month and year names.
  const struct {
    const char* pattern;
    char tmode;
    Date date;
    int seoul, busan;
  } cases[] = {
      {net.day, 'D', ymd(2026, 7, 14), 1, 1},   {net.day, 'D', ymd(2026, 7, 15), 2, 0},
      {net.month, 'M', ymd(2026, 7, 1), 4, 1},  {net.month, 'M', ymd(2026, 3, 1), 0, 1},
      {net.year, 'Y', ymd(2026, 1, 1), 4, 2},
  };
  // One matrix serves all the cases without being cleared in between, so the comparison also fails
  // if the reader leaves a cell from the file before.
  int** grid = imatrix(0, 1440, 0, 1440);
  for (const auto& c : cases) {
    const std::string path = accumulate::expand(root.path(), c.pattern, c.date);
    const accumulate::Grid g = read_grid(path);
    EXPECT_EQ(g.at(sx, sy), c.seoul) << path;
    EXPECT_EQ(g.at(bx, by), c.busan) << path;

    // The picture's reader of accumulated files sees the same grid.
    PARAM_INFO var{};
    var.YY = static_cast<int>(c.date.year()), var.MM = static_cast<int>(static_cast<unsigned>(c.date.month()));
    var.DD = static_cast<int>(static_cast<unsigned>(c.date.day()));
    var.tmode = c.tmode;
    const std::string pattern = root.path() + paths::without_root(c.pattern);
    EXPECT_EQ(lgt_data_read(var, grid, pattern.c_str()), 1) << path;
    int64_t differing = 0;
    for (int y = 0; y < 1440; ++y)
      for (int x = 0; x < 1440; ++x)
        if (grid[y][x] != g.at(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << path;
  }
  free_imatrix(grid, 0, 1440, 0, 1440);
  // Nothing but the distribution files is left in the folders.
  for (const auto& e : fs::recursive_directory_iterator(root.path() + "/DATA/OUTPUT"))
    if (e.is_regular_file()) {
      // A temporary file ends in a dot and a random suffix after ".gz", so its extension differs
      // and a leftover would show up here.
      EXPECT_EQ(e.path().extension(), ".gz") << e.path();
    }
}

TEST(Accumulate, FileNamesFollowTheDataSourceTable) {
  // Month and day are below ten so that the expected names also show the zero padding: 20260705,
  // not 202675.
  const Date d = ymd(2026, 7, 5);
  const struct {
    char net;
    std::string raw, day, month, year;
  } cases[] = {
      {'M', "/r/DATA/INPUT/LGT/2026/LGT_QNV_20260705.asc", "/r/DATA/OUTPUT/BIN/DSTR/202607/LGT_QNV_20260705.bin.gz",
       "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_QNV_202607.bin.gz", "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_QNV_2026.bin.gz"},
      {'P', "/r/DATA/INPUT/LGT/2026/LGT_VUZ_20260705.txt", "/r/DATA/OUTPUT/BIN/DSTR/202607/LGT_VUZ_20260705.bin.gz",
       "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_VUZ_202607.bin.gz", "/r/DATA/OUTPUT/BIN/DSTR/2026/LGT_VUZ_2026.bin.gz"},
  };
  // The same date goes through all four patterns. Day grids lie in a folder per month, month and
  // year grids together in a folder per year, and the two networks differ in the extension of
  // their raw files only.
  for (const auto& c : cases) {
    const NetworkFiles* n = find_network(c.net);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(accumulate::expand("/r", n->raw, d), c.raw);
    EXPECT_EQ(accumulate::expand("/r", n->day, d), c.day);
    EXPECT_EQ(accumulate::expand("/r", n->month, d), c.month);
    EXPECT_EQ(accumulate::expand("/r", n->year, d), c.year);
  }
  EXPECT_EQ(find_network('X'), nullptr);
}

TEST(Accumulate, CommandLine) {
  // The refused rows cover a date that is not in the calendar (February 30), one with seven
  // digits, a range that ends before it starts, and an option at the end without its value. The
  // error column is looked at only for refused rows.
  const struct {
    std::vector<const char*> args;
    bool ok;
    const char* error;  // part of the message
  } cases[] = {
      {{"--root", "/r", "--from", "20260715"}, true, ""},
      {{"--root", "/r", "--from", "20260713", "--to", "20260715", "--network", "M"}, true, ""},
      {{"--from", "20260715"}, false, "--root"},
      {{"--root", "/r"}, false, "--from"},
      {{"--root", "/r", "--from", "20260230"}, false, "--from"},
      {{"--root", "/r", "--from", "2026071"}, false, "--from"},
      {{"--root", "/r", "--from", "20260715", "--to", "20260714"}, false, "before"},
      {{"--root", "/r", "--from", "20260715", "--network", "Q"}, false, "--network"},
      {{"--root", "/r", "--from"}, false, "missing"},
      {{"--root", "/r", "--from", "20260715", "--bogus", "1"}, false, "unknown"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"lgt_accumulate"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    accumulate::Options opt;
    std::string err;
    EXPECT_EQ(accumulate::parse_args(static_cast<int>(argv.size()), argv.data(), &opt, &err), c.ok) << err;
    if (!c.ok) {
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
  }
  accumulate::Options opt;
  std::string err;
  const char* argv[] = {"lgt_accumulate", "--root", "/r", "--from", "20260715"};
  ASSERT_TRUE(accumulate::parse_args(5, argv, &opt, &err));
  // Without --to the range is the single day of --from, and without --network both networks are
  // taken, in the order M, P.
  EXPECT_EQ(opt.to, opt.from);
  EXPECT_EQ(opt.networks, (std::vector<char>{'M', 'P'}));
}

namespace {

// The outcome of one whole run.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the command line (after the program name) as lgt_accumulate would,
// at time `now` (0: the clock's). With `in_child`, the run happens in a child
// process that calls it first (to limit or fill its disk); when that returns
// false, the outcome's status is kSkipped.
constexpr int kSkipped = 77;
// Takes one of three ways. Arguments that do not parse, help, version and plain runs go through
// run_command with both streams captured. A run at a given time calls accumulate::run in this
// process, and a run with in_child calls it in a fork. The last two pass no report stream, so
// their `out` stays empty.
Outcome command(const std::vector<std::string>& args, std::time_t now = 0, bool (*in_child)() = nullptr) {
  std::vector<const char*> argv{"lgt_accumulate"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  Outcome o;
  accumulate::Options opt;
  // Parsing first decides the way; if it fails, the message put into o.err here is replaced by
  // what run_command itself prints.
  if (!accumulate::parse_args(static_cast<int>(argv.size()), argv.data(), &opt, &o.err) || opt.help ||
      opt.version || (now == 0 && !in_child)) {
    // Everything through the command's own entry.
    char *out = nullptr, *err = nullptr;
    size_t out_len = 0, err_len = 0;
    FILE* fo = open_memstream(&out, &out_len);
    FILE* fe = open_memstream(&err, &err_len);
    o.status = accumulate::run_command(static_cast<int>(argv.size()), argv.data(), fo, fe);
    std::fclose(fo);
    std::fclose(fe);
    o.out.assign(out, out_len);
    o.err.assign(err, err_len);
    std::free(out);
    std::free(err);
    return o;
  }
  // run_command takes only the argument list, so a pretended time has to be set in the options and
  // handed to accumulate::run directly.
  opt.now = now;
  char* err = nullptr;
  size_t err_len = 0;
  if (!in_child) {
    FILE* fe = open_memstream(&err, &err_len);
    o.status = accumulate::run(opt, nullptr, nullptr, fe);
    std::fclose(fe);
    o.err.assign(err, err_len);
    std::free(err);
    return o;
  }
  Pipe err_pipe;
  if (!open_pipe(&err_pipe)) ADD_FAILURE() << "pipe";
  // The child gets a copy of the test's memory and open descriptors: globals set before the call,
  // such as g_full_folder, are visible to in_child, while limits and mounts made there do not
  // reach the test process.
  const pid_t pid = fork();
  if (pid == 0) {
    err_pipe.read.reset();
    if (!in_child()) _exit(kSkipped);
    const File fe = stream_of(err_pipe.write, "w");
    const int status = accumulate::run(opt, nullptr, nullptr, fe.get());
    // _exit does not flush stdio buffers, so without this the messages would be lost. _exit is
    // used because a normal exit would run the test program's own exit handlers in the child.
    std::fflush(fe.get());
    _exit(status);
  }
  // The parent must drop its copy of the write end; otherwise read would not see the end of the
  // stream after the child is gone and the loop would hang.
  err_pipe.write.reset();
  char buf[4096];
  ssize_t n;
  while ((n = read(err_pipe.read.get(), buf, sizeof buf)) > 0) o.err.append(buf, static_cast<size_t>(n));
  err_pipe.read.reset();
  // The child is waited for only after its output has been read to the end, since a child with
  // more output than the pipe holds would block and neither side could go on. A child ended by a
  // signal gives status -1.
  int ws = 0;
  waitpid(pid, &ws, 0);
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return o;
}

// The run's files cannot grow beyond 4 KB: writes fail with EFBIG, as they
// fail on a full disk.
bool limit_file_size() {
  // The default action of SIGXFSZ ends the process; when it is ignored, the write returns an error
  // that the run can report.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit lim{4096, 4096};
  return setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

// The folder of July's day grids becomes, for this process alone, a file
// system with one free page: a grid write fails with ENOSPC. Needs the right
// to mount (root); false without it.
std::string g_full_folder;
bool fill_disk() {
  // The new mount namespace belongs to this process, and making every mount private keeps the
  // tmpfs below from spreading to the parent's namespace. Both steps must come before the mount.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // The mount hides what the folder held, so the files are read into memory first and written back
  // afterwards. Each takes whole pages: 5000 bytes give (5000 + 4095) / 4096 = 2. The count starts
  // at 1 for the page that stays free.
  std::map<std::string, std::string> kept;
  size_t pages = 1;
  for (const auto& e : fs::directory_iterator(g_full_folder)) {
    kept[e.path().string()] = fixture::read_file(e.path().string());
    pages += (kept[e.path().string()].size() + 4095) / 4096;
  }
  const std::string size = "size=" + std::to_string(pages * 4096);
  if (mount("tmpfs", g_full_folder.c_str(), "tmpfs", 0, size.c_str()) != 0) return false;
  for (const auto& [path, bytes] : kept) fixture::write_file(path, bytes);
  return true;
}

std::string path_of(const std::string& root, const char* pattern, Date d) { return accumulate::expand(root, pattern, d); }

// A gzip file holding `bytes` bytes of the grid `g` (followed by zeros when
// longer than a grid).
void write_gz(const std::string& path, const accumulate::Grid& g, size_t bytes) {
  // Whole cells only: a byte count that is no multiple of four is rounded down. Half of kGridBytes
  // gives 1036800 cells, and kGridBytes + 4 gives one cell too many.
  std::vector<int32_t> cells = g.cells;
  cells.resize(bytes / sizeof(int32_t), 0);
  fixture::write_grid(path, cells);
}

// Every regular file under the folder, by its path below the folder.
std::map<std::string, std::string> files_under(const std::string& dir) {
  // A folder that does not exist gives an empty map. Keys relative to the folder let the trees of
  // two different roots be compared.
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = fixture::read_file(e.path().string());
  return files;
}

std::time_t utc(int y, int mo, int d, int h, int mi) {
  std::tm t{};
  // timegm reads the fields as UTC whatever TZ says, so the pretended times do not depend on the
  // machine's zone. Years count from 1900 and months from 0.
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi;
  return timegm(&t);
}

void set_mtime(const std::string& path, std::time_t t) {
  // Sets both access and modification time to whole seconds, so the age the run computes comes out
  // in exact minutes.
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A folder, or a FIFO without a writer, in place of network M's file of a
// pattern and day.
enum NotAFile { kFolder, kFifo };
// The pointer to member picks which of the network's patterns to use. The old file has to go
// first, because neither a folder nor a FIFO can be created under a name that is taken.
void in_place(const std::string& root, const char* NetworkFiles::*pattern, Date d, NotAFile what) {
  const std::string p = path_of(root, find_network('M')->*pattern, d);
  fs::remove(p);
  if (what == kFolder) {
    fs::create_directory(p);
  } else {
    ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << p;
  }
}

const Strike kSeoul{37.5665f, 126.978f}, kBusan{35.1796f, 129.0756f}, kJeju{33.45f, 126.55f};

}  // namespace

// Each fault names the file and the reason, exits 1 and leaves the grids
// that would hold the faulty one as they were.
TEST(Accumulate, FaultsLeaveTheMonthAndYearGridsAsTheyWere) {
  const fixture::TempDir tmp("acc");
  const NetworkFiles& net = *find_network('M');
  // The seed root is built once and copied for each case. It holds day and month grids for March 9
  // and July 1 and the year grid over both.
  const std::string seed = tmp.path() + "/seed";
  const Date d0701 = ymd(2026, 7, 1), d0702 = ymd(2026, 7, 2), d0309 = ymd(2026, 3, 9);
  fixture::write_file(path_of(seed, net.raw, d0701), strike_line(2026, 7, 1, 0, 0, kSeoul));
  fixture::write_file(path_of(seed, net.raw, d0309), strike_line(2026, 3, 9, 0, 0, kBusan));
  ASSERT_EQ(command({"--root", seed, "--from", "20260309", "--network", "M"}).status, 0);
  ASSERT_EQ(command({"--root", seed, "--from", "20260701", "--network", "M"}).status, 0);
  // Written after the seed's runs, so July 2 has a raw file but no day grid yet: it is the day
  // each case counts.
  fixture::write_file(path_of(seed, net.raw, d0702), strike_line(2026, 7, 2, 0, 0, kBusan));

  // Expanded with an empty root, these are the parts of the paths after the root; the cases put
  // their own root in front.
  const std::string day1 = path_of("", net.day, d0701), day2 = path_of("", net.day, d0702);
  const std::string raw2 = path_of("", net.raw, d0702);
  const std::string march = path_of("", net.month, d0309), july = path_of("", net.month, d0701);
  const std::string year = path_of("", net.year, d0701);
  // One cell that is not zero, for the damaged files that are written from a whole grid.
  accumulate::Grid full;
  full.cells[12345] = 7;
  const struct {
    const char* name;
    std::string named;     // the file the message names
    const char* reason;    // part of the message
    bool july_kept;        // the month grid of the run's day is left as it was
    bool (*in_child)();    // run in a child process that calls this first
    void (*damage)(const std::string& root, const accumulate::Grid& full);
  } cases[] = {
      {"day grid of half a grid", day1, "4147200 of 8294400 bytes", true, nullptr,
       [](const std::string& r, const accumulate::Grid& g) {
         write_gz(path_of(r, find_network('M')->day, ymd(2026, 7, 1)), g, accumulate::kGridBytes / 2);
       }},
      {"day grid with a wrong checksum", day1, "damaged", true, nullptr,
       [](const std::string& r, const accumulate::Grid&) {
         const std::string p = path_of(r, find_network('M')->day, ymd(2026, 7, 1));
         std::string bytes = fixture::read_file(p);
         // A gzip member ends with the four CRC bytes and the four length bytes, so this is the
         // first byte of the CRC. The data still inflates to a full grid, and only the check at
         // the very end can tell.
         bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 0x5a);  // the CRC
         fixture::write_file(p, bytes);
       }},
      {"month grid longer than a grid", march, "longer than a grid", false, nullptr,
       [](const std::string& r, const accumulate::Grid& g) {
         write_gz(path_of(r, find_network('M')->month, ymd(2026, 3, 1)), g, accumulate::kGridBytes + 4);
       }},
      {"month grid unreadable", march, "Is a directory", false, nullptr,
       [](const std::string& r, const accumulate::Grid&) {
         in_place(r, &NetworkFiles::month, ymd(2026, 3, 1), kFolder);
       }},
      {"day grid that is no gzip stream, of a grid's size", day1, "damaged: not a gzip stream", true, nullptr,
       [](const std::string& r, const accumulate::Grid& g) {
         // zlib's gzread passes data without a gzip header through unchanged, so these bytes would
         // read as a grid of the right length; the size alone cannot give the fault away.
         const std::string p = path_of(r, find_network('M')->day, ymd(2026, 7, 1));
         fixture::write_file(p, std::string(reinterpret_cast<const char*>(g.cells.data()), accumulate::kGridBytes));
       }},
      {"day grid a FIFO", day1, "a FIFO, not a regular file", true, nullptr,
       [](const std::string& r, const accumulate::Grid&) {
         // Opening a FIFO without a writer for reading normally blocks, so the run has to notice
         // the file type instead of waiting.
         in_place(r, &NetworkFiles::day, ymd(2026, 7, 1), kFifo);
       }},
      {"month grid a FIFO", march, "a FIFO, not a regular file", false, nullptr,
       [](const std::string& r, const accumulate::Grid&) {
         in_place(r, &NetworkFiles::month, ymd(2026, 3, 1), kFifo);
       }},
      {"raw day file a FIFO", raw2, "a FIFO, not a regular file", true, nullptr,
       [](const std::string& r, const accumulate::Grid&) {
         in_place(r, &NetworkFiles::raw, ymd(2026, 7, 2), kFifo);
       }},
      {"raw day file unreadable", raw2, "Is a directory", true, nullptr,
       [](const std::string& r, const accumulate::Grid&) {
         in_place(r, &NetworkFiles::raw, ymd(2026, 7, 2), kFolder);
       }},
      {"day write fails", day2, "Is a directory", true, nullptr,
       [](const std::string& r, const accumulate::Grid&) {
         // Creating "x" makes a folder, and one that is not empty, at the path where the new day
         // grid has to go.
         fixture::write_file(path_of(r, find_network('M')->day, ymd(2026, 7, 2)) + "/x", "");
       }},
      {"file size limit", day2, "File too large", true, limit_file_size,
       [](const std::string&, const accumulate::Grid&) {}},
      {"disk full", day2, "No space left on device", true, fill_disk,
       [](const std::string& r, const accumulate::Grid&) {
         // Set in the parent before the fork, so the child's fill_disk finds it. Only the folder
         // of July's day grids is replaced; the month and year grids lie in another one.
         g_full_folder = fs::path(path_of(r, find_network('M')->day, ymd(2026, 7, 2))).parent_path();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = tmp.path() + "/case";
    // Every case starts from an undamaged copy, so the faults do not add up.
    fs::remove_all(root);
    fs::copy(seed, root, fs::copy_options::recursive);
    c.damage(root, full);
    // Read after the damage and before the run, so the comparison covers exactly what the run did.
    const std::string july_before = fixture::read_file(root + july), year_before = fixture::read_file(root + year);

    const Outcome o = command({"--root", root, "--from", "20260702", "--network", "M"}, 0, c.in_child);
    // The child could not prepare its surroundings and nothing was run, so there is nothing to
    // check for this case.
    if (o.status == kSkipped) {
      std::printf("%s: skipped (no right to mount a file system)\n", c.name);
      continue;
    }
    EXPECT_EQ(o.status, accumulate::kExitFault);
    EXPECT_NE(o.err.find(root + c.named + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(root + year + ": left as it was"), std::string::npos) << o.err;
    EXPECT_EQ(fixture::read_file(root + year), year_before);
    // A fault in a July file stops both the month and the year. A fault in March's month grid
    // stops only the year: July is still summed, with one strike of July 1 and one of July 2.
    if (c.july_kept) {
      EXPECT_EQ(fixture::read_file(root + july), july_before);
    } else {
      // The month of the run is whole: the day of the seed and the new one.
      const accumulate::Grid g = read_grid(root + july);
      int64_t total = 0;
      for (int32_t v : g.cells) total += v;
      EXPECT_EQ(total, 2);
    }
    for (const auto& [name, bytes] : files_under(root + "/DATA/OUTPUT"))
      EXPECT_FALSE(accumulate::is_temp_name(fs::path(name).filename().string())) << name;
  }
}

// A month of the range without any day grid (nor raw file) keeps the month
// grid on disk, and its year still counts it.
TEST(Accumulate, AMonthWithoutDayGridsKeepsItsGridInTheYear) {
  const fixture::TempDir root("acc");
  const NetworkFiles& net = *find_network('M');
  fixture::write_file(path_of(root.path(), net.raw, ymd(2026, 6, 9)), strike_line(2026, 6, 9, 0, 0, kSeoul));
  ASSERT_EQ(command({"--root", root.path(), "--from", "20260609", "--network", "M"}).status, 0);
  // With both the raw file and the day grid gone, June's strike exists only in the month grid. A
  // run that rebuilt June from its days would write an empty one and lose it.
  fs::remove(path_of(root.path(), net.raw, ymd(2026, 6, 9)));
  fs::remove(path_of(root.path(), net.day, ymd(2026, 6, 9)));
  const std::string june = fixture::read_file(path_of(root.path(), net.month, ymd(2026, 6, 1)));
  fixture::write_file(path_of(root.path(), net.raw, ymd(2026, 7, 1)), strike_line(2026, 7, 1, 0, 0, kBusan));

  const Outcome o = command({"--root", root.path(), "--from", "20260601", "--to", "20260701", "--network", "M"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fixture::read_file(path_of(root.path(), net.month, ymd(2026, 6, 1))), june);
  const accumulate::Grid year = read_grid(path_of(root.path(), net.year, ymd(2026, 1, 1)));
  int64_t total = 0;
  for (int32_t v : year.cells) total += v;
  // One strike from June's kept month grid and one from July's new one.
  EXPECT_EQ(total, 2);
}

// A run killed while writing leaves its temporary file; the next run removes
// it (and only the accumulator's own) and finishes as if nothing happened.
TEST(Accumulate, TemporaryFilesOfAKilledRunAreRemovedByTheNext) {
  const fixture::TempDir root("acc");
  const NetworkFiles& net = *find_network('P');
  const Date d = ymd(2026, 7, 2);
  fixture::write_file(path_of(root.path(), net.raw, d), strike_line(2026, 7, 2, 0, 0, kJeju));
  const std::string day_dir = fs::path(path_of(root.path(), net.day, d)).parent_path().string();
  const std::string year_dir = fs::path(path_of(root.path(), net.year, d)).parent_path().string();
  // A temporary name is a dot, the grid's file name, another dot and six letters or digits. The
  // names that must stay each break one part of this: no suffix, five characters, no leading dot,
  // a '-' in the suffix, or a file that is no grid.
  const struct {
    std::string path;
    bool ours;
  } files[] = {
      {day_dir + "/.LGT_VUZ_20260702.bin.gz.a1B2c3", true},  {year_dir + "/.LGT_VUZ_2026.bin.gz.ZZ9xy0", true},
      {year_dir + "/.LGT_VUZ_202607.bin.gz.Q1w2E3", true},   {day_dir + "/.LGT_VUZ_20260702.bin.gz", false},
      {day_dir + "/.LGT_VUZ_20260702.bin.gz.a1B2c", false},  {day_dir + "/LGT_VUZ_20260702.bin.gz.a1B2c3", false},
      {day_dir + "/.LGT_VUZ_20260702.bin.gz.a1B-c3", false}, {year_dir + "/.other.bin.gz.a1B2c3", false},
  };
  for (const auto& f : files) fixture::write_file(f.path, "half a grid");
  const Outcome o = command({"--root", root.path(), "--from", "20260702", "--network", "P"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  for (const auto& f : files) EXPECT_EQ(fs::exists(f.path), !f.ours) << f.path;
  // The leftovers did not get in the way: day, month and year each hold the single strike.
  for (const char* pattern : {net.day, net.month, net.year}) {
    const accumulate::Grid g = read_grid(path_of(root.path(), pattern, d));
    int64_t total = 0;
    for (int32_t v : g.cells) total += v;
    EXPECT_EQ(total, 1) << pattern;
  }
}

// Scheduled runs over the last minutes of a year and the first of the next,
// with the dates in the data's zone (UTC+9), leave every grid as counting
// the final raw files from scratch does: the run after midnight completes
// the day, month and year before.
TEST(Accumulate, RunsAcrossTheYearEndEqualCountingFromScratch) {
  const fixture::TempDir tmp("acc");
  const NetworkFiles& net = *find_network('M');
  const std::string live = tmp.path() + "/live", scratch = tmp.path() + "/scratch";
  const Date dec30 = ymd(2026, 12, 30), dec31 = ymd(2026, 12, 31), jan1 = ymd(2027, 1, 1);
  const std::string raw30 = path_of(live, net.raw, dec30), raw31 = path_of(live, net.raw, dec31);
  const std::string raw1 = path_of(live, net.raw, jan1);
  fixture::write_file(raw30, strike_line(2026, 12, 30, 10, 0, kJeju));
  fixture::write_file(raw31, strike_line(2026, 12, 31, 9, 0, kSeoul) + strike_line(2026, 12, 31, 23, 50, kSeoul));
  // In a POSIX zone string the sign is turned round, so "KST-9" means nine hours ahead of UTC. A
  // feed age of 0 switches the check for a dead feed off, which would otherwise depend on when
  // this test writes the raw files.
  const std::vector<std::string> scheduled{"--root", live, "--recent", "--tz", "KST-9", "--feed-age", "0",
                                           "--network", "M"};
  // 23:55 on Dec 31 in the data's zone.
  Outcome o = command(scheduled, utc(2026, 12, 31, 14, 55));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string day31_before = fixture::read_file(path_of(live, net.day, dec31));
  // At this moment the new year has not begun in the data's zone, so no grid of 2027 may exist.
  EXPECT_FALSE(fs::exists(path_of(live, net.year, jan1)));

  // The last strikes of the year reach the raw file after that run.
  fixture::write_file(raw31, fixture::read_file(raw31) + strike_line(2026, 12, 31, 23, 58, kBusan) +
                                 strike_line(2026, 12, 31, 23, 59, kBusan));
  fixture::write_file(raw1, strike_line(2027, 1, 1, 0, 1, kJeju));
  // 00:03 on Jan 1 in the data's zone (still Dec 31 in UTC).
  o = command(scheduled, utc(2026, 12, 31, 15, 3));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(fixture::read_file(path_of(live, net.day, dec31)), day31_before);

  // The second root receives the raw files in their final state, and one run over the three days
  // counts them without any earlier grids.
  for (const Date d : {dec30, dec31, jan1})
    fixture::write_file(path_of(scratch, net.raw, d), fixture::read_file(path_of(live, net.raw, d)));
  o = command({"--root", scratch, "--from", "20261230", "--to", "20270101", "--network", "M"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto live_grids = files_under(live + "/DATA/OUTPUT"), scratch_grids = files_under(scratch + "/DATA/OUTPUT");
  EXPECT_EQ(live_grids.size(), 7u);  // three days, two months, two years
  ASSERT_EQ(live_grids.size(), scratch_grids.size());
  for (const auto& [name, bytes] : scratch_grids) {
    ASSERT_TRUE(live_grids.count(name)) << name;
    // The compressed bytes are compared, not only the cells, so equal grids must give equal files
    // whenever they are written.
    EXPECT_TRUE(live_grids.at(name) == bytes) << name;
  }
  const accumulate::Grid year = read_grid(path_of(live, net.year, dec31));
  int64_t total = 0;
  for (int32_t v : year.cells) total += v;
  // December 30 has one strike and December 31 four, two of them appended after the first run; the
  // strike of January 1 belongs to 2027.
  EXPECT_EQ(total, 5);
}

// --recent: a feed whose raw file of today is missing or stale is dead
// (exit 3), after the grids are brought up to date.
TEST(Accumulate, DeadFeed) {
  const std::time_t noon = utc(2026, 7, 15, 12, 0), half_past_midnight = utc(2026, 7, 15, 0, 30);
  // Ninety minutes is past the default limit of 60 but within 120, and a limit of 0 accepts any
  // age. A missing file counts as dead at noon, but not at 00:30, when the day itself is younger
  // than the limit.
  const struct {
    const char* name;
    std::time_t now;
    int age;           // minutes since today's raw file was written; -1: no file
    const char* limit;  // --feed-age; nullptr: the default
    int status;
    const char* message;
  } cases[] = {
      {"fresh", noon, 5, nullptr, 0, ""},
      {"stale", noon, 90, nullptr, accumulate::kExitDeadFeed, "last written 90 minutes ago (limit 60 minutes)"},
      {"within a longer limit", noon, 90, "120", 0, ""},
      {"no check", noon, 900, "0", 0, ""},
      {"missing", noon, -1, nullptr, accumulate::kExitDeadFeed, "No such file or directory (limit 60 minutes)"},
      {"missing, soon after midnight", half_past_midnight, -1, nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fixture::TempDir root("acc");
    const std::string raw = path_of(root.path(), find_network('M')->raw, ymd(2026, 7, 15));
    if (c.age >= 0) {
      fixture::write_file(raw, strike_line(2026, 7, 15, 0, 0, kSeoul));
      // The age is set against the pretended time, not the clock: 90 minutes before noon puts the
      // file at 10:30.
      set_mtime(raw, c.now - c.age * 60);
    }
    std::vector<std::string> args{"--root", root.path(), "--recent", "--tz", "UTC0", "--network", "M"};
    if (c.limit) args.insert(args.end(), {"--feed-age", c.limit});
    // The time is never 0 here, so the run stays in this process with c.now as its clock.
    const Outcome o = command(args, c.now);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.status == 0) {
      EXPECT_EQ(o.err, "");
    } else {
      EXPECT_NE(o.err.find("dead feed M: " + raw + ": " + c.message), std::string::npos) << o.err;
    }
    // The grids follow the raw file, dead feed or not.
    EXPECT_EQ(fs::exists(path_of(root.path(), find_network('M')->day, ymd(2026, 7, 15))), c.age >= 0);
  }
}

// One run at a time: a second exits with its own status, or waits.
TEST(Accumulate, LockOnTheGridFolder) {
  const fixture::TempDir root("acc");
  const NetworkFiles& net = *find_network('M');
  fixture::write_file(path_of(root.path(), net.raw, ymd(2026, 7, 15)), strike_line(2026, 7, 15, 0, 0, kSeoul));
  const std::string grids = root.path() + "/DATA/OUTPUT/BIN/DSTR";
  fs::create_directories(grids);
  // flock works on any open file, also a folder, and belongs to the opened descriptor. The run
  // opens the folder itself, so it conflicts with this lock even within the same process.
  UniqueFd lock = open_fd(grids.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(lock);
  ASSERT_EQ(flock(lock.get(), LOCK_EX), 0);  // another run
  const std::vector<std::string> args{"--root", root.path(), "--from", "20260715", "--network", "M"};
  const std::string day = path_of(root.path(), net.day, ymd(2026, 7, 15));

  Outcome o = command(args);
  EXPECT_EQ(o.status, accumulate::kExitLockBusy);
  EXPECT_NE(o.err.find(grids + ": another run holds the lock"), std::string::npos) << o.err;
  // A run that does not get the lock must leave without having written anything.
  EXPECT_FALSE(fs::exists(day));

  std::atomic<bool> released{false};
  bool finished_after_release = false;
  std::vector<std::string> waiting = args;
  waiting.push_back("--wait");
  // The thread writes `o` and finished_after_release, and the test reads them only after join, so
  // they need no lock. `released` is read while both threads run and is therefore atomic.
  std::thread second([&] {
    o = command(waiting);
    finished_after_release = released.load();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Set before the lock is let go: a run that truly waited sees true when it finishes. In the
  // other order it could finish in between and look as if it had not waited.
  released = true;
  lock.reset();
  second.join();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(finished_after_release);
  EXPECT_TRUE(fs::exists(day));
}

// No run outlasts its time limit, waiting for the lock or holding it: the
// process ends with status 1 and says so, and writes nothing more.
TEST(Accumulate, TimeLimitEndsARun) {
  const fixture::TempDir root("acc");
  const NetworkFiles& net = *find_network('M');
  fixture::write_file(path_of(root.path(), net.raw, ymd(2026, 7, 15)), strike_line(2026, 7, 15, 0, 0, kSeoul));
  const std::string grids = root.path() + "/DATA/OUTPUT/BIN/DSTR";
  fs::create_directories(grids);
  UniqueFd lock = open_fd(grids.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(lock);
  ASSERT_EQ(flock(lock.get(), LOCK_EX), 0);  // a run that never ends
  // Reaching the limit ends the whole process, so the run needs a child even though there is
  // nothing to prepare; the function only returns true to choose that way.
  const Outcome o = command({"--root", root.path(), "--from", "20260715", "--network", "M", "--wait",
                             "--time-limit", "1"},
                            0, [] { return true; });
  // The child had inherited this descriptor and with it a share of the lock, but it has ended by
  // now, so closing it here frees the lock for the next run.
  lock.reset();
  EXPECT_EQ(o.status, accumulate::kExitFault);
  EXPECT_NE(o.err.find("time limit: still waiting for the lock on " + grids + " after 1 s"), std::string::npos)
      << o.err;
  EXPECT_FALSE(fs::exists(path_of(root.path(), net.day, ymd(2026, 7, 15))));

  // A run under the lock that would read for minutes (a sparse raw file of
  // 256 GiB, no space on disk) ends at its limit, and the lock with it.
  const std::string huge = path_of(root.path(), net.raw, ymd(2026, 7, 14));
  fixture::write_file(huge, "");
  // truncate sets the length without writing data, so reading yields zeros for far longer than the
  // limit of one second.
  ASSERT_EQ(truncate(huge.c_str(), off_t{256} << 30), 0);
  const Outcome cut = command({"--root", root.path(), "--from", "20260714", "--to", "20260715", "--network", "M",
                               "--time-limit", "1"},
                              0, [] { return true; });
  EXPECT_EQ(cut.status, accumulate::kExitFault);
  EXPECT_NE(cut.err.find("time limit: the run took longer than 1 s"), std::string::npos) << cut.err;
  // The run was cut off in its first day, so the month, which is summed from the days, must not
  // have been written.
  EXPECT_FALSE(fs::exists(path_of(root.path(), net.month, ymd(2026, 7, 1))));
  lock = open_fd(grids.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(lock);
  // LOCK_NB fails at once if the lock is still held, so success shows that it ended with the
  // process.
  EXPECT_EQ(flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  lock.reset();
  fs::remove(huge);

  // A limit must be a positive number: zero, a word and an empty string are all usage errors.
  for (const char* bad : {"0", "soon", ""})
    EXPECT_EQ(command({"--root", root.path(), "--from", "20260715", "--time-limit", bad}).status,
              accumulate::kExitUsage)
        << bad;
}

// Folders 0755 and files 0644 whatever the umask: the web server's user
// reads them.
TEST(Accumulate, ModesWhateverTheUmask) {
  const fixture::TempDir root("acc");
  const NetworkFiles& net = *find_network('M');
  fixture::write_file(path_of(root.path(), net.raw, ymd(2026, 7, 15)), strike_line(2026, 7, 15, 0, 0, kSeoul));
  // Under this umask plain creation would give 0700 and 0600, so the run has to set the modes
  // itself. The second run meets existing folders and files and must leave the same modes.
  const mode_t old = umask(077);
  const Outcome first = command({"--root", root.path(), "--from", "20260715", "--network", "M"});
  const Outcome again = command({"--root", root.path(), "--from", "20260715", "--network", "M"});
  // Put back before the first ASSERT, which would otherwise leave the test with the narrow umask
  // in force for the tests after it.
  umask(old);
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(again.status, 0) << again.err;
  int folders = 0, files = 0;
  const std::string out = root.path() + "/DATA/OUTPUT";
  struct stat top {};
  // The iterator below yields only what lies inside the folder, so the folder itself is checked
  // here.
  ASSERT_EQ(stat(out.c_str(), &top), 0);
  EXPECT_EQ(top.st_mode & 07777, 0755u);
  for (const auto& e : fs::recursive_directory_iterator(out)) {
    struct stat st {};
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, e.is_directory() ? 0755u : 0644u) << e.path();
    (e.is_directory() ? folders : files)++;
  }
  EXPECT_EQ(folders, 4);  // BIN, DSTR, 2026, 202607
  EXPECT_EQ(files, 3);
}

// The command's own entry: help, version, usage errors, quiet success.
TEST(Accumulate, CommandEntryAndExitStatuses) {
  const fixture::TempDir root("acc");
  fixture::write_file(path_of(root.path(), find_network('M')->raw, ymd(2026, 7, 15)),
                      strike_line(2026, 7, 15, 0, 0, kSeoul));
  const std::string r = root.path();
  // An empty expectation is strict: that stream must have no output at all, which is how a
  // successful run without --verbose is shown to be quiet.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;  // part of standard output; "" for none at all
    const char* err;  // part of standard error; "" for none at all
  } cases[] = {
      {{"--help"}, 0, "Exit status", ""},
      {{"--version"}, 0, LGT_VERSION, ""},
      {{"--version"}, 0, LGT_DATA_ROOT, ""},
      {{"--bogus"}, accumulate::kExitUsage, "", "unknown argument: --bogus"},
      {{"--root", r, "--recent", "--from", "20260715"}, accumulate::kExitUsage, "", "exclude each other"},
      {{"--root", r, "--from", "20260715", "--tz", "UTC"}, accumulate::kExitUsage, "", "go with --recent"},
      {{"--root", r, "--recent", "--feed-age", "soon"}, accumulate::kExitUsage, "", "--feed-age"},
      {{"--root", r, "--recent", "--tz", "Asia/Nowhere"}, accumulate::kExitUsage, "", "--tz Asia/Nowhere: no such"},
      {{"--root", r + "/nowhere", "--from", "20260715"}, accumulate::kExitUsage, "", "No such file or directory"},
      {{"--root", r + "/", "--from", "20260715", "--network", "M"}, 0, "", ""},
      {{"--root", r, "--from", "20260715", "--network", "M", "--verbose"}, 0, "M 20260715: 1 of 1 strikes", ""},
  };
  for (const auto& c : cases) {
    const Outcome o = command(c.args);
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(o.status, c.status) << o.err;
    if (*c.out) {
      EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out;
    } else {
      EXPECT_EQ(o.out, "");
    }
    if (*c.err) {
      EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    } else {
      EXPECT_EQ(o.err, "");
    }
  }
}

// The schedules shipped in deploy/accumulate run the scheduled mode with a
// command line the tool takes and the data's zone set; cron's line has no
// "%" and appends to the log that logrotate rotates.
TEST(Accumulate, DeployedSchedulesParse) {
  const std::string dir = std::string(LGT_SOURCE_DIR) + "/deploy/accumulate/";
  // Splits at white space only and knows no quotes, so a schedule whose command has a quoted
  // argument with blanks would be taken apart wrongly.
  auto words = [](const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
  };
  struct Scheduled {
    std::vector<std::string> argv;
    std::string zone;  // TZ of the environment
  };
  std::vector<Scheduled> commands;
  std::string cron_log;
  {
    std::istringstream in(fixture::read_file(dir + "systemd/lgt-accumulate.service"));
    std::string zone;
    for (std::string line; std::getline(in, line);) {
      // 15 is the length of "Environment=TZ=", as 10 is that of "ExecStart=" below.
      if (line.rfind("Environment=TZ=", 0) == 0) zone = line.substr(15);
      if (line.rfind("ExecStart=", 0) == 0) commands.push_back({words(line.substr(10)), ""});
    }
    // Filled in after the loop because the Environment line may stand after ExecStart in the unit
    // file.
    for (Scheduled& c : commands) c.zone = zone;
  }
  {
    std::istringstream in(fixture::read_file(dir + "cron.d/lgt-accumulate"));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> w = words(line);
      // Skips blank lines, comments and variable settings. In "MAILTO=root" the '=' comes before
      // any blank, while a schedule line has a blank after its first time field.
      if (w.empty() || w[0][0] == '#' || line.find('=') < line.find(' ')) continue;
      // cron turns an unescaped '%' in the command into a line end, which would cut the command
      // short.
      EXPECT_EQ(line.find('%'), std::string::npos) << line;
      ASSERT_GE(w.size(), 8u) << line;
      w.erase(w.begin(), w.begin() + 6);  // five time fields and the user
      // The target has to be joined to ">>" in one word. The log's name is what follows those two
      // characters, and the redirection with everything after it is removed, since the shell and
      // not the tool would see it.
      const auto redirect =
          std::find_if(w.begin(), w.end(), [](const std::string& s) { return s.rfind(">>", 0) == 0; });
      ASSERT_NE(redirect, w.end()) << line;
      cron_log = redirect->substr(2);
      w.erase(redirect, w.end());
      // No zone is recorded from the cron file, so its command must name one with --tz to pass the
      // check below.
      commands.push_back({w, ""});
    }
  }
  ASSERT_EQ(commands.size(), 2u);
  for (const Scheduled& c : commands) {
    std::vector<const char*> argv;
    for (const std::string& s : c.argv) argv.push_back(s.c_str());
    accumulate::Options opt;
    std::string err;
    EXPECT_TRUE(accumulate::parse_args(static_cast<int>(argv.size()), argv.data(), &opt, &err)) << err;
    EXPECT_TRUE(opt.recent);
    EXPECT_FALSE(opt.zone.empty() && c.zone.empty()) << c.argv.front();
  }
  // The same path must open a block in logrotate's file; otherwise the log cron appends to would
  // grow without being rotated.
  EXPECT_NE(fixture::read_file(dir + "logrotate.d/lgt-accumulate").find(cron_log + " {"), std::string::npos)
      << cron_log;
  EXPECT_NE(fixture::read_file(dir + "systemd/lgt-accumulate.timer").find("OnCalendar="), std::string::npos);
}
