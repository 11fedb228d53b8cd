/*
 * Tests the files of an installation one after another and turns each result into a Finding, so a
 * fault in one file does not keep the next from being looked at. parse_args fills the Options and
 * run acts on them: it switches user if asked, then prints either the short health answer or what
 * check_installation returns. The checks of fixed files start with open_file and end in fault or
 * ok; today's files go through check_today, which adds their age. The user switch has to come
 * before the checks, since it changes what the process may read.
 */
#include "check/check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gd.h>

#include "common/tool_version.h"
#include "lightning/data_source.h"
#include "lightning/grid_file.h"
#include "params/view_geometry.h"
#include "render/color_table.h"
#include "request/health.h"
#include "util/file_handle.h"
#include "util/paths.h"
#include "util/regular_file.h"
#include "util/unique_fd.h"

namespace check {

const char kUsage[] =
    "usage: lgt_check [--root DIR] [--as-user USER] [--max-age MINUTES]\n"
    "  Checks every installation file of the picture program under the data\n"
    "  root (default: the compiled-in one) and the age of today's raw day files\n"
    "  and grids of both networks. Exit status 1 on any fault.\n"
    "  --root DIR          check the tree under DIR instead\n"
    "  --as-user USER      check as USER, the web server's user (run as root)\n"
    "  --max-age MINUTES   today's raw files and grids older than this are faults\n"
    "                      (default 30; 0: report their ages only)\n"
    "  --quick             only what the programs' health answer checks (files there,\n"
    "                      readable, not empty; the feeds' age): one line, no file read\n"
    "  --help, --version\n";

namespace {

// Two bytes a height make 2 x 1440 = 2880 bytes a row; check_terrain divides the file size by
// this.
constexpr long kTerrainRowBytes = 2L * kGridSize;  // terrain rows of 1440 heights

// Standard error sent to /dev/null while it lives: the library's readers log
// their own fault lines, and the check prints one line per fault itself.
class QuietStderr {
 public:
  // Text already buffered is flushed first so that it still reaches the real standard error. The
  // duplicate is taken before dup2 replaces the descriptor, because the destructor needs it to
  // switch back. If /dev/null cannot be opened, standard error stays as it is.
  QuietStderr() {
    std::fflush(stderr);
    saved_.reset(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (const UniqueFd null = open_fd("/dev/null", O_WRONLY)) dup2(null.get(), STDERR_FILENO);
  }
  ~QuietStderr() {
    // Flushed while the descriptor still leads to /dev/null; lines left in the buffer would
    // otherwise appear after the switch back.
    std::fflush(stderr);
    if (saved_) dup2(saved_.get(), STDERR_FILENO);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  UniqueFd saved_;
};

Finding fault(const char* role, const std::string& path, std::string why) {
  return {role, path, false, std::move(why)};
}
Finding ok(const char* role, const std::string& path, std::string what) {
  return {role, path, true, std::move(what)};
}

// Opens the file for reading; on failure the system's reason.
// A regular file only: a FIFO in a file's place would hang the check, a
// folder would read as empty.
File open_file(const std::string& path, std::string* why) {
  UniqueFd fd = open_regular(path.c_str(), why);
  if (!fd) return File();
  File f = stream_of(fd, "rb");
  if (!f) *why = std::strerror(errno);
  return f;
}

// Opening the file first yields the system's reason when it is absent or closed to this user; only
// then does the program's reader judge what it holds.
Finding check_color_table(const std::string& path) {
  const char* role = "colour table";
  std::string why;
  if (!open_file(path, &why)) return fault(role, path, why);
  std::string problem;
  ColorTable table;
  {
    // The inner block ends the silence right after the read, so standard error is back before a
    // finding is made.
    const QuietStderr quiet;
    table = color_table(path.c_str(), &problem);
  }
  const COLOR_INFO& info = table.info;
  // An entry count of zero or less marks a failed read; the reader's own reason is preferred when
  // it gave one.
  if (info.cnt <= 0) return fault(role, path, problem.empty() ? "not a colour table" : problem);
  return ok(role, path, std::to_string(info.cnt) + " entries, " + std::to_string(info.legend_cnt) + " levels");
}

// Reads four bytes, lowest first, whatever the byte order of the machine: 05 00 00 00 gives 5 and
// FF FF FF FF gives -1. False at the end of the file and also when only one to three bytes are
// left.
bool read_i32(std::FILE* f, int32_t* v) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted as a
  // signed int would reach the sign bit.
  const uint32_t u = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  std::memcpy(v, &u, sizeof u);
  return true;
}

// Records of int32 count, int32 kind, then count pairs of floats.
Finding check_map_lines(const std::string& path) {
  const char* role = "map lines";
  std::string why;
  File f = open_file(path, &why);
  if (!f) return fault(role, path, why);
  long records = 0, points = 0;
  int32_t count = 0, kind = 0;
  // Walks from record to record by their counts without reading the points: a count of 3 means 8
  // bytes of header and 24 to skip. The loop ends where no further count can be read, and the
  // tests after it decide whether that place is the proper end.
  while (read_i32(f.get(), &count)) {
    if (!read_i32(f.get(), &kind))
      return fault(role, path, "cut short: record " + std::to_string(records + 1) + " has no kind");
    // A negative count would seek backwards: -1 moves back 8 bytes to the start of the same
    // record, which would then be read for ever.
    if (count < 0)
      return fault(role, path, "record " + std::to_string(records + 1) + " has a negative point count");
    if (std::fseek(f.get(), 8L * count, SEEK_CUR) != 0)
      return fault(role, path, std::strerror(errno));
    ++records;
    points += count;
  }
  // Tells a read error from the plain end of the file, since read_i32 returns false for both.
  if (std::ferror(f.get())) return fault(role, path, std::strerror(errno));
  // The position where the walk stopped, to be compared with the true length. If a first record
  // claims 3 points in a file of 24 bytes, the seek leads to 32, the next read fails there, and 32
  // > 24 is the fault. One to three stray bytes at the end leave both numbers equal, but then the
  // length is no multiple of 4.
  const long size = std::ftell(f.get());
  std::fseek(f.get(), 0, SEEK_END);
  const long end = std::ftell(f.get());
  if (records == 0) return fault(role, path, "empty");
  // fseek past the end succeeds; the last record must end at the file's end.
  if (size > end || end % 4 != 0 || size != end)
    return fault(role, path, "cut short: a record runs past the end of the file");
  return ok(role, path, std::to_string(records) + " records, " + std::to_string(points) + " points");
}

// A count, then `name latitude longitude` per station.
Finding check_station_list(const std::string& path) {
  const char* role = "station list";
  std::string why;
  File f = open_file(path, &why);
  if (!f) return fault(role, path, why);
  long count = 0;
  if (std::fscanf(f.get(), "%ld", &count) != 1 || count < 0)
    return fault(role, path, "no station count");
  for (long i = 0; i < count; ++i) {
    char name[256];
    float lat = 0, lon = 0;
    // The width 255 leaves room for the closing null in name. A name ends at white space, so one
    // with a space in it would put text where the latitude is expected. On failure i is the number
    // of whole entries read so far.
    if (std::fscanf(f.get(), "%255s %f %f", name, &lat, &lon) != 3)
      return fault(role, path,
                   "cut short: " + std::to_string(i) + " of " + std::to_string(count) + " stations");
  }
  return ok(role, path, std::to_string(count) + " stations");
}

Finding check_font(const char* role, const std::string& path) {
  std::string why;
  if (!open_file(path, &why)) return fault(role, path, why);
  int brect[8];
  std::string text = "AWS";
  // With a null image gd draws nothing and only works out the bounding box, which still makes it
  // load the font and measure the glyphs. It returns null on success and an error text otherwise.
  if (const char* err = gdImageStringFT(nullptr, brect, 0, const_cast<char*>(path.c_str()), 12.0, 0.0,
                                        0, 0, text.data()))
    return fault(role, path, err);
  return ok(role, path, "loads");
}

Finding check_terrain(const std::string& path) {
  const char* role = "terrain";
  std::string why;
  File f = open_file(path, &why);
  if (!f) return fault(role, path, why);
  struct stat st {};
  if (fstat(fileno(f.get()), &st) != 0) return fault(role, path, std::strerror(errno));
  // Tested before the remainder, because 0 bytes is a whole number of rows too. Of other sizes,
  // 5760 passes as 2 rows, while 5000 leaves 2120 bytes over and is a fault.
  if (st.st_size == 0) return fault(role, path, "empty");
  if (st.st_size % kTerrainRowBytes != 0)
    return fault(role, path, "cut short: " + std::to_string(st.st_size) + " bytes is not a whole number of " +
                                 std::to_string(kTerrainRowBytes) + "-byte rows");
  return ok(role, path, std::to_string(st.st_size / kTerrainRowBytes) + " rows of " +
                            std::to_string(kGridSize));
}

// Seconds below two minutes, then whole minutes rounded down: 119 stays "119 s" and 179 becomes "2
// min". A negative age comes from a modification time later than the check's `now`.
std::string age_text(long seconds) {
  if (seconds < 0) return "modified in the future";
  if (seconds < 120) return "updated " + std::to_string(seconds) + " s ago";
  return "updated " + std::to_string(seconds / 60) + " min ago";
}

// A file of today's data: present, readable, and not older than the limit.
// `whole` checks what the file holds; it returns the reason of a fault.
template <typename Whole>
Finding check_today(const char* role, const std::string& path, std::time_t now, long max_age_minutes,
                    Whole whole) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Without an age limit a file not made yet is no fault; one that is
    // there but out of reach (a folder closed to this user) always is.
    const int e = errno;
    // Uses the saved error number, as building the strings may change errno before the choice
    // below is made.
    const std::string why = std::strerror(e);
    return max_age_minutes > 0 || e != ENOENT ? fault(role, path, why) : ok(role, path, why + " (not required)");
  }
  const long age = static_cast<long>(now - st.st_mtime);
  // The content is judged before the age, so a file both damaged and old is reported as damaged.
  std::string why = whole(path);
  if (!why.empty()) return fault(role, path, why);
  // The limit itself still passes: with 30 minutes an age of 1800 s is fine and 1801 s is a fault.
  // A time in the future gives a negative age and so does not count as too old.
  if (max_age_minutes > 0 && age > max_age_minutes * 60)
    return fault(role, path, age_text(age) + ", more than " + std::to_string(max_age_minutes) + " min");
  return ok(role, path, age_text(age));
}

// Opens the file and reads nothing from it, so an empty raw file passes. The empty string means no
// fault, which is what check_today expects of `whole`.
std::string raw_readable(const std::string& path) {
  std::string why;
  File f = open_file(path, &why);
  return why;
}

// Decodes the whole grid file: exactly 1440 x 1440 counts, checksums valid.
std::string grid_whole(const std::string& path) {
  // The counts are decoded only to prove that they can be, then dropped; at about 8 MB they belong
  // on the heap rather than the stack.
  std::vector<int32_t> cells(kGridFileCells);
  const GridFileRead r = read_grid_file(path.c_str(), cells.data());
  if (r.status == GridFileStatus::kComplete) return "";
  std::string why = grid_file_status_text(r.status);
  if (!r.reason.empty()) why += ": " + r.reason;
  return why;
}

std::string expand(const std::string& root, const char* rooted_pattern, const std::tm& day) {
  char buf[512];
  const std::string pattern = root + paths::without_root(rooted_pattern);
  // strftime returns 0 when the result does not fit, and the buffer is then unusable, so the
  // pattern is returned with its date fields unfilled.
  if (std::strftime(buf, sizeof buf, pattern.c_str(), &day) == 0) return pattern;
  return buf;
}

}  // namespace

