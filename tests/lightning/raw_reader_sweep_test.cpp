// The raw reader against the plain reading of its day files, over random,
// damaged day files and random windows: each file line by line with fgets
// and the scanf format, lines that do not convert all 17 fields skipped,
// the minute text compared as text. The fast paths (own line pieces, own
// parser, the minute tested before the rest of the line) must select the
// same strikes in the same order, field for field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "lightning/raw_strikes.h"
#include "support/fixture.h"
#include "util/calendar.h"

namespace {

using Rng = std::mt19937;
int pick(Rng& r, int n) { return static_cast<int>(r() % static_cast<unsigned>(n)); }

// With `newest`, also the largest minute text of the lines that convert
// all 17 fields and lie on their file's day, clock rolled over (its date, a
// time before 24:00), in the window or not ("" without any).
std::vector<LDATA> plain_reading(const PARAM_INFO& var, const char* pattern,
                                 std::string* newest = nullptr) {
  std::vector<LDATA> out;
  if (newest) newest->clear();
  char request[64];
  std::snprintf(request, sizeof request, "%04d%02d%02d%02d%02d", var.YY, var.MM, var.DD, var.HH, var.min);
  const tm T = getConvStrToDateTime(request);
  const tm E = getIncMin(T, 0);
  const tm S = getIncMin(T, -(var.comp_flg == 'T' ? 6 * var.intv : var.intv));
  char to[64], end_day[64], from[64], start_day[64];
  std::strftime(to, sizeof to, "%Y%m%d%H%M", &E);
  std::strftime(end_day, sizeof end_day, "%Y%m%d", &E);
  std::strftime(from, sizeof from, "%Y%m%d%H%M", &S);
  std::strftime(start_day, sizeof start_day, "%Y%m%d", &S);
  tm base = T;
  strptime(end_day, "%Y%m%d", &base);
  for (int d = 0; d >= -99; --d) {
    const tm D = getIncCalendarDay(base, d);
    char filedate[64], path[4096];
    std::strftime(filedate, sizeof filedate, "%Y%m%d", &D);
    std::strftime(path, sizeof path, pattern, &D);
    std::FILE* f = std::fopen(path, "r");
    if (!f) continue;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
      StrikeLine l;
      if (std::sscanf(buf, kStrikeLineFormat, &l.month, &l.day, &l.year, &l.hour, &l.minute, &l.sec,
                      &l.lat, &l.lon, &l.impact, &l.f10, &l.f11, &l.f12, &l.f13, &l.f14, &l.f15,
                      &l.sensor, &l.type) != 17)
        continue;
      char minute[64];
      std::snprintf(minute, sizeof minute, "%d%02d%02d%02d%02d", l.year + 2000, l.month, l.day, l.hour, l.minute);
      if (std::strspn(minute, "0123456789") != 12 || minute[12] != '\0') continue;
      const bool on_file_day = std::strncmp(minute, filedate, 8) == 0 && l.hour * 60 + l.minute < 24 * 60;
      if (newest && on_file_day && std::strcmp(minute, newest->c_str()) > 0) *newest = minute;
      if (std::strcmp(from, minute) > 0 || std::strcmp(minute, to) > 0) continue;
      LDATA s{};
      std::memcpy(s.datetime, minute, sizeof s.datetime);
      s.lat = l.lat, s.lon = l.lon, s.impact = l.impact, s.type = l.type, s.sensor = l.sensor;
      out.push_back(s);
    }
    std::fclose(f);
    if (std::strcmp(filedate, start_day) <= 0) break;
  }
  return out;
}

std::string day_line(Rng& r, int month, int day, int year) {
  char b[300];
  std::snprintf(b, sizeof b, "%02d/%02d/%02d %02d:%02d:%06.3f %8.4f %9.4f %6.1f %d 0.5 0.3 1.2 3 0.8 %d %c\n",
                month, day, year, pick(r, 24), pick(r, 60), pick(r, 60000) / 1000.0,
                29 + pick(r, 15000) / 1000.0, 119 + pick(r, 15000) / 1000.0, pick(r, 400) / 10.0 - 20,
                pick(r, 3), pick(r, 12), "GCgc"[pick(r, 4)]);
  std::string s = b;
  switch (pick(r, 20)) {
    case 0: s.resize(static_cast<size_t>(pick(r, static_cast<int>(s.size())))); break;
    case 1: s[static_cast<size_t>(pick(r, static_cast<int>(s.size())))] = static_cast<char>(pick(r, 256)); break;
    case 2: s.insert(static_cast<size_t>(pick(r, static_cast<int>(s.size()))), 1, '\0'); break;
    case 3: s.insert(0, static_cast<size_t>(1000 + pick(r, 1200)), ' '); break;  // read in pieces
    case 4: s.insert(0, static_cast<size_t>(1000 + pick(r, 60)), '7'); break;
    case 5: s.insert(0, std::string(static_cast<size_t>(pick(r, 3000)), "9 /:\n"[pick(r, 5)])); break;
    case 6: s.pop_back(); break;  // no line end
    default: break;
  }
  return s;
}

