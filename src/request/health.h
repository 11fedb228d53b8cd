#pragma once
// The health answer for load balancers and front caches: the query
// "health" to either program. It stats a few files and reads none:
//   200 "ok"        the installation files are there (regular, readable,
//                   not empty) and each network's raw day file of today
//                   (or, just after midnight, of yesterday) was written
//                   within the feed's age limit
//   503 <reason>    the first thing wrong, one line
// Neither is ever cached.
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr const char kHealthQuery[] = "health";
// Seconds since the newest raw file was written above which the feed is
// stale; 0 leaves the feed out of the check.
inline constexpr const char kHealthFeedAgeVar[] = "LGT_HEALTH_FEED_AGE";
inline constexpr int64_t kDefaultFeedAge = 1800;

// The reason the host should not serve, or "" when it should: the files of
// the tree under `root` (the compiled-in paths with `root` in place of the
// data root; LGT_DATA_ROOT for the programs' own), at `now`.
std::string health_problem(const std::string& root, time_t now, int64_t feed_age);

// Answers the health query on cgiOut.
void send_health();