bool parse_args(int argc, const char* const* argv, Options* opt, std::string* error) {
  *opt = Options{};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") {
      opt->help = true;
      continue;
    }
    if (a == "--version") {
      opt->version = true;
      continue;
    }
    if (a == "--quick") {
      opt->quick = true;
      continue;
    }
    // Unknown names are refused before a value is looked for, so what follows handles just the
    // three options that take one.
    if (a != "--root" && a != "--as-user" && a != "--max-age") {
      *error = "unknown argument: " + a;
      return false;
    }
    if (i + 1 >= argc) {
      *error = a + ": value missing";
      return false;
    }
    const std::string v = argv[++i];
    if (a == "--root") {
      if (v.empty()) {
        *error = "--root wants a folder";
        return false;
      }
      opt->root = v;
      // A relative folder is joined to the current one: "data" given in /srv becomes /srv/data.
      if (v[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) opt->root = std::string(cwd) + "/" + v;
      }
      while (opt->root.size() > 1 && opt->root.back() == '/') opt->root.pop_back();
      // The root is kept without a closing slash because paths are appended to it directly. "/"
      // therefore becomes the empty string, and root_given records that it was chosen, so the
      // default below does not replace it.
      if (opt->root == "/") opt->root.clear();
      opt->root_given = true;
    } else if (a == "--as-user") {
      if (v.empty()) {
        *error = "--as-user wants a user name";
        return false;
      }
      opt->as_user = v;
    } else {
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(v.c_str(), &end, 10);
      // Refuses overflow, text without digits such as "x", and trailing text such as "30m". The
      // upper bound keeps the later conversion to seconds small, at most 31536000.
      if (errno != 0 || end == v.c_str() || *end != '\0' || n < 0 || n > 525600) {
        *error = "--max-age wants minutes from 0 to 525600";
        return false;
      }
      opt->max_age_minutes = n;
    }
  }
  if (!opt->root_given) opt->root = LGT_DATA_ROOT;
  return true;
}

