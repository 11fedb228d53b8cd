#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lightning/raw_strikes.h"
#include "support/fixture.h"

namespace {


// One day-file line; `stamp` is "MM/DD/YY HH:MM:SS" and the impact tags the strike.
std::string strike(const char* stamp, float impact, float lat = 37.5f, float lon = 127.0f) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s.250 %8.4f %9.4f %6.1f 1 0.5 0.3 1.2 3 0.8 6 G\n", stamp,
                static_cast<double>(lat), static_cast<double>(lon), static_cast<double>(impact));
  return buf;
}

class RawStrikes : public ::testing::Test {
 protected:

  void day(const char* yyyymmdd, const std::string& content) {
    const std::string y(yyyymmdd, 4);
    fixture::write_file(dir_ + "/" + y + "/LGT_QNV_" + yyyymmdd + ".asc", content);
  }

  // Impacts of the strikes read for the request, in array order.
  std::vector<int> read(int YY, int MM, int DD, int HH, int min, int intv, char comp = 'N') {
    PARAM_INFO var;
    var.YY = YY, var.MM = MM, var.DD = DD, var.HH = HH, var.min = min;
    var.intv = intv;
    var.comp_flg = comp;
    int lcount = -1;
    const std::vector<LDATA> got = ReadLightingRaw(var, pattern_.c_str(), &lcount);
    EXPECT_EQ(lcount, static_cast<int>(got.size()));
    std::vector<int> impacts;
    for (const LDATA& d : got) impacts.push_back(static_cast<int>(d.impact));
    return impacts;
  }

  // The newest minute text of the day files read for the request; the
  // strikes read with it are those read without it.
  std::string newest(int YY, int MM, int DD, int HH, int min, int intv) {
    PARAM_INFO var;
    var.YY = YY, var.MM = MM, var.DD = DD, var.HH = HH, var.min = min;
    var.intv = intv;
    int lcount = -1;
    std::string text = "unset";
    const std::vector<LDATA> with = ReadLightingRaw(var, pattern_.c_str(), &lcount, &text);
    const std::vector<LDATA> without = ReadLightingRaw(var, pattern_.c_str(), &lcount);
    EXPECT_EQ(with.size(), without.size());
    for (size_t i = 0; i < std::min(with.size(), without.size()); ++i)
      EXPECT_STREQ(with[i].datetime, without[i].datetime) << i;
    return text;
  }

  // Day files of a window of several, one of them large enough to be read
  // in ranges; the request's window over them.
  PARAM_INFO several_days() {
    std::string big;
    while (big.size() < (size_t{13} << 19))
      big += strike("07/14/12 10:00:00", 1) + std::string(1100, ' ') + strike("07/14/12 11:00:00", 2);
    big += strike("07/14/12 12:00:00", 3).substr(0, 60);  // no line end
    day("20120715", strike("07/15/12 14:00:00", 4) + strike("07/15/12 15:00:00", 5) + "\n" +
                        strike("07/14/12 09:00:00", 6));  // another day's line, inside the window
    day("20120714", big);
    day("20120712", strike("07/12/12 19:59:00", 7) + strike("07/12/12 20:00:00", 8) +
                        strike("07/15/12 14:30:00", 9));
    day("20120711", strike("07/12/12 21:00:00", 10));  // not read: 07-12 starts the window

    PARAM_INFO var;
    var.YY = 2012, var.MM = 7, var.DD = 15, var.HH = 14, var.min = 30;
    var.intv = (2 * 24 + 18) * 60 + 30;  // from 07-12 20:00
    return var;
  }

  fixture::TempDir tmp_{"raw"};
  const std::string& dir_ = tmp_.path();
  const std::string pattern_ = dir_ + "/%Y/LGT_QNV_%Y%m%d.asc";
};

using V = std::vector<int>;

TEST_F(RawStrikes, MinuteBoundariesAndRecord) {
  day("20120715", strike("07/15/12 13:29:59", 1) + strike("07/15/12 13:30:00", 2) +
                      strike("07/15/12 14:30:59", 3) + strike("07/15/12 14:31:00", 4) +
                      strike("07/15/12 14:00:00", 5, 35.25f, 129.5f));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{2, 3, 5}));
  PARAM_INFO var;
  var.YY = 2012, var.MM = 7, var.DD = 15, var.HH = 14, var.min = 30, var.intv = 0;
  int lcount = 0;
  const std::vector<LDATA> one = ReadLightingRaw(var, pattern_.c_str(), &lcount);
  ASSERT_EQ(lcount, 1);
  EXPECT_STREQ(one[0].datetime, "201207151430");
  EXPECT_EQ(one[0].lat, 37.5f);
  EXPECT_EQ(one[0].lon, 127.0f);
  EXPECT_EQ(one[0].type, 'G');
  EXPECT_EQ(one[0].sensor, 6);
}

