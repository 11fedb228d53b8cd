#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lightning/strike_line.h"

namespace {

// Marks all seventeen fields with values a line is unlikely to hold, so that a partial scan can be
// compared too: a field written by one scanner and left alone by the other shows up as a
// difference.
StrikeLine sentinel() {
  StrikeLine l;
  l.month = l.day = l.year = l.hour = l.minute = l.f10 = l.f14 = l.sensor = -777;
  l.sec = l.lat = l.lon = l.impact = l.f11 = l.f12 = l.f13 = l.f15 = -777.25f;
  l.type = '?';
  return l;
}

int reference_scan(const std::string& text, StrikeLine* l) {
  return std::sscanf(text.c_str(), kStrikeLineFormat, &l->month, &l->day, &l->year, &l->hour,
                     &l->minute, &l->sec, &l->lat, &l->lon, &l->impact, &l->f10, &l->f11, &l->f12,
                     &l->f13, &l->f14, &l->f15, &l->sensor, &l->type);
}

// Compares bits because == is wrong here at both ends: it would accept 0.0 for -0.0, and it would
// reject a NaN that both scanners stored identically.
bool bits_equal(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

::testing::AssertionResult same(const StrikeLine& a, const StrikeLine& b) {
  // The type character joins the integers as the ninth entry, so "integer 8" in a failure message
  // means type. The loop bounds below must follow the array lengths.
  const int ia[] = {a.month, a.day, a.year, a.hour, a.minute, a.f10, a.f14, a.sensor, a.type};
  const int ib[] = {b.month, b.day, b.year, b.hour, b.minute, b.f10, b.f14, b.sensor, b.type};
  const float fa[] = {a.sec, a.lat, a.lon, a.impact, a.f11, a.f12, a.f13, a.f15};
  const float fb[] = {b.sec, b.lat, b.lon, b.impact, b.f11, b.f12, b.f13, b.f15};
  for (int i = 0; i < 9; ++i)
    if (ia[i] != ib[i]) return ::testing::AssertionFailure() << "integer " << i << ": " << ia[i] << " vs " << ib[i];
  for (int i = 0; i < 8; ++i)
    if (!bits_equal(fa[i], fb[i])) return ::testing::AssertionFailure() << "decimal " << i << ": " << fa[i] << " vs " << fb[i];
  return ::testing::AssertionSuccess();
}

// Compares the parser with sscanf on one text; returns whether the
// hand-written path took it. The text is scanned twice: the second time
// through the shape the first one left, when its layout gives one.
bool check(const std::string& text) {
  StrikeLine ref = sentinel();
  const int m = reference_scan(text, &ref);
  for (int pass = 0; pass < 2; ++pass) {
    StrikeLine ours = sentinel();
    const int n = scan_strike_line(text.data(), text.data() + text.size(), &ours);
    EXPECT_EQ(n, m) << "pass " << pass << " \"" << text << '"';
    EXPECT_TRUE(same(ours, ref)) << "pass " << pass << " \"" << text << '"';
  }
  StrikeLine hand = sentinel();
  const bool by_hand = parse_strike_line(text.data(), text.data() + text.size(), &hand);
  if (by_hand) {
    EXPECT_EQ(m, 17) << '"' << text << '"';
    EXPECT_TRUE(same(hand, ref)) << '"' << text << '"';
  }
  return by_hand;
}

TEST(StrikeLine, TypicalLinesTakeTheHandPath) {
  const char* const lines[] = {
      "07/15/12 14:30:00.123  37.5123 127.0321  -12.3 1 0.5 0.3 1.2 3 0.8 6 G\n",
      "7/15/12 14:30:0 37 127 -12 1 0 0 0 3 0 6 C",
      "07/15/12\t14:30:59.999\t37.5\t127.0\t+8.25\t0\t1.\t.5\t-0.0\t3\t1e3\t12\tG\r\n",
      "  12/31/12 23:59:59.5 -89.999 -179.999 1.5E-3 -1 2e+2 3E-02 4.5e1 -7 0.001 999999999 c   x",
      "01/01/00 00:00:00 +0.1 +0.2 +0.3 +4 +0.5 +0.6 +0.7 +8 +0.9 +10 +",
      "1/2/3 4:5:6 7 8 9 10 11 12 13 14 15 16 1",
      "07/15/12 14:30:00.000000000000000000001 37.51234567890123 127.000000001 1 1 1 1 1 1 1 1 G",
      // Around the limits of exact single-precision arithmetic.
      "1/2/3 4:5:16777216 16777217 1.6777217 1677721.7e-3 1 0.0000000001 1e10 1e11 1 16777215e10 1 1 G",
      "1/2/3 4:5:0.1 0.2 0.3 0.7 1 0.9999999 16777216.0 167772160e-1 1 -0 1 1 G",
      // Digit runs past the 18 that the exact path takes, converted fields among them.
      "1/2/3 4:5:6 1234567890123456789.5 0.00000000000000000000375 99999999999999999999999 1 1 "
      "123456789012345678 12345678901234567.8 1 1 1 G",
  };
  for (const char* l : lines) EXPECT_TRUE(check(l)) << l;
}

TEST(StrikeLine, OddLinesMatchScanf) {
  const char* const lines[] = {
      "", "\n", "   \n", "MM/DD/YY HH:MM:SS LAT LON IMPACT ...\n",
      "07/15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6",      // no type
      "07/15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3",                  // cut off
      "07 / 15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/ 15/ 12 14: 30: 00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/1214:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      // Bytes next to the digits in the places of the usual date and time.
      "07/1:/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "0//15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:3/:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 1@:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30.00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12\t14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/\xb9" "2 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00.5-37.5+127.0-12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 0x1p4 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 inf -nan 12 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 INFINITY 127 12 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 1e 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 1e+ 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 . 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 1e99 -1e99 1e-99 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 1e38 3.5e38 1e-45 1 0.5 0.3 1.2 3 0.8 6 G",
      "1/2/3 4:5:1e-10 1e-11 0.00000000001 123456.7e-5 1 3.4028235e38 3.4028236e38 1.17549435e-38 1 1e-45 1 1 G",
      "07/15/12 14:30:00 37.5 127.0 -12.3 1.5 0.5 0.3 1.2 3 0.8 6 G",  // decimal where integer
      "07/15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6G",
      "07/15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6.5 G",
      "2147483647/15/12 14:30:00 37 127 1 1 1 1 1 1 1 1 G",
      "0000000007/015/012 14:30:00 37 127 1 1 1 1 1 1 1 1 G",
      "000000000000000000000000000007/15/12 14:30:00 37 127 1 1 1 1 1 1 1 123456789012345678901234567890 G",
      "+-7/15/12 14:30:00 37 127 1 1 1 1 1 1 1 1 G",
      "07/15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 \x01",
      "07/15/12 14:30:00 37.5\v127.0\f-12.3 1 0.5 0.3 1.2 3 0.8 6 G",
      "07/15/12 14:30:00 37.5 127.0 -12.3 1 0.5 0.3 1.2 3 0.8 6 \xc3\xa9",
  };
  for (const char* l : lines) check(l);
  // A NUL ends the text as it ends a C string.
  const std::string with_nul("07/15/12 14:30:00 37.5 127.0\0 -12.3 1 0.5 0.3 1.2 3 0.8 6 G", 59);
  StrikeLine ours = sentinel(), ref = sentinel();
  EXPECT_EQ(scan_strike_line(with_nul.data(), with_nul.data() + with_nul.size(), &ours),
            reference_scan(with_nul, &ref));
  EXPECT_TRUE(same(ours, ref));
}

// Random lines: fields of varied shapes joined by varied white space, some
// damaged on purpose. Every one must scan as sscanf scans it.
TEST(StrikeLine, RandomLinesMatchScanf) {
  // The constant seed repeats the same lines on each run. pick(n) yields 0 to n - 1 and needs n
  // above 0; plain remainder is used, which gives the same choices with any standard library.
  std::mt19937 rng(20120715);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const blanks[] = {" ", " ", " ", "  ", "\t", " \t ", "   "};
  auto integer = [&]() {
    std::string s;
    const int sign = pick(8);
    if (sign == 0) s += '-';
    if (sign == 1) s += '+';
    // About one integer in six may grow to eleven digits, past the range of int; the others have
    // one to three.
    const int digits = 1 + pick(pick(6) == 0 ? 11 : 3);
    for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + pick(10));
    return s;
  };
  auto decimal = [&]() {
    std::string s;
    const int sign = pick(6);
    if (sign == 0) s += '-';
    if (sign == 1) s += '+';
    // Without a point the fraction digits simply lengthen the whole part: lead 2 and frac 11 give
    // 13 digits. With lead 0 the point is always written, and if frac is 0 too, the '7' below
    // makes ".7", so a number never lacks a digit.
    const int lead = pick(5), frac = pick(12);
    for (int i = 0; i < lead; ++i) s += static_cast<char>('0' + pick(10));
    if (pick(5) != 0 || lead == 0) s += '.';
    for (int i = 0; i < frac; ++i) s += static_cast<char>('0' + pick(10));
    if (lead == 0 && frac == 0) s += '7';
    if (pick(6) == 0) {
      s += pick(2) ? 'e' : 'E';
      const int es = pick(3);
      if (es == 1) s += '-';
      if (es == 2) s += '+';
      const int ed = 1 + pick(2);
      for (int i = 0; i < ed; ++i) s += static_cast<char>('0' + pick(10));
    }
    return s;
  };
  int by_hand = 0;
  const int kLines = 20000;
  for (int n = 0; n < kLines; ++n) {
    std::string line = pick(4) == 0 ? blanks[pick(7)] : "";
    line += integer() + "/" + integer() + "/" + integer() + blanks[pick(7)];
    line += integer() + ":" + integer() + ":" + decimal();
    // The ten fields between the seconds and the type, in format order: f for a decimal, d for an
    // integer.
    const char kinds[] = "fffdfffdfd";
    for (const char* k = kinds; *k; ++k) line += blanks[pick(7)] + (*k == 'f' ? decimal() : integer());
    line += blanks[pick(7)];
    line += "GCgc+-x"[pick(7)];
    if (pick(3) == 0) line += blanks[pick(7)];
    if (pick(2) == 0) line += '\n';
    if (pick(10) == 0) {
      // Damage: cut, or overwrite one character.
      const size_t at = static_cast<size_t>(pick(static_cast<int>(line.size())));
      if (pick(2)) line.resize(at);
      else line[at] = " /:.eE+-x\t"[pick(10)];
    }
    if (check(line)) ++by_hand;
    if (::testing::Test::HasFailure()) break;
  }
  // Guards against an empty success: if the hand path refused nearly everything, the comparisons
  // with sscanf would still pass. More than 6666 of the 20000 lines must be taken by hand.
  EXPECT_GT(by_hand, kLines / 3);
}

// Lines of one fixed-width layout, as a network's feed writes them: most
// share a shape with lines before them (the same bytes but for the digits),
// so they go through the shapes; values at the ends of what a word and the
// exact arithmetic hold, and damaged lines that differ from a shape in one
// byte, must scan as sscanf scans them.
TEST(StrikeLine, ShapedLinesMatchScanf) {
  std::mt19937 rng(715);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const double edges[] = {0.0, -0.0, 16777216.0, 16777217.0, 99999999.0, 1677721.7, 9999999.9, 0.0000001};
  auto value = [&](double scale) { return pick(8) == 0 ? edges[pick(8)] : (pick(1000000) / 1000.0 - 500.0) * scale; };
  const char* const layouts[] = {
      "%02d/%02d/%02d %02d:%02d:%06.3f %8.4f %9.4f %7.1f %d %.1f %.1f %.1f %d %.1f %d %c\n",
      "%02d/%02d/%02d %02d:%02d:%06.3f\t%.4f\t%.4f\t%.1f\t%d\t%.1f\t%.1f\t%.1f\t%d\t%.1f\t%d\t%c\r\n",
      "%d/%d/%d %d:%d:%.0f %.7f %.6f %.0f %d %.2f %.8f %.3f %d %.9f %d %c  x\n",
  };
  for (int n = 0; n < 30000; ++n) {
    char line[400];
    std::snprintf(line, sizeof line, layouts[pick(3)], 1 + pick(12), 1 + pick(28), pick(100), pick(24),
                  pick(60), pick(60000) / 1000.0, value(0.18), value(0.36), value(0.1), pick(3) - 1,
                  value(0.001), value(0.01), value(1), pick(2000) - 1000, value(0.01),
                  pick(4) == 0 ? pick(1000000000) : pick(30), "GCgc-5."[pick(7)]);
    std::string text = line;
    if (pick(6) == 0) {
      const size_t at = static_cast<size_t>(pick(static_cast<int>(text.size())));
      if (pick(4) == 0) text.resize(at);
      else text[at] = " /:.eE+-x\t0\0"[pick(12)];
    }
    check(text);
    if (::testing::Test::HasFailure()) break;
  }
}

// Every one-byte change of a line right after the line itself (so that its
// shape is there to be tried): a different byte anywhere, the type turned
// into white space or a NUL, must scan as sscanf scans it.
TEST(StrikeLine, OneByteFromAShapeMatchesScanf) {
  const std::string base = "07/15/12 13:30:00.067  33.9380  130.9602   -21.8 0 0.3 0.2 1.4 12 0.5 21 G\n";
  const char changes[] = " \t\n0x.-+e/G";
  for (size_t at = 0; at < base.size(); ++at)
    for (const char c : std::string(changes, sizeof changes)) {
      std::string text = base;
      text[at] = c;
      StrikeLine l;
      scan_strike_line(base.data(), base.data() + base.size(), &l);
      check(text);
    }
}

// Decimals of up to eight significant digits and small exponents, the
// shapes the exact float arithmetic takes, against strtof.
TEST(StrikeLine, DecimalsMatchStrtof) {
  std::mt19937 rng(37);
  char v[9][48];
  for (int n = 0; n < 20000; ++n) {
    for (auto& x : v) {
      const unsigned digits = 1 + rng() % 8;
      unsigned long long m = rng() % 100000000ull;
      // Keeps the leading digits of an eight-digit number: with digits = 3, five divisions turn
      // 12345678 into 123. Smaller values of m come out shorter, even as 0.
      for (unsigned d = digits; d < 8; ++d) m /= 10;
      const int point = static_cast<int>(rng() % (digits + 1));
      std::string t = std::to_string(m);
      // Built by appending: GCC 12 takes std::string::insert and "x" + t
      // for overlapping copies (-Wrestrict) when optimising.
      if (point > 0 && point <= static_cast<int>(t.size())) {
        // point counts the decimals: "123" with point 2 splits at 1 into "1.23", and with point 3
        // becomes ".123". If point exceeds the length, the number stays whole.
        const size_t at = t.size() - static_cast<size_t>(point);
        t = t.substr(0, at).append(".").append(t, at);
      }
      if (rng() % 4 == 0) t.append("e").append(std::to_string(static_cast<int>(rng() % 13) - 6));
      if (rng() % 3 == 0) t = std::string("-").append(t);
      std::snprintf(x, sizeof x, "%s", t.c_str());
    }
    char line[512];
    std::snprintf(line, sizeof line, "1/2/3 4:5:%s %s %s %s 1 %s %s %s 1 %s 1 G", v[0], v[1], v[2],
                  v[3], v[4], v[5], v[6], v[7]);
    StrikeLine l;
    // Calls the hand path directly, so a refusal fails the test instead of being covered by the
    // sscanf route.
    ASSERT_TRUE(parse_strike_line(line, line + std::strlen(line), &l)) << line;
    const float got[] = {l.sec, l.lat, l.lon, l.impact, l.f11, l.f12, l.f13, l.f15};
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(bits_equal(got[k], std::strtof(v[k], nullptr))) << v[k];
  }
}

TEST(StrikeMinuteText, TwelveDigitsOrNothing) {
  struct Case { int year, month, day, hour, minute; const char* text; };
  // The year is an offset from 2000: 12 gives 2012, while 2012 gives 4012. The sum must have four
  // digits, so -1000 (1000) and 7999 (9999) pass, and -1001 (999) and 8000 (10000) are refused.
  // The other parts need to fit two digits but not the calendar, hence month 99 is accepted.
  const Case cases[] = {
      {12, 7, 15, 14, 30, "201207151430"}, {0, 1, 1, 0, 0, "200001010000"},
      {2012, 7, 15, 14, 30, "401207151430"}, {7999, 12, 31, 23, 59, "999912312359"},
      {8000, 7, 15, 14, 30, ""}, {-1001, 7, 15, 14, 30, ""}, {-1000, 7, 15, 14, 30, "100007151430"},
      {12, 123, 15, 14, 30, ""}, {12, -1, 15, 14, 30, ""}, {12, 7, 15, 14, 100, ""},
      {12, 99, 99, 99, 99, "201299999999"}, {2147483647, 7, 15, 14, 30, ""},
  };
  for (const Case& c : cases) {
    StrikeLine l;
    l.year = c.year, l.month = c.month, l.day = c.day, l.hour = c.hour, l.minute = c.minute;
    // Twelve characters and the terminator. The x filling shows that a refusal really empties the
    // text instead of leaving it untouched.
    char text[13] = "xxxxxxxxxxxx";
    EXPECT_EQ(strike_minute_text(l, text), c.text[0] != '\0') << c.year << ' ' << c.month;
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