std::vector<Finding> check_installation(const std::string& root, std::time_t now, long max_age_minutes) {
  auto at = [&root](const char* rooted) { return root + paths::without_root(rooted); };
  std::vector<Finding> out;
  out.push_back(check_color_table(at(paths::kColorTable)));
  out.push_back(check_map_lines(at(paths::kMapLines)));
  for (int level = 1; level <= paths::kStationLevels; ++level)
    out.push_back(check_station_list(paths::station_list(at(paths::kStationPrefix), level)));
  out.push_back(check_font("station font", paths::in_folder(at(paths::kFontDir), paths::kStationFontName)));
  out.push_back(check_font("legend font", paths::in_folder(at(paths::kFontDir), paths::kLegendFontName)));
  // Releases the fonts gd cached during the two font checks.
  gdFontCacheShutdown();
  std::string terrain_dir = at(paths::kTerrainDir);
  while (!terrain_dir.empty() && terrain_dir.back() == '/') terrain_dir.pop_back();
  out.push_back(check_terrain(paths::in_folder(terrain_dir, paths::kTerrainFileName)));

  std::tm today{};
  // One `now` fixes the day for both networks, so a run that passes midnight does not mix the
  // files of two days.
  localtime_r(&now, &today);
  for (const NetworkFiles& n : kNetworks) {
    const std::string raw_role = std::string("raw day file ") + n.letter;
    out.push_back(check_today(raw_role.c_str(), expand(root, n.raw, today), now, max_age_minutes, raw_readable));
    for (const PeriodKind& k : kPeriodKinds)
      if (k.grids())
        out.push_back(check_today(k.grid_role, expand(root, n.pattern(k.files), today), now, max_age_minutes,
                                  grid_whole));
  }
  return out;
}

