#include "accumulate/accumulate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "lightning/lamcproj.h"
#include "lightning/raw_strikes.h"
#include "util/numeric.h"
#include "util/paths.h"

namespace accumulate {

namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;

using paths::without_root;

const Network kNetworks[] = {
    {'M', without_root(paths::kRawQnv), without_root(paths::kDayQnv), without_root(paths::kMonthQnv),
     without_root(paths::kYearQnv)},
    {'P', without_root(paths::kRawVuz), without_root(paths::kDayVuz), without_root(paths::kMonthVuz),
     without_root(paths::kYearVuz)},
};

constexpr size_t kRowBytes = sizeof(int32_t) * kCells;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
struct GzCloser {
  void operator()(gzFile_s* f) const { gzclose(f); }
};
using GzFile = std::unique_ptr<gzFile_s, GzCloser>;

// Grid rows on disk are little-endian.
void to_file_order(int32_t* cells, int n) {
  if constexpr (std::endian::native == std::endian::big) {
    for (int i = 0; i < n; ++i) cells[i] = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(cells[i])));
  }
}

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

}  // namespace

void Grid::clear() { std::fill(cells.begin(), cells.end(), 0); }

void Grid::add(const Grid& other) {
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = add_sat_i32(cells[i], other.cells[i]);
}

const Network* find_network(char letter) {
  for (const Network& n : kNetworks)
    if (n.letter == letter) return &n;
  return nullptr;
}

std::string expand(const std::string& root, const char* pattern, Date date) {
  std::tm t{};
  t.tm_year = static_cast<int>(date.year()) - 1900;
  t.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  t.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  char buf[1024];
  const size_t n = std::strftime(buf, sizeof buf, pattern, &t);
  return root + std::string(buf, n);
}

bool count_strike(float lat, float lon, Grid* grid) {
  // lamcproj with the density grid's constants taken once.
  static const lamc_constants c = lamc_derive(comp_map_info().map);
  const double theta = lamc_theta(c, lon);
  float x = 0.0f, y = 0.0f;
  lamc_xy(c, lamc_radius(c, lat), std::sin(theta), std::cos(theta), &x, &y);
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const int32_t cx = trunc_i32(x), cy = trunc_i32(y);
  if (cx < 0 || cx >= kCells || cy < 0 || cy >= kCells) return false;
  int32_t& cell = grid->row(cy)[cx];
  if (cell < INT32_MAX) ++cell;
  return true;
}

DayCount count_day_file(const std::string& path, Grid* grid) {
  DayCount c;
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "r"));
  if (!f) return c;
  c.found = true;
  static char iobuf[1 << 20];
  std::setvbuf(f.get(), iobuf, _IOFBF, sizeof iobuf);
  // Lines are read as the raw reader reads them: pieces of at most 1023
  // characters, each scanned on its own; a line without all 17 fields is
  // no strike.
  char line[1024];
  while (std::fgets(line, sizeof line, f.get())) {
    StrikeLine s;
    if (scan_strike_line(line, line + std::strlen(line), &s) != 17) continue;
    ++c.lines;
    if (count_strike(s.lat, s.lon, grid)) ++c.counted;
  }
  return c;
}

bool add_grid_file(const std::string& path, Grid* grid) {
  GzFile f(gzopen(path.c_str(), "rb"));
  if (!f) return false;
  gzbuffer(f.get(), 1 << 17);
  int32_t buf[kCells];
  for (int y = 0; y < kCells; ++y) {
    const int got = gzread(f.get(), buf, static_cast<unsigned>(kRowBytes));
    if (got <= 0) break;
    const int n = got / static_cast<int>(sizeof(int32_t));
    to_file_order(buf, n);
    int32_t* row = grid->row(y);
    for (int x = 0; x < n; ++x) row[x] = add_sat_i32(row[x], buf[x]);
    if (got < static_cast<int>(kRowBytes)) break;
  }
  return true;
}

bool write_grid_file(const std::string& path, const Grid& grid, std::string* error) {
  const fs::path target(path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) {
    *error = target.parent_path().string() + ": " + ec.message();
    return false;
  }
  // A hidden name beside the target: ".NAME.XXXXXX".
  std::string tmp = target.parent_path().string();
  tmp += "/.";
  tmp += target.filename().string();
  tmp += ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *error = tmp + ": " + std::strerror(errno);
    return false;
  }
  // Readable by the web server's user, like any data file.
  fchmod(fd, 0644);
  gzFile gz = gzdopen(fd, "wb");
  if (!gz) {
    close(fd);
    unlink(tmp.c_str());
    *error = tmp + ": cannot start compression";
    return false;
  }
  gzbuffer(gz, 1 << 17);
  bool ok = true;
  int32_t buf[kCells];
  for (int y = 0; y < kCells && ok; ++y) {
    std::memcpy(buf, grid.row(y), kRowBytes);
    to_file_order(buf, kCells);
    ok = gzwrite(gz, buf, static_cast<unsigned>(kRowBytes)) == static_cast<int>(kRowBytes);
  }
  if (gzclose(gz) != Z_OK) ok = false;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + (ok ? std::strerror(errno) : "write failed");
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

