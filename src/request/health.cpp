/*
 * Decides whether this host should serve and answers the health query accordingly. The
 * installation files are checked first, in a fixed order, then the age of each network's raw
 * files; the first problem ends the check and its text becomes the reason in the 503 status line.
 * An empty text means no problem throughout, from the single file test up to the answer.
 */
#include "request/health.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "cgi/cgi.h"
#include "lightning/data_source.h"
#include "util/paths.h"

namespace {


// The first stat must succeed before its mode and size mean anything.
std::string file_problem(const std::string& role, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return role + ": missing";
  if (!S_ISREG(st.st_mode)) return role + ": not a regular file";
  if (st.st_size == 0) return role + ": empty";
  if (::access(path.c_str(), R_OK) != 0) return role + ": not readable";
  return {};
}

// Seconds since the newest of the network's raw day files of `now`'s day
// and the day before was written; -1 when neither is there.
int64_t feed_age(const std::string& root, const NetworkFiles& n, time_t now) {
  const std::string pattern = root + paths::without_root(n.raw);
  int64_t newest = -1;
  // Yesterday's file keeps the feed fresh just after midnight, before today's first file is
  // written.
  for (const time_t t : {now, now - 86400}) {
    tm day{};
    localtime_r(&t, &day);
    char path[1024];
    struct stat st {};
    if (std::strftime(path, sizeof path, pattern.c_str(), &day) != 0 && ::stat(path, &st) == 0 &&
        st.st_mtime > newest)
      newest = st.st_mtime;
  }
  // A negative `newest` means neither file was found, which the caller reports apart from an old
  // file.
  return newest < 0 ? -1 : int64_t{now} - newest;
}

}  // namespace

std::string health_problem(const std::string& root, time_t now, int64_t max_feed_age) {
  auto at = [&root](const char* rooted) { return root + paths::without_root(rooted); };
  std::vector<std::pair<std::string, std::string>> files = {
      {"colour table", at(paths::kColorTable)},
      {"map lines", at(paths::kMapLines)},
      {"station font", paths::in_folder(at(paths::kFontDir), paths::kStationFontName)},
      {"legend font", paths::in_folder(at(paths::kFontDir), paths::kLegendFontName)},
      {"terrain", paths::in_folder(at(paths::kTerrainDir), paths::kTerrainFileName)},
  };
  for (int level = 1; level <= paths::kStationLevels; ++level)
    files.push_back({"station list " + std::to_string(level), paths::station_list(at(paths::kStationPrefix), level)});
  for (const auto& [role, path] : files)
    if (std::string p = file_problem(role, path); !p.empty()) return p;
  // A limit of 0 or less skips the feeds. With 1800, an age of 1860 seconds is reported as 31 min.
  if (max_feed_age > 0) {
    for (const NetworkFiles& n : kNetworks) {
      const int64_t age = feed_age(root, n, now);
      const std::string net = std::string("feed of network ") + n.letter;
      if (age < 0) return net + ": no raw day file of today or yesterday";
      if (age > max_feed_age)
        return net + ": raw day file last written " + std::to_string(age / 60) + " min ago";
    }
  }
  return {};
}

void send_health() {
  int64_t age = kDefaultFeedAge;
  // Unset or empty keeps the default; text without leading digits reads as 0, which turns the feed
  // check off.
  if (const char* s = std::getenv(kHealthFeedAgeVar); s && *s) age = std::strtoll(s, nullptr, 10);
  const std::string problem = health_problem(LGT_DATA_ROOT, std::time(nullptr), age);
  if (problem.empty()) {
    cgiHeader(200, "Content-type: text/plain\r\nCache-Control: no-store\r\n");
    cgiWrite("ok\n", 3);
    return;
  }
  cgiHeaderStatusLine(503, ("health: " + problem).c_str(), "Cache-Control: no-store\r\n");
}
