// lgt_check over a complete tree (the demo generator's, with today's grids)
// and over trees with one broken file each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "check/check.h"
#include "demo_tree.h"
#include "lightning/data_source.h"
#include "lightning/grid_file.h"
#include "request/health.h"
#include "support/fixture.h"
#include "util/paths.h"
#include "util/unique_fd.h"

namespace {

using check::Finding;

// A gzip grid file of `cells` zero counts.
void write_zero_grid(const std::string& path, size_t cells) {
  // Every count is 0, so for the check only the form of the file and its number of cells can
  // matter.
  fixture::write_grid(path, std::vector<int32_t>(cells, 0));
}

// Puts the tail of a rooted path pattern under the test's root and fills in the local date of now.
// The joined text as a whole is the strftime pattern, so root must not hold a percent sign.
std::string today_path(const std::string& root, const char* rooted_pattern, std::time_t now) {
  std::tm t{};
  localtime_r(&now, &t);
  char buf[512];
  std::strftime(buf, sizeof buf, (root + paths::without_root(rooted_pattern)).c_str(), &t);
  return buf;
}

// Keeps the order of the findings, which lets a test compare a list of faults with a fixed text.
std::vector<Finding> faults_of(const std::vector<Finding>& all) {
  std::vector<Finding> out;
  for (const Finding& f : all)
    if (!f.ok) out.push_back(f);
  return out;
}

// Lists the good findings as well as the faults, so that a failed count shows which file is extra
// or lacking.
std::string describe(const std::vector<Finding>& all) {
  std::ostringstream s;
  for (const Finding& f : all) s << (f.ok ? "ok " : "FAULT ") << f.role << ": " << f.path << ": " << f.detail << "\n";
  return s.str();
}

// One complete tree for the whole suite: the demo generator's files for
// today, and today's day, month and year grids of both networks.
class CheckTree : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The tests share this one tree, so a test that
  // changes a file has to put it back before it ends.
  static void SetUpTestSuite() {
    dir_ = new fixture::TempDir("check");
    root_ = dir_->path() + "/tree";
    const std::string outlines = dir_->path() + "/outlines.txt";
    // Two lines' worth of geography is enough here: a coast of two points and one ring of three,
    // as longitude and latitude.
    fixture::write_file(outlines, "line coast 2\n126 35\n127 36\nring 3\n126 35\n127 35\n127 36\n");
    // The generator's date and the names of the grids below both come from this one reading of the
    // clock.
    const std::time_t t = std::time(nullptr);
    std::tm today{};
    localtime_r(&t, &today);
    demo::GenerateOptions opt;
    opt.root = root_;
    // A tm counts years from 1900 and months from 0: July 2026 is stored as 126 and 6 and becomes
    // 2026 and 7.
    opt.date = {today.tm_year + 1900, today.tm_mon + 1, today.tm_mday};
    opt.days = 1;
    opt.outlines = outlines;
    std::ostringstream log;
    ASSERT_TRUE(demo::generate(opt, log)) << log.str();
    // The generator leaves out the accumulated grids, so the day, month and year grid of each
    // network are added here. Without them the check would report six faults.
    for (const char* p : {kNetworkM.day, kNetworkM.month, kNetworkM.year, kNetworkP.day,
                          kNetworkP.month, kNetworkP.year})
      write_zero_grid(today_path(root_, p, t), kGridFileCells);
    // Read after the last write, so that no file of the tree is younger than now_ and the ages
    // cannot come out negative.
    now_ = std::time(nullptr);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The tree's own copy of a file whose path has no date in it; today() is the same for paths with
  // date fields.
  static std::string at(const char* rooted) { return root_ + paths::without_root(rooted); }
  static std::string today(const char* rooted) { return today_path(root_, rooted, now_); }

  static fixture::TempDir* dir_;
  static std::string root_;
  static std::time_t now_;
};
fixture::TempDir* CheckTree::dir_ = nullptr;
std::string CheckTree::root_;
std::time_t CheckTree::now_ = 0;

TEST_F(CheckTree, CompleteTreePasses) {
  // The last argument is the age limit for the raw day files in minutes.
  const std::vector<Finding> all = check::check_installation(root_, now_, 30);
  EXPECT_TRUE(faults_of(all).empty()) << describe(all);
  // Colour table, map lines, five station lists, two fonts, terrain, and per
  // network the raw file and three grids.
  EXPECT_EQ(all.size(), 18u) << describe(all);
  // The colour table is the first finding; the quick path in CheckRun relies on the same order
  // when it names the first problem.
  EXPECT_EQ(all[0].detail, "40 entries, 9 levels");
}

// The quick path is the programs' health answer over the same tree.
TEST_F(CheckTree, QuickPathIsTheHealthCheck) {
  // This limit is in seconds, while check_installation takes minutes: 1800 here is the 30 there.
  // Moving the clock on by 7200 s makes both raw files two hours old, which is reported as 120 min
  // and for network M alone, as the answer holds one problem. A limit of 0 turns the age check
  // off.
  EXPECT_EQ(health_problem(root_, now_, 1800), "");
  EXPECT_EQ(health_problem(root_, now_ + 7200, 1800), "feed of network M: raw day file last written 120 min ago");
  EXPECT_EQ(health_problem(root_, now_ + 7200, 0), "");
}

TEST_F(CheckTree, EachBrokenFileIsTheOneFaultNamed) {
  // The makers of breakers return a function that holds its own copy of the argument, since it is
  // called long after the maker has returned.
  const auto write = [](const std::string& text) {
    return [text](const std::string& p) { fixture::write_file(p, text); };
  };
  const auto remove = [](const std::string& p) { std::filesystem::remove(p); };
  // Drops the last bytes of the file, so that everything up to the final record or row is still
  // well formed.
  const auto cut = [](long bytes) {
    return [bytes](const std::string& p) {
      std::filesystem::resize_file(p, std::filesystem::file_size(p) - static_cast<uintmax_t>(bytes));
    };
  };
  // Sets access and modification time to the given number of seconds before now_. The content
  // stays good, so age is the only thing wrong: 2 * 3600 s is 120 min against a limit of 30.
  const auto age = [](long seconds) {
    return [seconds](const std::string& p) {
      // now_ is a static member, so the lambda can use it without capturing it.
      const std::time_t t = now_ - seconds;
      const utimbuf times{t, t};
      utime(p.c_str(), &times);
    };
  };
  // A valid gzip file with too few cells. The fault must therefore come from the unpacked length
  // and not from the compression.
  const auto short_grid = [](const std::string& p) { write_zero_grid(p, 250); };
  const auto fifo = [](const std::string& p) {
    std::filesystem::remove(p);
    ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << p;  // no writer: opening it to read would block
  };
  // A folder opens for reading but cannot be read, which is another path through the check than a
  // missing file.
  const auto folder = [](const std::string& p) {
    std::filesystem::remove(p);
    std::filesystem::create_directory(p);
  };
  // The length is given because a plain C string would end at the first zero byte. The four 0xff
  // bytes make a 32-bit count of -1.
  const std::string negative_count("\xff\xff\xff\xff\0\0\0\0", 8);
  struct Case {
    const char* name;
    std::string path;
    std::function<void(const std::string&)> brk;
    const char* role;
    // May be empty where the wording is left open: find("") gives 0, so the search then passes on
    // whatever text there is.
    const char* reason;  // part of the fault's text
  };
  const Case cases[] = {
      {"colour table missing", at(paths::kColorTable), remove, "colour table", "No such file"},
      {"colour table not a table", at(paths::kColorTable), write("hello\n"), "colour table", ""},
      {"colour table too few entries", at(paths::kColorTable), write("12 T\n"), "colour table", ""},
      {"map lines cut in a record", at(paths::kMapLines), cut(3), "map lines", "cut short"},
      {"map lines empty", at(paths::kMapLines), write(""), "map lines", "empty"},
      {"map lines negative count", at(paths::kMapLines), write(negative_count), "map lines", "negative"},
      {"station list missing", at(paths::kStationPrefix) + "3.txt", remove, "station list", "No such file"},
      {"station list short", at(paths::kStationPrefix) + "5.txt", write("10\nA 35.1 127.2\n"),
       "station list", "cut short: 1 of 10"},
      {"station list without count", at(paths::kStationPrefix) + "1.txt", write("Seoul 37 127\n"),
       "station list", "no station count"},
      {"station list negative count", at(paths::kStationPrefix) + "2.txt", write("-3\n"), "station list",
       "no station count"},
      {"station font not a font", paths::in_folder(at(paths::kFontDir), paths::kStationFontName), write("not a font"),
       "station font", ""},
      {"legend font missing", paths::in_folder(at(paths::kFontDir), paths::kLegendFontName), remove, "legend font",
       "No such file"},
      {"terrain cut in a row", at(paths::kTerrainDir) + paths::kTerrainFileName, cut(1), "terrain",
       "cut short"},
      {"terrain empty", at(paths::kTerrainDir) + paths::kTerrainFileName, write(""), "terrain",
       "empty"},
      {"today's raw file M missing", today(kNetworkM.raw), remove, "raw day file M", "No such file"},
      {"today's raw file P stale", today(kNetworkP.raw), age(2 * 3600), "raw day file P",
       "more than 30 min"},
      {"day grid M cut short", today(kNetworkM.day), short_grid, "day grid", "cut short"},
      {"month grid P missing", today(kNetworkP.month), remove, "month grid", "No such file"},
      {"year grid M not gzip", today(kNetworkM.year), write("not a grid"), "year grid", "not a gzip stream"},
      {"map lines a FIFO", at(paths::kMapLines), fifo, "map lines", "a FIFO, not a regular file"},
      {"station list a folder", at(paths::kStationPrefix) + "3.txt", folder, "station list", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Content and times are both taken before the file is broken, as neither can be recovered
    // afterwards.
    const std::string saved = fixture::read_file(c.path);
    struct stat before {};
    ASSERT_EQ(stat(c.path.c_str(), &before), 0) << c.path;
    c.brk(c.path);
    const std::vector<Finding> all = check::check_installation(root_, now_, 30);
    const std::vector<Finding> faults = faults_of(all);
    // Exactly one fault also proves that a broken file does not spoil the findings for the others,
    // and that the case before this one was undone.
    ASSERT_EQ(faults.size(), 1u) << describe(all);
    EXPECT_EQ(faults[0].path, c.path);
    EXPECT_EQ(faults[0].role, c.role);
    EXPECT_NE(faults[0].detail.find(c.reason), std::string::npos) << faults[0].detail;
    // Gives the cases with an empty reason something to fail on.
    EXPECT_FALSE(faults[0].detail.empty());
    // Removing a path that is already gone is not an error, so this line also serves the cases
    // that deleted the file. A folder can go this way because it is empty.
    std::filesystem::remove(c.path);  // a FIFO or folder put in its place
    fixture::write_file(c.path, saved);
    // The rewritten file would otherwise carry the present time instead of the age it had after
    // SetUpTestSuite.
    const utimbuf times{before.st_atime, before.st_mtime};
    utime(c.path.c_str(), &times);
  }
  EXPECT_TRUE(faults_of(check::check_installation(root_, now_, 30)).empty());
}

// With an age limit of 0 even a missing raw day file is no fault, which the same removal is under
// a limit of 30.
TEST_F(CheckTree, AgesOnlyWhenNoLimit) {
  const std::string raw = today(kNetworkM.raw);
  const std::string saved = fixture::read_file(raw);
  std::filesystem::remove(raw);
  const std::vector<Finding> all = check::check_installation(root_, now_, 0);
  EXPECT_TRUE(faults_of(all).empty()) << describe(all);
  fixture::write_file(raw, saved);
}

// As the web server's user, a file only root may read and a grid folder it
// cannot enter are faults, named, whatever the age limit.
TEST_F(CheckTree, UnreadableAsAnotherUser) {
  // Root is needed to switch to another user, and root itself would not be stopped by the file
  // modes set below.
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string font = paths::in_folder(at(paths::kFontDir), paths::kLegendFontName);
  const std::string day_m = today(kNetworkM.day), day_p = today(kNetworkP.day);
  const std::string day_dir = std::filesystem::path(day_m).parent_path().string();
  // Lets other users through the top folder, so that the child is stopped at the two places closed
  // next and not on the way to them.
  ASSERT_EQ(chmod(dir_->path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(font.c_str(), 0600), 0);
  // Closing this one folder hides the day grids of both networks, which is why day_p is among the
  // expected faults.
  ASSERT_EQ(chmod(day_dir.c_str(), 0700), 0);
  Pipe out;
  ASSERT_TRUE(open_pipe(&out));
  // The switch of user happens in a child, so the test process stays root and can set the modes
  // back.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    out.read.reset();
    std::string error, text;
    if (!check::become_user("nobody", &error)) {
      text = "cannot: " + error;
    } else if (access(root_.c_str(), X_OK) != 0) {
      text = "unreachable";  // a folder above the tree is closed to others
    } else {
      // The permission faults must be the same with the age check on and off; each line starts
      // with its limit to tell the two rounds apart.
      for (long max_age : {30L, 0L})
        for (const Finding& f : faults_of(check::check_installation(root_, now_, max_age)))
          text += std::to_string(max_age) + " " + f.role + ": " + f.path + ": " + f.detail + "\n";
    }
    if (write(out.write.get(), text.data(), text.size()) < 0) _exit(3);
    // Ends the child at once. Returning would let it go on with the remaining tests and tear down
    // the tree that the parent still uses.
    _exit(0);
  }
  // The parent's copy of the write end has to be closed first: read gives 0 only when no writer is
  // left, and the loop below waits for that.
  out.write.reset();
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(out.read.get(), buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  out.read.reset();
  int status = 0;
  // Waiting comes after reading. A child with more text than the pipe holds would block in write,
  // and a parent already waiting would never empty the pipe.
  waitpid(pid, &status, 0);
  // The modes go back before the skip and the comparison, so the tree is whole again on either way
  // out.
  chmod(font.c_str(), 0644);
  chmod(day_dir.c_str(), 0755);
  if (text == "unreachable") GTEST_SKIP() << "nobody cannot reach " << root_;
  // Two limits times three files give six lines, in the order in which the check reports them.
  std::string want;
  for (const char* max_age : {"30 ", "0 "})
    for (const std::string& line : {"legend font: " + font, "day grid: " + day_m, "day grid: " + day_p})
      want += max_age + line + ": Permission denied\n";
  EXPECT_EQ(text, want);

  std::string error;
  EXPECT_FALSE(check::become_user("no-such-user-lgt", &error));
  EXPECT_NE(error.find("no such user"), std::string::npos) << error;
}

TEST(CheckArgs, CommandLines) {
  struct Case {
    std::vector<const char*> argv;
    bool ok;
    const char* error_part;
  };
  // A number must take up the whole argument, so 10x is refused as well as -1, and an empty user
  // name counts as an error and not as no user.
  const Case cases[] = {
      {{"lgt_check"}, true, ""},
      {{"lgt_check", "--root", "/srv/lgt/", "--as-user", "www-data", "--max-age", "0"}, true, ""},
      {{"lgt_check", "--help"}, true, ""},
      {{"lgt_check", "--frobnicate"}, false, "unknown argument: --frobnicate"},
      {{"lgt_check", "--root"}, false, "value missing"},
      {{"lgt_check", "--max-age", "-1"}, false, "--max-age"},
      {{"lgt_check", "--max-age", "10x"}, false, "--max-age"},
      {{"lgt_check", "--as-user", ""}, false, "--as-user"},
  };
  for (const Case& c : cases) {
    check::Options opt;
    std::string error;
    const bool ok = check::parse_args(static_cast<int>(c.argv.size()), c.argv.data(), &opt, &error);
    EXPECT_EQ(ok, c.ok) << c.argv.back() << " " << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
  }
  check::Options opt;
  std::string error;
  const char* full[] = {"lgt_check", "--root", "/srv/lgt/", "--as-user", "www-data", "--max-age", "0"};
  ASSERT_TRUE(check::parse_args(7, full, &opt, &error));
  // The trailing slash is cut, since the path tails joined to the root start with a slash of their
  // own.
  EXPECT_EQ(opt.root, "/srv/lgt");
  EXPECT_EQ(opt.as_user, "www-data");
  EXPECT_EQ(opt.max_age_minutes, 0);
  const char* none[] = {"lgt_check"};
  // The same opt still holds /srv/lgt and 0 from the parse above, so this also shows that
  // parse_args puts the defaults back.
  ASSERT_TRUE(check::parse_args(1, none, &opt, &error));
  EXPECT_EQ(opt.root, LGT_DATA_ROOT);  // the compiled-in root
  EXPECT_EQ(opt.max_age_minutes, 30);
}

// --version names the project version and the compiled-in data root; the
// check's own report starts with the root too.
TEST(CheckRun, VersionAndReportNameTheDataRoot) {
  const fixture::TempDir dir("check");
  const std::string out_path = dir.path() + "/out", err_path = dir.path() + "/err";
  // Opening with "w" empties both files, so what is read after a call belongs to that run alone.
  // They are closed before returning because buffered text reaches the file only then.
  const auto run = [&](std::vector<const char*> argv) {
    check::Options opt;
    std::string error;
    EXPECT_TRUE(check::parse_args(static_cast<int>(argv.size()), argv.data(), &opt, &error)) << error;
    std::FILE* out = std::fopen(out_path.c_str(), "w");
    std::FILE* err = std::fopen(err_path.c_str(), "w");
    const int status = check::run(opt, out, err);
    std::fclose(out);
    std::fclose(err);
    return status;
  };
  EXPECT_EQ(run({"lgt_check", "--version"}), 0);
  EXPECT_EQ(fixture::read_file(out_path),
            std::string("lgt_check (lgtmap) ") + LGT_VERSION + "\ncompiled-in data root: " + LGT_DATA_ROOT + "\n");
  EXPECT_EQ(run({"lgt_check", "--help"}), 0);
  EXPECT_EQ(fixture::read_file(out_path), check::kUsage);

  // An empty tree: every file is a fault, one line each, status 1.
  const std::string empty = dir.path() + "/empty";
  // The folder is never created; a root that does not exist is reported file by file like one
  // without files.
  EXPECT_EQ(run({"lgt_check", "--root", empty.c_str()}), 1);
  const std::string out = fixture::read_file(out_path), err = fixture::read_file(err_path);
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(out.rfind(std::string("compiled-in data root: ") + LGT_DATA_ROOT + "\n", 0), 0u) << out;
  EXPECT_NE(err.find("file fault: map lines: " + empty + paths::without_root(paths::kMapLines) +
                     ": No such file or directory\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("lgt_check: 18 faults\n"), std::string::npos) << err;

  // The quick path: one line, the first thing wrong.
  EXPECT_EQ(run({"lgt_check", "--quick", "--root", empty.c_str()}), 1);
  EXPECT_EQ(fixture::read_file(out_path), "");
  EXPECT_EQ(fixture::read_file(err_path), "health: colour table: missing\n");
}

}  // namespace