const char kUsage[] =
    "usage: lgt_accumulate --root DIR --from YYYYMMDD [--to YYYYMMDD] [--network M|P|both]\n"
    "  Counts the raw strike day files under DIR into the day, month and year\n"
    "  distribution files of every day from --from to --to (default: --from).\n";

bool parse_args(int argc, const char* const* argv, Options* opt, std::string* error) {
  *opt = Options{};
  std::string from, to, network = "both";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string* dest = a == "--root" ? &opt->root : a == "--from" ? &from : a == "--to" ? &to
                        : a == "--network" ? &network : nullptr;
    if (!dest) {
      *error = "unknown argument: " + a;
      return false;
    }
    if (i + 1 >= argc) {
      *error = a + ": value missing";
      return false;
    }
    *dest = argv[++i];
  }
  if (opt->root.empty()) {
    *error = "--root is required";
    return false;
  }
  if (!parse_date(from, &opt->from)) {
    *error = "--from: a date YYYYMMDD is required";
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
  if (network == "both") {
    opt->networks = {'M', 'P'};
  } else if (network.size() == 1 && find_network(network[0])) {
    opt->networks = {network[0]};
  } else {
    *error = "--network: M, P or both";
    return false;
  }
  return true;
}

int run(const Options& opt, FILE* report, FILE* progress) {
  using namespace std::chrono;
  int status = 0;
  const auto range_first = sys_days(opt.from), range_last = sys_days(opt.to);
  Progress prog(progress, static_cast<int64_t>((range_last - range_first).count() + 1) * static_cast<int64_t>(opt.networks.size()));
  Grid day_grid, month_grid, year_grid;

  auto write = [&](const std::string& path, const Grid& g, const std::string& what) {
    std::string err;
    prog.clear();
    if (write_grid_file(path, g, &err)) {
      std::fprintf(report, "%s -> %s\n", what.c_str(), path.c_str());
    } else {
      std::fprintf(stderr, "lgt_accumulate: %s\n", err.c_str());
      status = 1;
    }
  };

  for (char letter : opt.networks) {
    const Network& net = *find_network(letter);
    for (year y = opt.from.year(); y <= opt.to.year(); ++y) {
      year_grid.clear();
      int year_parts = 0;
      for (unsigned mi = 1; mi <= 12; ++mi) {
        const year_month ym{y, month{mi}};
        const auto m_first = sys_days(ym / day{1}), m_last = sys_days(ym / std::chrono::last);
        if (m_last < range_first || m_first > range_last) {
          if (add_grid_file(expand(opt.root, net.month, ym / day{1}), &year_grid)) ++year_parts;
          continue;
        }
        month_grid.clear();
        int month_days = 0;
        for (auto d = m_first; d <= m_last; d += days{1}) {
          const Date date{d};
          const std::string day_path = expand(opt.root, net.day, date);
          if (d < range_first || d > range_last) {
            if (add_grid_file(day_path, &month_grid)) ++month_days;
            continue;
          }
          prog.show(letter, date);
          day_grid.clear();
          const std::string raw_path = expand(opt.root, net.raw, date);
          const DayCount c = count_day_file(raw_path, &day_grid);
          const std::string label = std::string(1, letter) + " " + yyyymmdd(date);
          if (!c.found) {
            prog.clear();
            const bool kept = add_grid_file(day_path, &month_grid);
            if (kept) ++month_days;
            std::fprintf(report, "%s: no raw day file %s%s\n", label.c_str(), raw_path.c_str(),
                         kept ? " (kept the day file on disk)" : "");
            continue;
          }
          write(day_path, day_grid,
                label + ": " + std::to_string(c.counted) + " of " + std::to_string(c.lines) + " strikes inside the grid");
          month_grid.add(day_grid);
          ++month_days;
        }
        if (month_days > 0) {
          char label[32];
          std::snprintf(label, sizeof label, "%c %04d%02u: %d day%s", letter, static_cast<int>(y), mi, month_days,
                        month_days == 1 ? "" : "s");
          write(expand(opt.root, net.month, ym / day{1}), month_grid, label);
          year_grid.add(month_grid);
          ++year_parts;
        }
      }
      if (year_parts > 0) {
        char label[32];
        std::snprintf(label, sizeof label, "%c %04d: %d month%s", letter, static_cast<int>(y), year_parts,
                      year_parts == 1 ? "" : "s");
        write(expand(opt.root, net.year, y / January / 1), year_grid, label);
      }
    }
  }
  prog.clear();
  return status;
}

}  // namespace accumulate
