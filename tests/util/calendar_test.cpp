/*
 * Checks the date arithmetic on broken-down local times by printing each result and comparing
 * text. A compact string is parsed into a tm, settled in the current time zone by a move of 0
 * minutes and then moved by minutes, days, months or years. Moves by elapsed time and moves by
 * calendar date differ around daylight saving, so tests that depend on the zone set it with a
 * ZoneGuard before they build a time.
 */
#include "util/calendar.h"

#include <gtest/gtest.h>

#include "support/fixture.h"

#include <cstdlib>
#include <string>

namespace {


// Prints the fields as they stand without normalising them, so an out-of-range field stays
// visible. tm_isdst is not shown and has to be checked apart.
std::string show(const tm& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// The move by 0 minutes settles the record in the zone in force at the call, so call this only
// after the ZoneGuard is in place.
tm at(const char* compact) { return getIncMin(getConvStrToDateTime(compact), 0); }

// One zone without daylight saving and one with it.
const char* const kZones[] = {"UTC", "Europe/Berlin"};

TEST(GetConvStrToDateTime, PadsByLength) {
  struct Case { const char* text; const char* expected; };
  const Case cases[] = {
      {"", "2000-01-01 00:00:00"},
      {"2012", "2012-01-01 00:00:00"},
      {"201207", "2012-07-01 00:00:00"},
      {"20120715", "2012-07-15 00:00:00"},
      {"2012071514", "2012-07-15 14:00:00"},
      {"201207151430", "2012-07-15 14:30:00"},
      {"20120715143059", "2012-07-15 14:30:59"},
  };
  for (const Case& c : cases) {
    const tm t = getConvStrToDateTime(c.text);
    EXPECT_EQ(show(t), c.expected) << '"' << c.text << '"';
    // -1 leaves it to mktime to find out whether daylight saving applies. A 0 would shift summer
    // times by an hour.
    EXPECT_EQ(t.tm_isdst, -1) << '"' << c.text << '"';
  }
}

TEST(GetConvStrToDateTime, OtherLengthsGiveZeroFilledRecord) {
  // Lengths 1, 5, 13 and 15 fit none of the accepted forms. The result has day 0, unlike the empty
  // text, which gives a real date.
  for (const char* text : {"2", "20120", "2012071514301", "201207151430591"}) {
    const tm t = getConvStrToDateTime(text);
    EXPECT_EQ(t.tm_year, 0) << text;
    EXPECT_EQ(t.tm_mday, 0) << text;
  }
}

// A parsed summer time stays at its wall-clock time once mktime has seen it.
TEST(GetConvStrToDateTime, SummerTimeKeepsWallClock) {
  for (const char* zone : kZones) {
    fixture::ZoneGuard z(zone);
    EXPECT_EQ(show(at("201207151430")), "2012-07-15 14:30:00") << zone;
    EXPECT_EQ(show(at("201201151430")), "2012-01-15 14:30:00") << zone;
  }
}

TEST(GetIncMin, MovesByMinutes) {
  struct Case { const char* from; int n; const char* expected; };
  const Case cases[] = {
      {"201207151430", -60, "2012-07-15 13:30:00"},
      {"201207150020", -60, "2012-07-14 23:20:00"},
      {"201212312359", 1, "2013-01-01 00:00:00"},
      {"201207151430", 0, "2012-07-15 14:30:00"},
      {"201207151430", 1440, "2012-07-16 14:30:00"},
  };
  for (const char* zone : kZones) {
    fixture::ZoneGuard z(zone);
    for (const Case& c : cases)
      EXPECT_EQ(show(getIncMin(getConvStrToDateTime(c.from), c.n)), c.expected) << zone << ' ' << c.from;
  }
}

TEST(GetIncMin, NormalisesOutOfRangeFields) {
  // 75 minutes past 14:00 is 15:15, so even a move by 0 carries the excess into the hour.
  tm t = getConvStrToDateTime("201207151430");
  t.tm_min = 75;
  EXPECT_EQ(show(getIncMin(t, 0)), "2012-07-15 15:15:00");
}

TEST(GetIncDayYear, FixedLengthMoves) {
  fixture::ZoneGuard z("UTC");
  EXPECT_EQ(show(getIncDay(at("201203011000"), -1)), "2012-02-29 10:00:00");
  EXPECT_EQ(show(getIncDay(at("201203011000"), 1)), "2012-03-02 10:00:00");
  // A year here is 365 days. 2012 has 366, so going back from 31 December ends on 1 January of the
  // same year, and from 1 March 2012 on 2 March 2011.
  EXPECT_EQ(show(getIncYear(at("201212310000"), -1)), "2012-01-01 00:00:00");
  EXPECT_EQ(show(getIncYear(at("201203010000"), -1)), "2011-03-02 00:00:00");
  EXPECT_EQ(show(getIncYear(at("201306150000"), -1)), "2012-06-15 00:00:00");
}

// Elapsed-time days drift next to a daylight-saving change; calendar days do not.
TEST(GetIncCalendarDay, VisitsEachDayAcrossDaylightSaving) {
  // A day back from 00:30 on 26 March by elapsed time is 23:30 on the 24th, so a loop over days
  // would miss the 25th altogether.
  fixture::ZoneGuard z("Europe/Berlin");
  // 2012-03-25 has 23 hours, 2012-10-28 has 25.
  EXPECT_EQ(show(getIncDay(at("201203260030"), -1)), "2012-03-24 23:30:00");
  EXPECT_EQ(show(getIncCalendarDay(at("201203260030"), -1)), "2012-03-25 00:30:00");
  EXPECT_EQ(show(getIncDay(at("201210272330"), 1)), "2012-10-28 22:30:00");
  EXPECT_EQ(show(getIncCalendarDay(at("201210272330"), 1)), "2012-10-28 23:30:00");
  tm t = at("201204020030");
  for (int day = 2; day >= 1; --day, t = getIncCalendarDay(t, -1)) EXPECT_EQ(t.tm_mday, day);
  // Carries on with t from the loop above, from 31 March back across the short day; the hour must
  // stay 0 all the way.
  for (int day = 31; day >= 20; --day, t = getIncCalendarDay(t, -1)) {
    EXPECT_EQ(t.tm_mday, day);
    EXPECT_EQ(t.tm_hour, 0);
  }
}

TEST(GetIncCalendarDay, EqualsGetIncDayWithoutDaylightSaving) {
  fixture::ZoneGuard z("UTC");
  tm a = at("201112300017");
  tm b = a;
  for (int i = 0; i < 800; ++i) {
    a = getIncDay(a, -1);
    b = getIncCalendarDay(b, -1);
    ASSERT_EQ(show(a), show(b)) << i;
  }
  // The walk above meets no 29 February; this single jump crosses the one of 2012.
  EXPECT_EQ(show(getIncCalendarDay(at("201203011000"), -366)), show(getIncDay(at("201203011000"), -366)));
}

// A day that the target month lacks becomes its last day: 31 January plus one month is 29 February
// in 2012 and 28 February in 2013.
TEST(GetIncMonth, ClampsToMonthEnd) {
  struct Case { const char* from; int n; const char* expected; };
  const Case cases[] = {
      {"201201311000", 1, "2012-02-29 10:00:00"},  {"201301311000", 1, "2013-02-28 10:00:00"},
      {"201203311000", -1, "2012-02-29 10:00:00"}, {"201205311000", -1, "2012-04-30 10:00:00"},
      {"201212311000", 2, "2013-02-28 10:00:00"},  {"201202291000", 12, "2013-02-28 10:00:00"},
      {"201203151000", 2, "2012-05-15 10:00:00"},  {"201203151000", -3, "2011-12-15 10:00:00"},
      {"201203010000", -1, "2012-02-01 00:00:00"}, {"201210312330", 1, "2012-11-30 23:30:00"},
      {"201203252330", 1, "2012-04-25 23:30:00"},  {"201211010030", -1, "2012-10-01 00:30:00"},
  };
  for (const char* zone : kZones) {
    fixture::ZoneGuard z(zone);
    for (const Case& c : cases)
      EXPECT_EQ(show(getIncMonth(at(c.from), c.n)), c.expected) << zone << ' ' << c.from << ' ' << c.n;
  }
}

// A move by 0 returns before any normalising, so month 14, day 45 and hour 30 come back as given,
// unlike with getIncMin.
TEST(GetIncMonth, ZeroReturnsInputUntouched) {
  tm t{};
  t.tm_year = 112;
  t.tm_mon = 14;
  t.tm_mday = 45;
  t.tm_hour = 30;
  const tm r = getIncMonth(t, 0);
  EXPECT_EQ(r.tm_mon, 14);
  EXPECT_EQ(r.tm_mday, 45);
  EXPECT_EQ(r.tm_hour, 30);
}

TEST(GetIncMonth, RecordsNotNormalisedEnd) {
  fixture::ZoneGuard z("UTC");
  tm t = getConvStrToDateTime("201203151000");
  t.tm_mday = 0;  // 29 February: the walk back ends on the 1st, not below
  EXPECT_EQ(show(getIncMonth(t, -1)), "2012-02-01 10:00:00");
  // The target month counts from the March in the record and not from the 9 April it stands for,
  // so the result stops at the end of April.
  t.tm_mday = 40;  // 9 April
  EXPECT_EQ(show(getIncMonth(t, 1)), "2012-04-30 10:00:00");
}

TEST(DaysFromCivil, CountsFromTheEpochAndPastTheMonthsEnd) {
  // Days outside the month simply count on: day 0 of July 2026 is 30 June, and day 63 of December
  // 1999 is 1 February 2000, 10957 + 31 = 10988.
  const struct { int64_t y, m, d, days; } cases[] = {
      {1970, 1, 1, 0},         {2000, 2, 29, 11016}, {2000, 3, 1, 11017}, {1900, 1, 1, -25567},
      {2099, 12, 31, 47481},   {1, 1, 1, -719162},   {2000, 2, 30, 11017},  // 30 February is 1 March
      {2026, 7, 0, 20634},     {1999, 12, 63, 10988},
  };
  for (const auto& c : cases) EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y << '-' << c.m << '-' << c.d;
}

}  // namespace