TEST_F(RawStrikes, WindowLengths) {
  day("20120715", strike("07/15/12 13:29:00", 1) + strike("07/15/12 13:30:10", 2) +
                      strike("07/15/12 14:19:59", 3) + strike("07/15/12 14:20:00", 4) +
                      strike("07/15/12 14:30:30", 5));
  struct Case { int intv; char comp; V expected; };
  const Case cases[] = {
      {10, 'T', {2, 3, 4, 5}}, {10, 'N', {4, 5}}, {60, 'L', {2, 3, 4, 5}},
      {0, 'N', {5}},           {0, 'T', {5}},     {-5, 'N', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read(2012, 7, 15, 14, 30, c.intv, c.comp), c.expected) << c.intv << c.comp;
}

TEST_F(RawStrikes, WindowAcrossMidnightReadsEndDayFirst) {
  day("20120715", strike("07/15/12 23:19:00", 1) + strike("07/15/12 23:20:00", 2) +
                      strike("07/15/12 23:59:59", 3));
  day("20120716", strike("07/16/12 00:00:00", 4) + strike("07/16/12 00:20:00", 5) +
                      strike("07/16/12 00:21:00", 6));
  EXPECT_EQ(read(2012, 7, 16, 0, 20, 60), (V{4, 5, 2, 3}));
}

// The day walk stops at the first file dated on or before the start day;
// a strike in a file is selected by its own stamp, whichever file holds it.
TEST_F(RawStrikes, DaysReadFollowTheWalk) {
  day("20120714", strike("07/15/12 14:00:00", 1));
  day("20120715", strike("07/15/12 14:10:00", 2));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{2}));  // one day only

  day("20120713", strike("07/13/12 23:00:00", 3) + strike("07/16/12 00:10:00", 4));
  day("20120712", strike("07/16/12 00:15:00", 5));
  // Window 2012-07-15 23:20 .. 07-16 00:20: no file of the 16th; the 15th ends the walk.
  EXPECT_EQ(read(2012, 7, 16, 0, 20, 60), (V{}));
  fixture::remove_tree(dir_ + "/2012/LGT_QNV_20120715.asc");
  fixture::remove_tree(dir_ + "/2012/LGT_QNV_20120714.asc");
  // Files of 16, 15 and 14 missing: the walk goes on to 13 and stops there.
  EXPECT_EQ(read(2012, 7, 16, 0, 20, 60), (V{4}));
}

// The walk's last file, of a day before the window, is read for the
// strikes inside the window that it holds, however their stamps are
// written; its own day's lines are not selected.
TEST_F(RawStrikes, DayBeforeTheWindowSelectsByEachLinesStamp) {
  const std::string own = strike("07/13/12 23:00:00", 1);
  day("20120713", own + strike("07/16/12 00:10:00", 2) + strike("7/16/12 00:11:00", 3) + own +
                      strike(" 07/16/12 00:12:00", 5) +
                      // A line of its own day read in pieces, the second a strike of the window.
                      "07/13/12" + std::string(1015, ' ') + strike("07/16/12 00:13:00", 6) +
                      strike("07/13/12 23:59:00", 7) + strike("07/16/12 00:21:00", 8));
  // Window 2012-07-15 23:20 .. 07-16 00:20; no file of the 16th, 15th or 14th.
  EXPECT_EQ(read(2012, 7, 16, 0, 20, 60), (V{2, 3, 5, 6}));
  // A window that starts a day later still, and one that reaches back to
  // the day's own lines (from 07-13 23:00).
  EXPECT_EQ(read(2012, 7, 16, 0, 20, 1500), (V{2, 3, 5, 6}));
  EXPECT_EQ(read(2012, 7, 16, 0, 20, 2960), (V{1, 2, 3, 1, 5, 6, 7}));
}

TEST_F(RawStrikes, FourDigitYearIsNeverInside) {
  day("20120715", strike("07/15/2012 14:00:00", 1) + strike("07/15/12 14:00:00", 2));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{2}));
}

