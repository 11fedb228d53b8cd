/*
 * Grows the current day's raw files of both networks at the pace of the local clock.
 * DayFeed::start recomputes the day's strikes from the seed, then reads the file's tail to find
 * how many are already written, so a restarted feed resumes from the file alone. append_until
 * writes the strikes that have come due and moves next_ past them. feed polls the clock, calls
 * start before the first append of each day, and ends when *stop is set or on the first error.
 */
#include "feeder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "demo_tree.h"
#include "raw_day_file.h"
#include "util/unique_fd.h"

namespace demo {
namespace fs = std::filesystem;

namespace {

// Batches are cut at line ends into writes of at most this many bytes.
constexpr size_t kMaxWrite = 1 << 20;

std::string errno_text() { return std::strerror(errno); }

// Loops because write may accept only part of the data, and retries a call that a signal
// interrupted. On false, errno still holds the reason for errno_text.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t now_unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool DayFeed::start(const std::string& root, uint64_t seed, const CivilDate& day, Network net,
                    std::string* error) {
  day_ = day;
  path_ = raw_day_path(root, net, day);
  // The list is sorted by ms; the binary search below and the scan in append_until both rely on
  // that.
  strikes_ = network_strikes(seed, day, net, Weather::kLive);
  next_ = 0;
  std::error_code ec;
  fs::create_directories(fs::path(path_).parent_path(), ec);
  if (ec) {
    *error = "cannot create the directory of " + path_ + ": " + ec.message();
    return false;
  }
  const UniqueFd fd = open_fd(path_.c_str(), O_RDWR);
  if (!fd) {
    // With no file yet, next_ stays 0 and append_until creates the file with the first due strike.
    if (errno == ENOENT) return true;
    *error = "cannot open " + path_ + ": " + errno_text();
    return false;
  }
  // The tail of the file tells how far it has been written.
  struct stat st {};
  std::string tail;
  off_t from = 0;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    from = std::max<off_t>(0, st.st_size - 4096);
    tail.resize(static_cast<size_t>(st.st_size - from));
    const ssize_t n = ::pread(fd.get(), tail.data(), tail.size(), from);
    tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  const size_t last_nl = tail.rfind('\n');
  // Offset just past the last newline: with from = 5904 and last_nl = 4000 it is 9905.
  const off_t complete = last_nl == std::string::npos ? from : from + static_cast<off_t>(last_nl) + 1;
  bool ok = true;
  if (complete < st.st_size && ::ftruncate(fd.get(), complete) != 0) {
    *error = "cannot cut the partial line of " + path_ + ": " + errno_text();
    ok = false;
  }
  const int32_t last_ms = last_line_ms(tail);
  // Strikes sharing the last line's millisecond count as written: after 5000, a list at 4000,
  // 5000, 5000, 7000 gives next_ = 3. With last_ms = -1 the whole list is due.
  next_ = static_cast<size_t>(
      std::upper_bound(strikes_.begin(), strikes_.end(), last_ms,
                       [](int32_t ms, const Strike& s) { return ms < s.ms; }) -
      strikes_.begin());
  return ok;
}

long DayFeed::append_until(int32_t upto_ms, std::string* error) {
  size_t end = next_;
  while (end < strikes_.size() && strikes_[end].ms <= upto_ms) ++end;
  if (end == next_) return 0;
  const UniqueFd fd = open_fd(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (!fd) {
    *error = "cannot open " + path_ + ": " + errno_text();
    return -1;
  }
  const long count = static_cast<long>(end - next_);
  std::string batch;
  for (size_t i = next_; i < end; ++i) {
    batch += raw_line(day_, strikes_[i]);
    if (batch.size() >= kMaxWrite || i + 1 == end) {
      if (!write_all(fd.get(), batch.data(), batch.size())) {
        *error = "cannot append to " + path_ + ": " + errno_text();
        return -1;
      }
      batch.clear();
      // Moves only once the whole batch is written, so a failed batch is never counted as done.
      next_ = i + 1;
    }
  }
  return count;
}

void local_day_time(int64_t unix_ms, CivilDate* day, int32_t* ms) {
  const std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
  std::tm t{};
  localtime_r(&secs, &t);
  *day = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
  // tm_sec can be 60 in a leap second; 23:59:60 would give 86400, and the cap keeps *ms below
  // kMsPerDay.
  const int sec_of_day = std::min(86399, t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec);
  *ms = static_cast<int32_t>(sec_of_day * 1000 + unix_ms % 1000);
}

bool feed(const FeedOptions& opt, const volatile std::sig_atomic_t* stop, std::ostream& log) {
  DayFeed feeds[2];
  const Network nets[2] = {Network::M, Network::P};
  std::string error;
  CivilDate day;
  int32_t ms;
  local_day_time(now_unix_ms(), &day, &ms);
  for (int i = 0; i < 2; ++i) {
    if (!feeds[i].start(opt.root, opt.seed, day, nets[i], &error)) {
      log << "lgt_demo_data: " << error << "\n";
      return false;
    }
  }
  long appended[2] = {0, 0};
  int64_t last_report = 0;
  while (!*stop) {
    local_day_time(now_unix_ms(), &day, &ms);
    for (int i = 0; i < 2; ++i) {
      // No strike is stamped at kMsPerDay or later, so that bound drains the old list before start
      // replaces it.
      if (!(feeds[i].day() == day)) {
        // A new day: finish the old file, then take up today's.
        if (feeds[i].append_until(kMsPerDay, &error) < 0 ||
            !feeds[i].start(opt.root, opt.seed, day, nets[i], &error)) {
          log << "lgt_demo_data: " << error << "\n";
          return false;
        }
      }
      const long n = feeds[i].append_until(ms, &error);
      if (n < 0) {
        log << "lgt_demo_data: " << error << "\n";
        return false;
      }
      appended[i] += n;
    }
    const int64_t now = now_unix_ms();
    // last_report is 0 only until the first report, so the first pass reports even when nothing
    // was appended.
    if (now - last_report >= 60000 && (appended[0] || appended[1] || last_report == 0)) {
      for (int i = 0; i < 2; ++i)
        log << "appended " << appended[i] << " strikes to " << feeds[i].path() << "\n";
      log << std::flush;
      appended[0] = appended[1] = 0;
      last_report = now;
    }
    // Sleeping in 100 ms slices (50 for an interval of 5 s) lets a stop request end the wait
    // early.
    for (int t = 0; t < opt.interval_s * 10 && !*stop; ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace demo