TEST(RawReaderSweep, SelectsWhatPlainReadingSelects) {
  const fixture::TempDir tmp("raw_sweep");
  const std::string& dir = tmp.path();
  const fixture::ZoneGuard zone("UTC");  // restored however the test ends
  const std::string pattern = dir + "/%Y/LGT_QNV_%Y%m%d.asc";
  // Days around daylight-saving changes, a leap day and a year end.
  const int days[][3] = {{3, 29, 19}, {3, 30, 19}, {3, 31, 19}, {4, 1, 19}, {10, 26, 19}, {10, 27, 19},
                         {10, 28, 19}, {2, 28, 16}, {2, 29, 16}, {3, 1, 16}, {12, 31, 18}, {1, 1, 19}};
  Rng r(20190331);
  for (int round = 0; round < 40; ++round) {
    const bool berlin = pick(r, 2) == 0;
    setenv("TZ", berlin ? "Europe/Berlin" : "UTC", 1);
    tzset();
    fixture::remove_tree(dir);
    for (const auto& d : days) {
      if (pick(r, 4) == 0) continue;  // a missing day file
      std::string text;
      // Now and then a line of another day (the walk's last file, a day
      // before the window, can hold strikes inside it).
      for (int n = pick(r, 80); n > 0; --n) {
        const auto& o = pick(r, 8) == 0 ? days[pick(r, 12)] : d;
        text += day_line(r, o[0], o[1], o[2]);
      }
      char name[64];
      std::snprintf(name, sizeof name, "/20%02d/LGT_QNV_20%02d%02d%02d.asc", d[2], d[2], d[0], d[1]);
      fixture::write_file(dir + name, text);
    }
    for (int q = 0; q < 20; ++q) {
      const auto& d = days[pick(r, 12)];
      PARAM_INFO v;
      v.YY = 2000 + d[2], v.MM = d[0], v.DD = d[1], v.HH = pick(r, 24), v.min = pick(r, 60);
      v.intv = pick(r, 5) == 0 ? -pick(r, 100) : pick(r, 4) == 0 ? pick(r, 6000) : pick(r, 200);
      v.comp_flg = pick(r, 4) == 0 ? 'T' : 'N';
      // The reader takes the 02:xx of the autumn change at its first showing;
      // plain mktime takes either, depending on its earlier calls.
      if (berlin && v.MM == 10 && v.DD == 27 && v.HH == 2) continue;
      SCOPED_TRACE(testing::Message() << (berlin ? "Berlin " : "UTC ") << v.YY << "-" << v.MM << "-" << v.DD
                                      << " " << v.HH << ":" << v.min << " intv " << v.intv << v.comp_flg);
      int lcount = -1;
      const std::vector<LDATA> got = ReadLightingRaw(v, pattern.c_str(), &lcount);
      const std::vector<LDATA> want = plain_reading(v, pattern.c_str());
      ASSERT_EQ(lcount, static_cast<int>(got.size()));
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < got.size(); ++k) {
        ASSERT_STREQ(got[k].datetime, want[k].datetime) << k;
        ASSERT_EQ(std::memcmp(&got[k].lat, &want[k].lat, sizeof(float)), 0) << k;
        ASSERT_EQ(std::memcmp(&got[k].lon, &want[k].lon, sizeof(float)), 0) << k;
        ASSERT_EQ(std::memcmp(&got[k].impact, &want[k].impact, sizeof(float)), 0) << k;
        ASSERT_EQ(got[k].type, want[k].type) << k;
        ASSERT_EQ(got[k].sensor, want[k].sensor) << k;
      }
    }
  }
}

// The newest minute over the same random files: the reader tests the rest
// of a line outside the window only for a minute later than its newest so
// far, and must still find the newest whole line.
TEST(RawReaderSweep, NewestIsThatOfPlainReading) {
  const fixture::TempDir tmp("raw_sweep_newest");
  const std::string& dir = tmp.path();
  const fixture::ZoneGuard zone("UTC");
  const std::string pattern = dir + "/%Y/LGT_QNV_%Y%m%d.asc";
  const int days[][3] = {{10, 26, 19}, {10, 27, 19}, {10, 28, 19}, {2, 29, 16}, {3, 1, 16}};
  Rng r(15);
  int found = 0;
  for (int round = 0; round < 40; ++round) {
    fixture::remove_tree(dir);
    for (const auto& d : days) {
      if (pick(r, 4) == 0) continue;
      std::string text;
      for (int n = pick(r, 60); n > 0; --n) text += day_line(r, d[0], d[1], d[2]);
      char name[64];
      std::snprintf(name, sizeof name, "/20%02d/LGT_QNV_20%02d%02d%02d.asc", d[2], d[2], d[0], d[1]);
      fixture::write_file(dir + name, text);
    }
    for (int q = 0; q < 10; ++q) {
      const auto& d = days[pick(r, 5)];
      PARAM_INFO v;
      v.YY = 2000 + d[2], v.MM = d[0], v.DD = d[1], v.HH = pick(r, 24), v.min = pick(r, 60);
      v.intv = pick(r, 3) == 0 ? pick(r, 4000) : pick(r, 60);
      SCOPED_TRACE(testing::Message() << v.YY << "-" << v.MM << "-" << v.DD << " " << v.HH << ":"
                                      << v.min << " intv " << v.intv);
      int lcount = -1;
      std::string got = "unset", want;
      ReadLightingRaw(v, pattern.c_str(), &lcount, &got);
      plain_reading(v, pattern.c_str(), &want);
      ASSERT_EQ(got, want);
      found += !want.empty();
    }
  }
  EXPECT_GT(found, 200);
}

}  // namespace
