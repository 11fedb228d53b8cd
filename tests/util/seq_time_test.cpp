/*
 * Checks time2seq, which turns calendar fields into a count of minutes, hours or days from the
 * start of 1900, and seq2time, which turns the count back. Fixed tables pin each direction, and
 * the last test walks the calendar to join the two.
 */
#include "util/seq_time.h"

#include <gtest/gtest.h>

namespace {

struct SeqCase {
  int YY, MM, DD, HH, min;
  char mode;
  int32_t seq;
};

TEST(SeqTime, KnownValues) {
  // Day 0 is 1 January 1900, and 1900 counts as a leap year, so 1 March is day 60. The last dates
  // agree: 41104 * 24 + 14 = 986510 hours, and * 60 + 30 = 59190630 minutes.
  const SeqCase cases[] = {
      {1900, 1, 1, 0, 0, 'm', 0},          {1900, 1, 1, 0, 0, 'h', 0},
      {1900, 1, 1, 0, 0, 'd', 0},          {1900, 2, 29, 0, 0, 'd', 59},
      {1900, 3, 1, 0, 0, 'd', 60},         {2012, 7, 15, 14, 30, 'd', 41104},
      {2012, 7, 15, 14, 30, 'h', 986510},  {2012, 7, 15, 14, 30, 'm', 59190630},
      {2012, 7, 15, 23, 59, 'x', 41104},  // other modes ignore hour and minute
  };
  for (const auto& c : cases)
    EXPECT_EQ(time2seq(c.YY, c.MM, c.DD, c.HH, c.min, c.mode), c.seq)
        << c.YY << "-" << c.MM << "-" << c.DD << " " << c.mode;
}

struct Back {
  int32_t seq;
  char mode, c24;
  int YY, MM, DD, HH, min;
};

TEST(SeqTime, BackToFields) {
  // With c24 'y', an exact midnight belongs to the day before as hour 24; one minute later is 0:01
  // of the new day, and mode 'd' keeps hour 0.
  const Back cases[] = {
      {0, 'm', 'n', 1900, 1, 1, 0, 0},
      {59191200, 'm', 'n', 2012, 7, 16, 0, 0},
      {59191200, 'm', 'y', 2012, 7, 15, 24, 0},  // midnight as 24:00
      {59191201, 'm', 'y', 2012, 7, 16, 0, 1},
      {986520, 'h', 'y', 2012, 7, 15, 24, 0},
      {41104, 'd', 'y', 2012, 7, 15, 0, 0},
  };
  for (const auto& c : cases) {
    int32_t y, m, d, h, mi;
    EXPECT_EQ(seq2time(c.seq, &y, &m, &d, &h, &mi, c.mode, c.c24), 0);
    EXPECT_EQ(y, c.YY) << c.seq;
    EXPECT_EQ(m, c.MM) << c.seq;
    EXPECT_EQ(d, c.DD) << c.seq;
    EXPECT_EQ(h, c.HH) << c.seq;
    EXPECT_EQ(mi, c.min) << c.seq;
  }
}

TEST(SeqTime, OutOfRangeFieldsRollOver) {
  int32_t y, m, d, h, mi;
  seq2time(time2seq(2012, 7, 15, 12, 75, 'm'), &y, &m, &d, &h, &mi, 'm', 'n');
  EXPECT_EQ(h * 100 + mi, 1315);
  seq2time(time2seq(2012, 12, 31, 24, 0, 'm'), &y, &m, &d, &h, &mi, 'm', 'n');
  EXPECT_EQ(y * 10000 + m * 100 + d, 20130101);
  EXPECT_EQ(h, 0);
}

// Every minute of 1901 to 2099 comes back unchanged, walking the calendar
// alongside the sequence number.
TEST(SeqTime, EveryMinuteRoundTrips1901To2099) {
  static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t seq = time2seq(1901, 1, 1, 0, 0, 'm');
  for (int year = 1901; year <= 2099; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // Division by 4 is enough here: 2000 is a leap year, and 1900 and 2100 lie outside the walk.
      const int days = kLen[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
      for (int day = 1; day <= days; ++day) {
        ASSERT_EQ(time2seq(year, month, day, 0, 0, 'm'), seq) << year << "-" << month << "-" << day;
        for (int minute = 0; minute < 1440; ++minute, ++seq) {
          int32_t y, m, d, h, mi;
          seq2time(seq, &y, &m, &d, &h, &mi, 'm', 'n');
          // A plain comparison, as this runs about 105 million times.
          if (y != year || m != month || d != day || h != minute / 60 || mi != minute % 60)
            FAIL() << "seq " << seq << " gave " << y << "-" << m << "-" << d << " " << h << ":" << mi;
        }
      }
    }
  }
}

}  // namespace
