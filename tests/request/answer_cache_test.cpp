// The lifetime the programs give an answer by what it depends on, and the
// conditions under which a cache's copy is still the answer.
#include <gtest/gtest.h>

#include <string>

#include "request/answer_cache.h"

namespace {

// 2026-07-15 09:00:30 UTC: half a minute in, 30 s past a five-minute mark.
constexpr time_t kNow = 1784106030;
// Turns seconds into the nanoseconds of mtime_ns. As int64_t it keeps the product in 64 bits: kNow
// * kNs is about 1.78e18, below the limit of 9.2e18.
constexpr int64_t kNs = 1000000000;

// Lists no file, so the lifetime can depend only on where end lies against the clock and the feed
// delay.
RequestInputs real_time(time_t end) {
  RequestInputs in;
  in.reads = in.real_time = true;
  in.data_end = end;
  return in;
}

// Lists one file; written is in seconds and is left at 0 where the row has no grid.
RequestInputs grids(time_t end, bool exists, time_t written = 0) {
  RequestInputs in;
  in.reads = true;
  in.data_end = end;
  InputFile f;
  f.exists = exists;
  f.mtime_ns = int64_t{written} * kNs;
  in.files.push_back(f);
  return in;
}

// All rows are judged at the same kNow. A real-time window that ended 100 s ago is still inside
// the 120 s delay and gets 30 s; one that ended 121 s ago gets a day. A past day's grid written in
// the very second its data ended is not yet final, while one written 3540 s later is.
TEST(AnswerCache, LifetimeByWhatTheAnswerDependsOn) {
  const CacheSettings s;  // feed delay 120 s, accumulator every 300 s
  const std::string next_run = "public, max-age=300, stale-while-revalidate=30";  // 09:05:00 + 30 s
  const struct {
    const char* what;
    RequestInputs in;
    std::string want;
  } cases[] = {
      {"no data", RequestInputs{}, "public, max-age=86400"},
      {"this minute", real_time(kNow + 30), "public, max-age=30, stale-while-revalidate=10"},
      {"a minute within the feed's delay", real_time(kNow - 100), "public, max-age=30, stale-while-revalidate=10"},
      {"a later minute", real_time(kNow + 3600), "public, max-age=30, stale-while-revalidate=10"},
      {"a window over by more than the delay", real_time(kNow - 121), "public, max-age=86400"},
      {"today", grids(kNow + 3600, true, kNow - 30), next_run},
      {"today without its grid yet", grids(kNow + 3600, false), next_run},
      {"yesterday, its grid not rewritten since", grids(kNow - 3600, true, kNow - 3600), next_run},
      {"yesterday, rewritten since", grids(kNow - 3600, true, kNow - 60), "public, max-age=31536000, immutable"},
      {"yesterday, no grid", grids(kNow - 3600, false), next_run},
      {"a month ago, no grid", grids(kNow - 30 * 86400, false), "public, max-age=86400"},
  };
  for (const auto& c : cases) EXPECT_EQ(cache_control_for(c.in, kNow, s), c.want) << c.what;

  // With a run every 120 s the lifetime follows the setting: 09:00:30 to 09:02:30 is 120 s.
  const CacheSettings every_two{60, 120};
  EXPECT_EQ(cache_control_for(grids(kNow + 3600, true), kNow, every_two),
            "public, max-age=120, stale-while-revalidate=30");  // 09:02:00 + 30 s
}

TEST(AnswerCache, ConditionsMatchTheValidators) {
  AnswerCache c;
  c.etag = "\"00000000000000ab\"";
  c.last_modified = kNow - 100;
  // Named strings, because the table keeps only their c_str() pointers, which a temporary would
  // leave dangling.
  const std::string at = http_date(kNow - 100), later = http_date(kNow - 50), earlier = http_date(kNow - 101);
  const struct {
    const char* inm;
    const char* ims;
    bool holds;
  } cases[] = {
      {"\"00000000000000ab\"", nullptr, true},
      {"\"1\", W/\"00000000000000ab\"", nullptr, true},
      {"*", nullptr, true},
      {"\"00000000000000ac\"", nullptr, false},
      {"\"00000000000000ac\"", at.c_str(), false},  // the tag decides
      {nullptr, at.c_str(), true},
      {nullptr, later.c_str(), true},
      {nullptr, earlier.c_str(), false},
      {nullptr, "yesterday", false},
      {nullptr, nullptr, false},
  };
  for (const auto& k : cases)
    EXPECT_EQ(client_holds(c, k.inm, k.ims), k.holds) << (k.inm ? k.inm : "-") << " / " << (k.ims ? k.ims : "-");
  // The same later date matched in the table, so the zero alone makes it fail here.
  c.last_modified = 0;
  EXPECT_FALSE(client_holds(c, nullptr, later.c_str())) << "no Last-Modified sent";
}

// Both directions use one instant; text without its GMT gives -1.
TEST(AnswerCache, HttpDates) {
  EXPECT_EQ(http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37"), -1);
}

}  // namespace