bool become_user(const std::string& name, std::string* error) {
  errno = 0;
  const passwd* pw = getpwnam(name.c_str());
  if (!pw) {
    *error = "no such user: " + name;
    return false;
  }
  // Already the wanted user: nothing to switch, and root is not needed.
  if (geteuid() == pw->pw_uid) return true;
  if (geteuid() != 0) {
    *error = "checking as " + name + " needs root";
    return false;
  }
  // The order matters: groups and group can be set only while the process is still root, and
  // setuid gives that up.
  if (initgroups(pw->pw_name, pw->pw_gid) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
    *error = std::string("cannot become ") + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int run(const Options& opt, std::FILE* out, std::FILE* err) {
  if (opt.help) {
    std::fputs(kUsage, out);
    return 0;
  }
  if (opt.version) {
    print_tool_version(out, "lgt_check");
    return 0;
  }
  std::string error;
  // Done before the quick branch too, so both kinds of check run with that user's rights.
  if (!opt.as_user.empty() && !become_user(opt.as_user, &error)) {
    std::fprintf(err, "lgt_check: %s\n", error.c_str());
    return 2;
  }
  if (opt.quick) {
    // The health answer's check: the feeds' age limit in seconds, 0 for none.
    const std::string problem = health_problem(opt.root, std::time(nullptr), opt.max_age_minutes * 60);
    if (problem.empty()) std::fprintf(out, "ok\n");
    else std::fprintf(err, "health: %s\n", problem.c_str());
    return problem.empty() ? 0 : 1;
  }
  std::fprintf(out, "compiled-in data root: %s\n", LGT_DATA_ROOT[0] != '\0' ? LGT_DATA_ROOT : "(none)");
  if (opt.root_given) std::fprintf(out, "checking the tree under: %s\n", opt.root.empty() ? "/" : opt.root.c_str());
  if (!opt.as_user.empty()) std::fprintf(out, "checking as user: %s\n", opt.as_user.c_str());
  int faults = 0;
  for (const Finding& f : check_installation(opt.root, std::time(nullptr), opt.max_age_minutes)) {
    if (f.ok) {
      std::fprintf(out, "ok: %s: %s: %s\n", f.role.c_str(), f.path.c_str(), f.detail.c_str());
    } else {
      // The programs' own file fault line (util/file_fault.h).
      std::fprintf(err, "file fault: %s: %s: %s\n", f.role.c_str(), f.path.c_str(), f.detail.c_str());
      ++faults;
    }
  }
  // Pushes out the buffered ok lines, so the total comes last when both streams go to the same
  // place.
  std::fflush(out);
  if (faults > 0) std::fprintf(err, "lgt_check: %d fault%s\n", faults, faults == 1 ? "" : "s");
  return faults > 0 ? 1 : 0;
}

}  // namespace check