TEST_F(RawStrikes, IncompleteLinesAreSkipped) {
  const std::string good = strike("07/15/12 14:00:00", 1);
  day("20120715", "MM/DD/YY HH:MM:SS LAT LON IMPACT\n\n" + good + "\n   \n" +
                      strike("07/15/12 14:01:00", 2) + good.substr(0, 40));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{1, 2}));
}

TEST_F(RawStrikes, OutOfRangeFieldsAreNotSelected) {
  day("20120715", strike("123/15/12 14:00:00", 1) + strike("07/15/12 14:100:00", 2) +
                      strike("-7/15/12 14:00:00", 3) + strike("07/15/8000 14:00:00", 4) +
                      strike("07/15/12 14:00:00", 5));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 10000), (V{5}));
}

// More strikes than the size estimate, and a file set under 83 bytes.
TEST_F(RawStrikes, ArrayGrowsPastTheEstimate) {
  day("20120715", "7/15/12 14:00:0 37 127 9 1 0 0 0 3 0 6 G\n");
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{9}));
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "7/15/12 14:00:0 37 127 " + std::to_string(i) + " 1 0 0 0 3 0 6 G\n";
  day("20120715", many);
  const V got = read(2012, 7, 15, 14, 30, 60);
  ASSERT_EQ(got.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i);
}

// A line over 1023 characters is read in pieces, each taken as a line: a
// strike cut by the piece border is lost, one that starts a piece is read.
TEST_F(RawStrikes, LongLinesComeInPieces) {
  day("20120715", std::string(1000, ' ') + strike("07/15/12 14:00:00", 1) +
                      std::string(1023, ' ') + strike("07/15/12 14:00:00", 2));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{2}));
}

// A NUL ends a line's text where it stands, as it ends the string fgets
// fills; the line after it is read as usual.
TEST_F(RawStrikes, NulInsideALine) {
  std::string whole = strike("07/15/12 14:00:00", 1);
  whole.back() = '\0';  // after the type (the newline follows it)
  whole.push_back('\n');
  std::string cut = strike("07/15/12 14:00:00", 2);
  cut[30] = '\0';
  std::string early = strike("07/15/12 14:00:00", 3);
  early[5] = '\0';
  day("20120715", whole + cut + early + strike("07/15/12 14:00:00", 4));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{1, 4}));
}

// A day file of several MB is parsed in ranges on several threads. Ranges
// start at line starts, so the array is that of one read from start to end
// whatever the number of threads: lines in pieces, NULs, incomplete lines
// and a last line without its line end lie all over the file.
TEST_F(RawStrikes, LargeFileInRangesAsInOneRead) {
  std::string unit = std::string(1023, ' ') + strike("07/15/12 14:00:00", 1);  // second piece read
  unit += strike("07/15/12 14:10:00", 2) + strike("07/15/12 12:00:00", 3);        // 3 outside
  unit += "07/15/12 14:00:00.5 37.1 12";                                          // incomplete
  unit.append("\n").push_back('\0');                                               // NUL first
  unit += strike("07/15/12 14:00:00", 4);
  std::string text;
  int units = 0;
  for (; text.size() < (size_t{5} << 20); ++units) text += unit;
  text += strike("07/15/12 14:20:00", 5).substr(0, 70) + " 6 G";  // no line end
  day("20120715", text);

  PARAM_INFO var;
  var.YY = 2012, var.MM = 7, var.DD = 15, var.HH = 14, var.min = 30, var.intv = 60;
  std::vector<LDATA> one;
  {
    const fixture::ThreadsGuard t("1");
    int n = 0;
    one = ReadLightingRaw(var, pattern_.c_str(), &n);
  }
  ASSERT_EQ(one.size(), static_cast<size_t>(2 * units + 1));
  EXPECT_EQ(one[0].impact, 1.0f);
  EXPECT_EQ(one[1].impact, 2.0f);
  EXPECT_EQ(one.back().impact, 5.0f);
  for (const char* threads : {"2", "3", "4", "16"}) {
    const fixture::ThreadsGuard t(threads);
    int n = 0;
    const std::vector<LDATA> got = ReadLightingRaw(var, pattern_.c_str(), &n);
    ASSERT_EQ(got.size(), one.size()) << threads;
    for (size_t i = 0; i < got.size(); ++i) {
      const LDATA &a = got[i], &b = one[i];
      ASSERT_TRUE(std::string(a.datetime) == b.datetime && a.lat == b.lat && a.lon == b.lon &&
                  a.impact == b.impact && a.type == b.type && a.sensor == b.sensor)
          << threads << " threads, strike " << i;
    }
  }
}

