#pragma once
// The live feed: appends the storm model's live weather to today's raw day
// files of both networks as time passes.
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "civil_date.h"
#include "storm_model.h"

namespace demo {

// One network's day file being fed.
class DayFeed {
 public:
  // Takes up the day file of `net` for `day` under `root`: live strikes after the
  // file's last complete line are still due (all of them when there is no
  // file). A partial last line, left by an interrupted writer, is cut off.
  bool start(const std::string& root, uint64_t seed, const CivilDate& day, Network net,
             std::string* error);
  // Appends every due strike stamped at or before `upto_ms`, whole lines only
  // (one write per batch of complete lines); returns the number appended or -1.
  long append_until(int32_t upto_ms, std::string* error);

  const CivilDate& day() const { return day_; }
  const std::string& path() const { return path_; }

 private:
  CivilDate day_{};
  std::string path_;
  std::vector<Strike> strikes_;
  size_t next_ = 0;
};

struct FeedOptions {
  std::string root;
  uint64_t seed = 1;
  int interval_s = 5;
};

// Local date and milliseconds since local midnight of a moment.
void local_day_time(int64_t unix_ms, CivilDate* day, int32_t* ms);

// Feeds until *stop becomes non-zero; false on a write failure.
bool feed(const FeedOptions& opt, const volatile std::sig_atomic_t* stop, std::ostream& log);

}  // namespace demo
