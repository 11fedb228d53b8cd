#include "accumulate/accumulate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/tool_version.h"
#include "lightning/density_grid.h"
#include "lightning/piece_reader.h"
#include "lightning/raw_strikes.h"
#include "util/file_handle.h"
#include "util/paths.h"
#include "util/regular_file.h"
#include "util/unique_fd.h"

namespace accumulate {

namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;

using paths::without_root;

constexpr size_t kStrikeBatch = size_t{1} << 18;  // strikes held before they are counted
constexpr const char kTool[] = "lgt_accumulate";

std::string yyyymmdd(Date d) {
  char s[16];
  std::snprintf(s, sizeof s, "%04d%02u%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return s;
}

bool parse_date(const std::string& text, Date* out) {
  if (text.size() != 8) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  const int y = std::stoi(text.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(text.substr(4, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(text.substr(6, 2)));
  const Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!date.ok()) return false;
  *out = date;
  return true;
}

bool parse_minutes(const std::string& text, int* out) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *out = std::stoi(text);
  return true;
}

std::string why(int err) { return std::strerror(err != 0 ? err : EIO); }

// A zone glibc knows: a POSIX rule (it holds an offset, so a digit) or a
// file of the zone database. An unknown name would silently mean UTC.
bool zone_known(const std::string& zone) {
  if (zone.find_first_of("0123456789") != std::string::npos) return true;
  const std::string name = zone[0] == ':' ? zone.substr(1) : zone;
  if (name.empty()) return false;
  if (name[0] == '/') return access(name.c_str(), R_OK) == 0;
  const char* dir = std::getenv("TZDIR");
  return access(((dir && *dir ? std::string(dir) : "/usr/share/zoneinfo") + "/" + name).c_str(), R_OK) == 0;
}

// The process's time zone set to `zone` for one scope (none when empty).
class ZoneSwitch {
 public:
  explicit ZoneSwitch(const std::string& zone) : active_(!zone.empty()) {
    if (!active_) return;
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ZoneSwitch() {
    if (!active_) return;
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneSwitch(const ZoneSwitch&) = delete;
  ZoneSwitch& operator=(const ZoneSwitch&) = delete;

 private:
  bool active_, had_ = false;
  std::string old_;
};

// The local date of `t` and the time its day began.
struct LocalDay {
  Date date;
  std::time_t midnight;
};
LocalDay local_day(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  const Date date{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                  std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return {date, std::mktime(&tm)};
}

// Makes the folder and the missing ones above it, each 0755.
bool make_dirs(const std::string& dir, std::string* error) {
  struct stat st {};
  if (dir.empty() || stat(dir.c_str(), &st) == 0) {
    if (dir.empty() || S_ISDIR(st.st_mode)) return true;
    *error = "cannot make folder " + dir + ": " + why(EEXIST);
    return false;
  }
  const std::string parent = fs::path(dir).parent_path().string();
  if (parent != dir && !make_dirs(parent, error)) return false;
  if (mkdir(dir.c_str(), 0755) != 0) {
    const int err = errno;
    if (err == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *error = "cannot make folder " + dir + ": " + why(err);
    return false;
  }
  // mkdir's mode passes through the umask; chmod's does not.
  const int err = chmod(dir.c_str(), 0755) != 0 ? errno : sync_folder(parent.c_str());
  if (err != 0) {
    *error = "cannot make folder " + dir + ": " + why(err);
    return false;
  }
  return true;
}

// The folders the grid patterns start with ("/DATA/OUTPUT/BIN/DSTR").
std::set<std::string> grid_bases() {
  std::set<std::string> bases;
  for (const NetworkFiles& n : kNetworks)
    for (const char* rooted : {n.day, n.month, n.year}) {
      const char* p = without_root(rooted);
      std::string s(p, std::strcspn(p, "%"));
      while (!s.empty() && s.back() == '/') s.pop_back();
      bases.insert(s);
    }
  return bases;
}

// The exclusive lock of one run, on a folder, held until its descriptor closes.
class RunLock {
 public:
  // 0, or the errno of the failure (EWOULDBLOCK: another run holds it).
  int take(const std::string& dir, bool wait) {
    fd_ = open_fd(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (!fd_) return errno;
    int rc;
    while ((rc = flock(fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
    }
    return rc == 0 ? 0 : errno;
  }

 private:
  UniqueFd fd_;
};

// The run's wall-clock limit: SIGALRM after `seconds`, whose handler writes
// a line prepared beforehand and ends the process (which releases the
// lock). A grid is renamed into place whole or not at all, so what the run
// had not finished stays as it was; the next run removes its temporary file.
char g_limit_waiting[256], g_limit_running[256];
size_t g_limit_waiting_len = 0, g_limit_running_len = 0;
int g_limit_fd = STDERR_FILENO;
volatile std::sig_atomic_t g_limit_locked = 0;

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

extern "C" void on_run_time_limit(int) {
  if (g_limit_locked) write_all(g_limit_fd, g_limit_running, g_limit_running_len);
  else write_all(g_limit_fd, g_limit_waiting, g_limit_waiting_len);
  _exit(kExitFault);
}

class RunTimeLimit {
 public:
  RunTimeLimit(int seconds, const std::string& lock_dir, FILE* errors) {
    const int fd = errors ? fileno(errors) : -1;
    g_limit_fd = fd >= 0 ? fd : STDERR_FILENO;
    g_limit_locked = 0;
    g_limit_waiting_len = fitted(std::snprintf(
        g_limit_waiting, sizeof g_limit_waiting,
        "%s: time limit: still waiting for the lock on %s after %d s (--time-limit)\n", kTool, lock_dir.c_str(),
        seconds), sizeof g_limit_waiting);
    g_limit_running_len = fitted(std::snprintf(
        g_limit_running, sizeof g_limit_running,
        "%s: time limit: the run took longer than %d s (--time-limit); the grids it had not written yet are "
        "left as they were\n", kTool, seconds), sizeof g_limit_running);
    struct sigaction sa {};
    sa.sa_handler = on_run_time_limit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old_);
    alarm(static_cast<unsigned>(seconds));
  }
  ~RunTimeLimit() {
    alarm(0);
    sigaction(SIGALRM, &old_, nullptr);
  }
  RunTimeLimit(const RunTimeLimit&) = delete;
  RunTimeLimit& operator=(const RunTimeLimit&) = delete;
  // The lock is taken: a limit passing now cuts a run short.
  void locked() const { g_limit_locked = 1; }

 private:
  static size_t fitted(int n, size_t cap) { return n < 0 ? 0 : std::min(static_cast<size_t>(n), cap - 1); }
  struct sigaction old_ {};
};

// One line progress display on a terminal.
class Progress {
 public:
  Progress(FILE* out, int64_t total) : out_(out), total_(total) {}
  void show(char network, Date d) {
    if (!out_) return;
    ++done_;
    std::fprintf(out_, "\r%c %s  day %lld of %lld ", network, yyyymmdd(d).c_str(), static_cast<long long>(done_),
                 static_cast<long long>(total_));
    std::fflush(out_);
  }
  void clear() {
    if (out_) std::fprintf(out_, "\r\033[K"), std::fflush(out_);
  }

 private:
  FILE* out_;
  int64_t total_;
  int64_t done_ = 0;
};

// A grid summed from its parts (the days of a month, the months of a year):
// how many went in, and whether every one could be read or written.
struct Sum {
  Grid* grid;
  int parts = 0;
  bool ok = true;
};

// The state of one run: where its lines go and whether anything failed.
class Run {
 public:
  Run(FILE* report, FILE* errors, Progress* progress) : report_(report), errors_(errors), progress_(progress) {}

  template <typename... A>
  void say(const char* format, A... args) {
    if (!report_) return;
    progress_->clear();
    std::fprintf(report_, format, args...);
  }
  void fail(const std::string& line) {
    progress_->clear();
    std::fprintf(errors_, "%s: %s\n", kTool, line.c_str());
    fault_ = true;
  }
  bool faulted() const { return fault_; }

  // Adds the grid file at `path` into the sum as a part, when it exists,
  // and says whether it did; a file that exists but is not a complete grid
  // fails the sum (and gives a message).
  bool take(const std::string& path, Sum* into) {
    const GridFileRead r = read_grid_file(path.c_str(), scratch_.cells.data());
    if (r.status == GridFileStatus::kMissing) return false;
    if (r.status != GridFileStatus::kComplete) {
      fail(path + ": " + grid_file_status_text(r.status) + ": " + r.reason);
      into->ok = false;
      return false;
    }
    into->grid->add(scratch_);
    ++into->parts;
    return true;
  }
  void show(char network, Date d) { progress_->show(network, d); }
  // Writes the grid file, making its folders on the way.
  bool write(const std::string& path, const Grid& g) {
    std::string err;
    if (make_dirs(fs::path(path).parent_path().string(), &err) && write_grid_file(path, g.cells.data(), &err))
      return true;
    fail(err);
    return false;
  }

 private:
  FILE* report_;
  FILE* errors_;
  Progress* progress_;
  bool fault_ = false;
  Grid scratch_;
};

// Removes the temporary files earlier runs left in the grid folders (the
// lock is held: no other run is writing).
void remove_stale_temps(const std::string& root, Run* run) {
  for (const std::string& base : grid_bases()) {
    std::error_code ec;
    std::vector<fs::path> dirs{root + base};
    for (fs::directory_iterator it(root + base, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) dirs.push_back(it->path());
    for (const fs::path& dir : dirs)
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_temp_name(it->path().filename().string())) continue;
        if (unlink(it->path().c_str()) == 0) {
          run->say("removed %s, left by an earlier run\n", it->path().c_str());
        } else {
          run->fail("cannot remove " + it->path().string() + ": " + why(errno));
        }
      }
  }
}

// Dead feed: today's raw file is missing (once the day is older than the
// limit) or was last written longer ago than the limit.
bool feed_alive(const std::string& raw, std::time_t now, std::time_t midnight, int minutes, std::string* why_not) {
  const std::time_t limit = static_cast<std::time_t>(minutes) * 60;
  struct stat st {};
  if (stat(raw.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT && now - midnight <= limit) return true;
    *why_not = raw + ": " + why(err);
  } else if (now - st.st_mtime > limit) {
    *why_not = raw + ": last written " + std::to_string((now - st.st_mtime) / 60) + " minutes ago";
  } else {
    return true;
  }
  *why_not += " (limit " + std::to_string(minutes) + " minutes)";
  return false;
}

}  // namespace

std::vector<int*> Grid::rows() {
  std::vector<int*> r(static_cast<size_t>(kCells));
  for (int y = 0; y < kCells; ++y) r[static_cast<size_t>(y)] = row(y);
  return r;
}

void Grid::clear() { std::fill(cells.begin(), cells.end(), 0); }

void Grid::add(const Grid& other) {
  std::vector<int*> r = rows();
  add_grid_cells(r.data(), other.cells.data(), other.cells.size());
}

std::string expand(const std::string& root, const char* pattern, Date date) {
  std::tm t{};
  t.tm_year = static_cast<int>(date.year()) - 1900;
  t.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  t.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  char buf[1024];
  const size_t n = std::strftime(buf, sizeof buf, without_root(pattern), &t);
  return root + std::string(buf, n);
}

bool count_strike(float lat, float lon, Grid* grid) {
  LDATA s{};
  s.lat = lat;
  s.lon = lon;
  std::vector<int*> r = grid->rows();
  return count_strikes(&s, 1, kCells, kCells, r.data()) == 1;
}

DayCount count_day_file(const std::string& path, Grid* grid) {
  DayCount c;
  // Only a regular file is read: a FIFO would block the run, and its lock,
  // for good.
  UniqueFd fd = open_regular(path.c_str(), &c.error);
  if (!fd) {
    if (errno == ENOENT) c.error.clear();
    return c;
  }
  c.found = true;
  std::vector<char> buf(size_t{1} << 20);
  PieceReader reader(fd.get(), &buf);
  std::vector<int*> rows = grid->rows();
  std::vector<LDATA> batch;
  batch.reserve(kStrikeBatch);
  auto count = [&] {
    c.counted += static_cast<int64_t>(count_strikes(batch.data(), batch.size(), kCells, kCells, rows.data()));
    batch.clear();
  };
  // Lines are read as the raw reader reads them: pieces of at most 1023
  // characters, each scanned on its own; a line without all 17 fields is
  // no strike.
  char* begin;
  char* end;
  while (reader.next(&begin, &end)) {
    StrikeLine s;
    if (scan_strike_line(begin, end, &s) != 17) continue;
    ++c.lines;
    LDATA d{};
    d.lat = s.lat;
    d.lon = s.lon;
    batch.push_back(d);
    if (batch.size() == kStrikeBatch) count();
  }
  if (reader.error() != 0) c.error = why(reader.error());
  count();
  return c;
}

bool is_temp_name(const std::string& name) {
  // "." + "LGT_..." + ".bin.gz" + "." + six letters or digits (mkstemp's).
  static constexpr char kEnd[] = ".bin.gz.";
  const size_t n = name.size(), tail = sizeof kEnd - 1 + 6;
  if (n < 5 + tail || name.compare(0, 5, ".LGT_") != 0 || name.compare(n - tail, sizeof kEnd - 1, kEnd) != 0)
    return false;
  for (size_t i = n - 6; i < n; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

const char kUsage[] =
    "usage: lgt_accumulate --root DIR --recent [--tz ZONE] [--feed-age MINUTES] [options]\n"
    "       lgt_accumulate --root DIR --from YYYYMMDD [--to YYYYMMDD] [options]\n"
    "       lgt_accumulate --help | --version\n";

const char kHelp[] =
    "usage: lgt_accumulate --root DIR --recent [--tz ZONE] [--feed-age MINUTES] [options]\n"
    "       lgt_accumulate --root DIR --from YYYYMMDD [--to YYYYMMDD] [options]\n"
    "       lgt_accumulate --help | --version\n"
    "\n"
    "Counts the raw strike day files under DIR (in place of the data root; / for\n"
    "the files' own paths) into day grids, and the day grids into the month and\n"
    "year grids of every month and year the days fall in.\n"
    "\n"
    "  --recent            yesterday and today, so that the first run after\n"
    "                      midnight completes the day before (for a schedule)\n"
    "  --tz ZONE           the zone the files' dates are in (default: TZ)\n"
    "  --feed-age MINUTES  --recent: a feed whose raw file of today is missing or\n"
    "                      was last written longer ago is dead (default 60; 0: no check)\n"
    "  --from, --to        every day of the range (a catch-up after an outage)\n"
    "  --network M|P|both  the networks (default both)\n"
    "  --wait              wait for a run that holds the lock instead of exiting\n"
    "  --time-limit SECONDS  the run ends (status 1) after this long, waiting for\n"
    "                      the lock included (default 900)\n"
    "  --verbose           a line for each file written\n"
    "\n"
    "A run holds an exclusive flock(2) on DIR/DATA/OUTPUT/BIN/DSTR. It prints\n"
    "nothing when all goes well; errors go to standard error.\n"
    "\n"
    "Exit status:\n"
    "  0  every grid brought up to date\n"
    "  1  a grid or raw file could not be read (damaged, unreadable, no regular\n"
    "     file) or a grid not written, or the time limit passed; the month and\n"
    "     year grids that would hold it are left as they were\n"
    "  2  usage: a bad command line, DIR is no folder, or ZONE is unknown\n"
    "  3  a dead feed (--recent); the grids are brought up to date all the same\n"
    "  4  another run holds the lock (without --wait)\n"
    "  When 1 and 3 both apply, the status is 1.\n";

bool parse_args(int argc, const char* const* argv, Options* opt, std::string* error) {
  *opt = Options{};
  std::string from, to, network = "both", zone, feed_age, time_limit;
  bool got_zone = false, got_age = false, got_limit = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      opt->help = true;
      return true;
    }
    if (a == "--version") {
      opt->version = true;
      return true;
    }
    bool* flag = a == "--recent" ? &opt->recent : a == "--wait" ? &opt->wait : a == "--verbose" ? &opt->verbose
                                                                                                : nullptr;
    if (flag) {
      *flag = true;
      continue;
    }
    std::string* dest = a == "--root" ? &opt->root : a == "--from" ? &from : a == "--to" ? &to
                        : a == "--network" ? &network : a == "--tz" ? &zone : a == "--feed-age" ? &feed_age
                        : a == "--time-limit" ? &time_limit : nullptr;
    if (!dest) {
      *error = "unknown argument: " + a;
      return false;
    }
    if (i + 1 >= argc) {
      *error = a + ": value missing";
      return false;
    }
    got_zone |= dest == &zone;
    got_age |= dest == &feed_age;
    got_limit |= dest == &time_limit;
    *dest = argv[++i];
  }
  if (opt->root.empty()) {
    *error = "--root is required";
    return false;
  }
  if (got_limit && (!parse_minutes(time_limit, &opt->time_limit) || opt->time_limit == 0)) {
    *error = "--time-limit: seconds, 1 to 999999";
    return false;
  }
  // "/" and "DIR/" name the same tree as "" and "DIR".
  while (!opt->root.empty() && opt->root.back() == '/') opt->root.pop_back();
  if (opt->recent) {
    if (!from.empty() || !to.empty()) {
      *error = "--recent and --from/--to exclude each other";
      return false;
    }
    if (got_zone && zone.empty()) {
      *error = "--tz: a zone is required";
      return false;
    }
    opt->zone = zone;
    if (got_age && !parse_minutes(feed_age, &opt->feed_age)) {
      *error = "--feed-age: minutes, 0 to 999999";
      return false;
    }
  } else {
    if (got_zone || got_age) {
      *error = "--tz and --feed-age go with --recent";
      return false;
    }
    if (!parse_date(from, &opt->from)) {
      *error = "--from: a date YYYYMMDD is required (or --recent)";
      return false;
    }
    if (to.empty()) {
      opt->to = opt->from;
    } else if (!parse_date(to, &opt->to)) {
      *error = "--to: not a date YYYYMMDD: " + to;
      return false;
    }
    if (sys_days(opt->to) < sys_days(opt->from)) {
      *error = "--to is before --from";
      return false;
    }
  }
  if (network == "both") {
    for (const NetworkFiles& n : kNetworks) opt->networks.push_back(n.letter);
  } else if (network.size() == 1 && find_network(network[0])) {
    opt->networks = {network[0]};
  } else {
    *error = "--network: M, P or both";
    return false;
  }
  return true;
}

namespace {

// The days a run counts from their raw files, both ends included.
struct DayRange {
  sys_days first, last;
  bool holds(sys_days d) const { return d >= first && d <= last; }
  bool touches(sys_days from, sys_days to) const { return to >= first && from <= last; }
};

// The working grids of a run, made once.
struct Grids {
  Grid day, month, year;
};

// The grids of one network over the run's days: each day of the range
// counted from its raw file, and each month and year that holds such a day
// summed anew from its parts, the parts outside the range read from disk.
class NetworkRun {
 public:
  NetworkRun(Run* r, const std::string& root, const NetworkFiles& net, char letter, DayRange range, Grids* g)
      : r_(*r), root_(root), net_(net), letter_(letter), range_(range), g_(*g) {}

  void year(std::chrono::year y) {
    using namespace std::chrono;
    const std::string year_path = expand(root_, net_.year, y / January / 1);
    g_.year.clear();
    Sum sum{&g_.year};
    for (unsigned m = 1; m <= 12; ++m) add_month(y / month{m}, &sum);
    if (!sum.ok) {
      r_.fail(year_path + ": left as it was");
    } else if (sum.parts > 0 && r_.write(year_path, g_.year)) {
      r_.say("%c %04d: %d month%s -> %s\n", letter_, static_cast<int>(y), sum.parts, sum.parts == 1 ? "" : "s",
             year_path.c_str());
    }
  }

 private:
  // Adds the month's grid to its year: summed anew when the range touches
  // the month, else the one on disk.
  void add_month(std::chrono::year_month ym, Sum* year) {
    using namespace std::chrono;
    const std::string month_path = expand(root_, net_.month, ym / day{1});
    const auto first = sys_days(ym / day{1}), last = sys_days(ym / std::chrono::last);
    if (!range_.touches(first, last)) {
      r_.take(month_path, year);
      return;
    }
    g_.month.clear();
    Sum sum{&g_.month};
    for (auto d = first; d <= last; d += days{1}) add_day(Date{d}, &sum);
    if (!sum.ok) {
      r_.fail(month_path + ": left as it was");
      year->ok = false;
    } else if (sum.parts == 0) {
      // No day grid: a month grid on disk stays, and counts in its year.
      r_.take(month_path, year);
    } else if (r_.write(month_path, g_.month)) {
      r_.say("%c %04d%02u: %d day%s -> %s\n", letter_, static_cast<int>(ym.year()),
             static_cast<unsigned>(ym.month()), sum.parts, sum.parts == 1 ? "" : "s", month_path.c_str());
      year->grid->add(g_.month);
      ++year->parts;
    } else {
      year->ok = false;
    }
  }

  // Adds the day's grid to its month: counted from the raw file inside the
  // range (and written), else the one on disk; a day of the range without a
  // raw file keeps the one on disk.
  void add_day(Date date, Sum* month) {
    const std::string day_path = expand(root_, net_.day, date);
    if (!range_.holds(sys_days(date))) {
      r_.take(day_path, month);
      return;
    }
    r_.show(letter_, date);
    g_.day.clear();
    const std::string raw_path = expand(root_, net_.raw, date);
    const DayCount c = count_day_file(raw_path, &g_.day);
    const std::string label = std::string(1, letter_) + " " + yyyymmdd(date);
    if (!c.error.empty()) {
      r_.fail("cannot read " + raw_path + ": " + c.error);
      month->ok = false;
      return;
    }
    if (!c.found) {
      const bool kept = r_.take(day_path, month);
      r_.say("%s: no raw day file %s%s\n", label.c_str(), raw_path.c_str(), kept ? " (kept the day file on disk)" : "");
      return;
    }
    if (!r_.write(day_path, g_.day)) {
      month->ok = false;
      return;
    }
    r_.say("%s: %lld of %lld strikes inside the grid -> %s\n", label.c_str(), static_cast<long long>(c.counted),
           static_cast<long long>(c.lines), day_path.c_str());
    month->grid->add(g_.day);
    ++month->parts;
  }

  Run& r_;
  const std::string& root_;
  const NetworkFiles& net_;
  char letter_;
  DayRange range_;
  Grids& g_;
};

// The checks of the command line against the system: 0, or kExitUsage
// with a message.
int check_setup(const Options& opt, FILE* errors) {
  const std::string root_dir = opt.root.empty() ? "/" : opt.root;
  struct stat st {};
  const int root_err = stat(root_dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (root_err != 0) {
    std::fprintf(errors, "%s: --root %s: %s\n", kTool, root_dir.c_str(), why(root_err).c_str());
    return kExitUsage;
  }
  if (opt.recent && !opt.zone.empty() && !zone_known(opt.zone)) {
    std::fprintf(errors, "%s: --tz %s: no such zone\n", kTool, opt.zone.c_str());
    return kExitUsage;
  }
  return kExitOk;
}

// Whether a network's feed is dead (--recent), with a message for each.
bool dead_feeds(const Options& opt, const LocalDay& today, std::time_t now, FILE* errors) {
  bool dead = false;
  for (char letter : opt.networks) {
    std::string why_not;
    if (!feed_alive(expand(opt.root, find_network(letter)->raw, today.date), now, today.midnight, opt.feed_age,
                    &why_not)) {
      std::fprintf(errors, "%s: dead feed %c: %s\n", kTool, letter, why_not.c_str());
      dead = true;
    }
  }
  return dead;
}

}  // namespace

int run(const Options& opt, FILE* report, FILE* progress, FILE* errors) {
  using namespace std::chrono;
  if (const int status = check_setup(opt, errors); status != kExitOk) return status;

  // The days: --from/--to, or yesterday and today in the data's zone.
  Date first = opt.from, last = opt.to;
  const std::time_t now = opt.now != 0 ? opt.now : std::time(nullptr);
  LocalDay today{};
  if (opt.recent) {
    const ZoneSwitch zone(opt.zone);
    today = local_day(now);
    first = Date{sys_days(today.date) - days{1}};
    last = today.date;
  }
  const DayRange range{sys_days(first), sys_days(last)};
  Progress prog(progress, static_cast<int64_t>((range.last - range.first).count() + 1) *
                              static_cast<int64_t>(opt.networks.size()));
  Run r(report, errors, &prog);

  // One run at a time over the grids.
  const std::string lock_dir = opt.root + *grid_bases().begin();
  std::string err;
  if (!make_dirs(lock_dir, &err)) {
    r.fail(err);
    return kExitFault;
  }
  const RunTimeLimit limit(opt.time_limit, lock_dir, errors);
  RunLock lock;
  if (const int e = lock.take(lock_dir, opt.wait); e != 0) {
    if (e == EWOULDBLOCK) {
      std::fprintf(errors, "%s: %s: another run holds the lock (--wait waits for it)\n", kTool, lock_dir.c_str());
      return kExitLockBusy;
    }
    r.fail("cannot lock " + lock_dir + ": " + why(e));
    return kExitFault;
  }
  limit.locked();
  remove_stale_temps(opt.root, &r);

  Grids grids;
  for (char letter : opt.networks) {
    NetworkRun net(&r, opt.root, *find_network(letter), letter, range, &grids);
    for (year y = first.year(); y <= last.year(); ++y) net.year(y);
  }
  prog.clear();

  const bool dead = opt.recent && opt.feed_age > 0 && dead_feeds(opt, today, now, errors);
  return r.faulted() ? kExitFault : dead ? kExitDeadFeed : kExitOk;
}

int run_command(int argc, const char* const* argv, FILE* out, FILE* err) {
  Options opt;
  std::string error;
  if (!parse_args(argc, argv, &opt, &error)) {
    std::fprintf(err, "%s: %s\n%s", kTool, error.c_str(), kUsage);
    return kExitUsage;
  }
  if (opt.help) {
    std::fputs(kHelp, out);
    return kExitOk;
  }
  if (opt.version) {
    print_tool_version(out, kTool);
    return kExitOk;
  }
  const int fd = fileno(err);
  return run(opt, opt.verbose ? out : nullptr, fd >= 0 && isatty(fd) ? err : nullptr, err);
}

}  // namespace accumulate