// The newest minute of every line read that converts all 17 fields with a
// twelve-digit minute text, wherever it lies against the window (14:20 to
// 14:30 here, empty in most rows).
TEST_F(RawStrikes, NewestLineOfTheDayFile) {
  const std::string at1300 = strike("07/15/12 13:00:00", 1), at1445 = strike("07/15/12 14:45:00", 2);
  const std::string cut1605 = strike("07/15/12 16:05:00", 3).substr(0, 40);
  std::string nul1605 = strike("07/15/12 16:05:00", 3);
  nul1605[20] = '\0';
  const auto no_line_end = [](std::string line) {
    line.pop_back();
    return line;
  };
  struct Case { const char* what; std::string text; const char* newest; };
  const Case cases[] = {
      {"before and after the window", at1300 + at1445 + strike("07/15/12 14:40:00", 4), "201207151445"},
      {"before the window only", at1300, "201207151300"},
      {"inside the window", strike("07/15/12 14:25:00", 5) + at1300, "201207151425"},
      {"a later line cut short", at1445 + cut1605 + "\n", "201207151445"},
      {"a later line cut by a NUL", at1445 + nul1605, "201207151445"},
      {"a later minute whole on its second line", at1445 + cut1605 + "\n" + strike("07/15/12 16:05:00", 6), "201207151605"},
      {"minute texts not twelve digits", at1445 + strike("123/15/12 17:00:00", 7) + strike("07/15/12 14:100:00", 8), "201207151445"},
      {"a line only scanf reads (ten-digit month)", at1445 + strike("0000000007/15/12 15:10:00", 9), "201207151510"},
      {"a latitude only scanf converts (below float range)",
       at1445 + "07/15/12 15:40:00.250 1e-60 127.0 3.0 1 0.5 0.3 1.2 3 0.8 6 G\n", "201207151540"},
      // The first piece ends inside the strike, the second piece is the rest.
      {"pieces of long lines", std::string(1000, ' ') + strike("07/15/12 16:30:00", 10) +
                                   std::string(1023, ' ') + strike("07/15/12 16:00:00", 11), "201207151600"},
      {"a last line without its line end", at1445 + no_line_end(strike("07/15/12 16:00:00", 12)), "201207151600"},
      {"no whole line", "MM/DD/YY HH:MM:SS LAT LON\n\n" + cut1605, ""},
      {"an empty file", "", ""},
  };
  for (const Case& c : cases) {
    day("20120715", c.text);
    EXPECT_EQ(newest(2012, 7, 15, 14, 30, 10), c.newest) << c.what;
  }
  fixture::remove_tree(dir_ + "/2012/LGT_QNV_20120715.asc");
  EXPECT_EQ(newest(2012, 7, 15, 14, 30, 10), "") << "no file";
}

// Only the files the day walk reads count, and in each only the lines of
// its own day: a damaged line may name any date.
TEST_F(RawStrikes, NewestOfTheFilesTheWalkReads) {
  day("20120717", strike("07/17/12 01:00:00", 1));  // after the end day: not read
  day("20120716", strike("07/16/12 00:05:00", 2) + strike("07/16/2012 00:10:00", 3));  // year 4012
  day("20120715", strike("07/16/12 03:00:00", 4) + strike("07/15/12 22:00:00", 5) +
                      strike("07/15/12 23:75:00", 6));  // the next day's 00:15
  day("20120714", strike("07/16/12 09:00:00", 7) + strike("07/14/12 23:00:00", 8));  // read once 07-15 is gone
  // Window 2012-07-15 23:20 .. 07-16 00:20, empty.
  EXPECT_EQ(newest(2012, 7, 16, 0, 20, 60), "201207160005");
  fixture::remove_tree(dir_ + "/2012/LGT_QNV_20120716.asc");
  EXPECT_EQ(newest(2012, 7, 16, 0, 20, 60), "201207152200");
  fixture::remove_tree(dir_ + "/2012/LGT_QNV_20120715.asc");
  EXPECT_EQ(newest(2012, 7, 16, 0, 20, 60), "201207142300");
}

