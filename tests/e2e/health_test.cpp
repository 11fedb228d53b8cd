// The health answer: 200 while the installation is whole and the feeds
// are fresh, 503 naming the first thing wrong; never cached.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "support/fixture.h"
#include "lightning/data_source.h"
#include "util/paths.h"

namespace {

// Breaks a complete set of installation and feed files in one way per case, then asks three CGI
// programs for their health answer and compares the whole output. The fixture writes the files,
// and a case's change function removes, empties or ages one of them. Each case starts by writing
// the set anew, so no damage carries over to the next.
std::string station_list(int level) { return std::string(paths::kStationPrefix) + std::to_string(level) + ".txt"; }

// Fills the strftime pattern with the current UTC date, so the path is right only for the day on
// which it is built.
std::string raw_today(const char* pattern) {
  const time_t now = std::time(nullptr);
  tm day{};
  gmtime_r(&now, &day);
  char path[1024];
  std::strftime(path, sizeof path, pattern, &day);
  return path;
}

// Sets access and modification time alike, to whole seconds.
void age(const std::string& path, time_t seconds) {
  const time_t t = std::time(nullptr) - seconds;
  const timeval times[2] = {{t, 0}, {t, 0}};
  utimes(path.c_str(), times);
}

class Health : public testing::Test {
 protected:
  // Runs again for every case, so the list is assigned afresh before the station lists are
  // appended and does not grow. Rewriting the files also renews their modification times.
  void SetUp() override {
    fixture::install_color_table();
    fixture::install_fonts();
    made_ = {paths::kMapLines, paths::in_folder(paths::kTerrainDir, paths::kTerrainFileName),
             raw_today(kNetworkM.raw), raw_today(kNetworkP.raw)};
    for (int level = 1; level <= 5; ++level) made_.push_back(station_list(level));
    for (const std::string& f : made_) fixture::write_file(f, "x\n");
  }
  void TearDown() override {
    for (const std::string& f : made_) std::remove(f.c_str());
    fixture::remove_fonts();
    fixture::install_color_table();
  }
  // The order matters: cases reach the raw day files by index, 2 for network M and 3 for network
  // P.
  std::vector<std::string> made_;
};

TEST_F(Health, AnswersByTheInstallationAndTheFeeds) {
  const std::string ok = "Content-type: text/plain\r\nCache-Control: no-store\r\n\r\nok\n";
  const std::string no = "Status: 503 Service Unavailable\r\nContent-type: text/plain\r\nCache-Control: no-store\r\n\r\n";
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and get the paths as an argument.
    void (*change)(const std::vector<std::string>& made);
    const char* feed_age;  // LGT_HEALTH_FEED_AGE, nullptr unset
    std::string want;
  } cases[] = {
      {"whole and fresh", [](const std::vector<std::string>&) {}, nullptr, ok},
      {"a station list missing", [](const std::vector<std::string>&) { std::remove(station_list(3).c_str()); },
       nullptr, no + "health: station list 3: missing\n"},
      {"the map lines empty", [](const std::vector<std::string>&) { fixture::write_file(paths::kMapLines, ""); },
       nullptr, no + "health: map lines: empty\n"},
      {"a feed an hour old", [](const std::vector<std::string>& m) { age(m[3], 3600); }, nullptr,
       no + "health: feed of network P: raw day file last written 60 min ago\n"},
      {"a feed an hour old, the limit two", [](const std::vector<std::string>& m) { age(m[3], 3600); }, "7200", ok},
      {"no feed file, feeds not checked", [](const std::vector<std::string>& m) { std::remove(m[2].c_str()); },
       "0", ok},
      {"no feed file", [](const std::vector<std::string>& m) { std::remove(m[2].c_str()); }, nullptr,
       no + "health: feed of network M: no raw day file of today or yesterday\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.change(made_);
    for (const char* program : {LGT_CGI_PATH, LGT_STAT_CGI_PATH, LGT_WMS_CGI_PATH}) {
      fixture::CgiRun run;
      run.query = "health";
      run.program = program;
      if (c.feed_age) run.env.emplace_back("LGT_HEALTH_FEED_AGE", c.feed_age);
      const fixture::CgiResult r = fixture::run_cgi(run);
      EXPECT_EQ(r.out, c.want) << c.what << ": " << program;
      // The program exits with 0 even when it answers 503.
      EXPECT_EQ(r.status, 0);
    }
  }
}

}  // namespace