// A day file of 7 MB is parsed in up to three ranges; the newest line lies
// in the first, later ones than the last range's lines but cut short lie in
// the middle. Strikes and newest minute are those of one read.
TEST_F(RawStrikes, NewestOfRangesAsOfOneRead) {
  const std::string unit = strike("07/15/12 14:00:00", 1) + strike("07/15/12 13:00:00", 2) +
                           std::string(1100, ' ') + strike("07/15/12 14:10:00", 3);  // 3 in pieces
  std::string text;
  while (text.size() < (size_t{1} << 20)) text += unit;
  text += strike("07/15/12 22:00:00", 4);
  while (text.size() < (size_t{7} << 19)) text += unit;
  text += strike("07/15/12 23:00:00", 5).substr(0, 50) + "\n";
  while (text.size() < (size_t{7} << 20)) text += unit;
  text += strike("07/15/12 21:00:00", 6);
  day("20120715", text);

  PARAM_INFO var;
  var.YY = 2012, var.MM = 7, var.DD = 15, var.HH = 14, var.min = 30, var.intv = 60;
  std::vector<LDATA> one;
  {
    const fixture::ThreadsGuard t("1");
    int n = 0;
    std::string newest;
    one = ReadLightingRaw(var, pattern_.c_str(), &n, &newest);
    EXPECT_EQ(newest, "201207152200");
  }
  for (const char* threads : {"2", "3", "4"}) {
    const fixture::ThreadsGuard t(threads);
    int n = 0;
    std::string newest;
    const std::vector<LDATA> got = ReadLightingRaw(var, pattern_.c_str(), &n, &newest);
    EXPECT_EQ(newest, "201207152200") << threads;
    ASSERT_EQ(got.size(), one.size()) << threads;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(std::string(got[i].datetime) == one[i].datetime && got[i].impact == one[i].impact)
          << threads << " threads, strike " << i;
  }
}

// The day files of a window of several days are parsed at once, a large
// one also in ranges: strikes (in file order, newest day first) and newest
// minute are those of one thread reading the files one after the other.
TEST_F(RawStrikes, DayFilesOfAWindowAsOfOneRead) {
  const PARAM_INFO var = several_days();
  std::vector<LDATA> one;
  std::string one_newest;
  {
    const fixture::ThreadsGuard t("1");
    int n = 0;
    one = ReadLightingRaw(var, pattern_.c_str(), &n, &one_newest);
  }
  EXPECT_EQ(one_newest, "201207151500");
  ASSERT_GT(one.size(), size_t{4});
  EXPECT_EQ(one[0].impact, 4.0f);
  EXPECT_EQ(one[1].impact, 6.0f);
  EXPECT_EQ(one[one.size() - 2].impact, 8.0f);
  EXPECT_EQ(one.back().impact, 9.0f);
  for (const char* threads : {"2", "3", "4", "16"}) {
    for (const bool with_newest : {false, true}) {
      const fixture::ThreadsGuard t(threads);
      int n = 0;
      std::string newest;
      const std::vector<LDATA> got =
          ReadLightingRaw(var, pattern_.c_str(), &n, with_newest ? &newest : nullptr);
      if (with_newest) {
        EXPECT_EQ(newest, one_newest) << threads;
      }
      ASSERT_EQ(got.size(), one.size()) << threads;
      EXPECT_EQ(n, static_cast<int>(got.size()));
      for (size_t i = 0; i < got.size(); ++i) {
        const LDATA &a = got[i], &b = one[i];
        ASSERT_TRUE(std::string(a.datetime) == b.datetime && a.lat == b.lat && a.lon == b.lon &&
                    a.impact == b.impact && a.type == b.type && a.sensor == b.sensor)
            << threads << " threads, strike " << i;
      }
    }
  }
}

// Each strike's cell worked out by the reading threads: in the strikes'
// order beside them, or alone, or handed to a count in runs, whatever the
// number of threads.
TEST_F(RawStrikes, CellsOfTheStrikesAsTheirFunctionGivesThem) {
  const PARAM_INFO var = several_days();
  // A cell of its impact, none (-1) for some.
  const StrikeCellOf cell_of = [](const LDATA& d) {
    return d.impact == 2.0f ? int32_t{-1} : static_cast<int32_t>(d.impact) * 10 + d.datetime[11] - '0';
  };
  int n = 0;
  std::vector<LDATA> strikes;
  {
    const fixture::ThreadsGuard t("1");
    strikes = ReadLightingRaw(var, pattern_.c_str(), &n);
  }
  std::vector<int32_t> want;
  for (const LDATA& d : strikes) want.push_back(cell_of(d));
  std::vector<int32_t> want_sorted = want;
  std::sort(want_sorted.begin(), want_sorted.end());
  for (const char* threads : {"1", "2", "3", "4", "16"}) {
    const fixture::ThreadsGuard t(threads);
    const RawRead with = read_raw_window(var, pattern_.c_str(), {true, false, cell_of, nullptr});
    EXPECT_EQ(with.count, strikes.size()) << threads;
    EXPECT_EQ(with.strikes.size(), strikes.size()) << threads;
    EXPECT_EQ(with.cells, want) << threads;
    const RawRead alone = read_raw_window(var, pattern_.c_str(), {false, false, cell_of, nullptr});
    EXPECT_EQ(alone.count, strikes.size()) << threads;
    EXPECT_TRUE(alone.strikes.empty()) << threads;
    EXPECT_EQ(alone.cells, want) << threads;
    std::vector<int32_t> counted;
    size_t runs = 0;
    const RawRead by_count = read_raw_window(
        var, pattern_.c_str(), {false, true, cell_of, [&](const int32_t* cells, size_t k) {
                                  ++runs;
                                  EXPECT_GT(k, size_t{0});
                                  counted.insert(counted.end(), cells, cells + k);
                                }});
    EXPECT_EQ(by_count.count, strikes.size()) << threads;
    EXPECT_TRUE(by_count.cells.empty()) << threads;
    EXPECT_EQ(by_count.newest, "201207151500") << threads;
    std::sort(counted.begin(), counted.end());
    EXPECT_EQ(counted, want_sorted) << threads;
    EXPECT_GE(runs, size_t{1}) << threads;
  }
}

TEST_F(RawStrikes, NoFileGivesNothing) { EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{})); }

// In a zone with daylight saving the window keeps the wall-clock time of the
// request, and each calendar day file is read exactly once.
TEST_F(RawStrikes, DaylightSavingZone) {
  fixture::ZoneGuard z("Europe/Berlin");
  day("20120715", strike("07/15/12 13:29:00", 1) + strike("07/15/12 13:30:00", 2) +
                      strike("07/15/12 14:30:00", 3) + strike("07/15/12 14:31:00", 4));
  EXPECT_EQ(read(2012, 7, 15, 14, 30, 60), (V{2, 3}));

  // 2012-03-25 has 23 hours: a day step of 86400 s from 00:30 on the 26th
  // would land on the 24th and pass the 25th over.
  day("20120326", strike("03/26/12 00:10:00", 5));
  day("20120325", strike("03/25/12 23:00:00", 6));
  day("20120324", strike("03/25/12 23:05:00", 7));
  EXPECT_EQ(read(2012, 3, 26, 0, 30, 120), (V{5, 6}));

  // 2012-10-28 has 25 hours: a step of 86400 s from 23:30 would stay on the 28th.
  day("20121028", strike("10/28/12 12:00:00", 8));
  day("20121027", strike("10/27/12 23:40:00", 9));
  EXPECT_EQ(read(2012, 10, 28, 23, 30, 1500), (V{8, 9}));
}

// The clock shows 02:00 to 02:59 twice on 2019-10-27. A request minute in
// that hour is its first showing: the window reaches back over the minutes
// before it. Taken at its second showing, the window's start (an hour or
// less back) would show the same or a later minute text than its end.
TEST_F(RawStrikes, RepeatedHourIsItsFirstShowing) {
  fixture::ZoneGuard z("Europe/Berlin");
  day("20191027", strike("10/27/19 01:34:00", 1) + strike("10/27/19 01:35:00", 2) +
                      strike("10/27/19 02:10:00", 3) + strike("10/27/19 02:35:00", 4) +
                      strike("10/27/19 02:36:00", 5));
  EXPECT_EQ(read(2019, 10, 27, 2, 35, 60), (V{2, 3, 4}));
  EXPECT_EQ(read(2019, 10, 27, 2, 35, 40), (V{3, 4}));
  // Either side of the hour nothing changes.
  EXPECT_EQ(read(2019, 10, 27, 1, 40, 5), (V{2}));
  EXPECT_EQ(read(2019, 10, 27, 3, 10, 60), (V{3, 4, 5}));
}

}  // namespace
