/*
 * Feeds whole query strings to param_setting_from and checks the record it fills, the trace it
 * writes to stderr and the error it reports. Slots are separated by & and numbered from 0; twelve
 * are required, and step codes with their arguments may follow. Tests that need only the record or
 * the error go through parse, which swallows the trace, while those that compare the trace capture
 * it themselves.
 */
#include "request/parameter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char kBase[] = "L&M&R&201207151430&60&N&150&80&600&640&600&640";

// Without err a refusal lands in local and is dropped, so such a caller notices it only through
// wrong fields. Google Test allows one stderr capture at a time, so this must not be called while
// another is open.
PARAM_INFO parse(const std::string& q, RequestError* err = nullptr) {
  RequestError local;
  testing::internal::CaptureStderr();
  PARAM_INFO v = param_setting_from(q.c_str(), err ? err : &local);
  testing::internal::GetCapturedStderr();
  return v;
}

TEST(ParamSetting, TwelveSlotsFillTheRecord) {
  RequestError err;
  testing::internal::CaptureStderr();
  const PARAM_INFO v = param_setting_from(kBase, &err);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(err) << err.message;
  EXPECT_EQ(v.comp_flg, 'L');
  EXPECT_STREQ(v.fmode, "M");
  EXPECT_EQ(v.tmode, 'R');
  EXPECT_EQ(v.intv, 60);
  EXPECT_EQ(v.size_flg, 'N');
  // The origin is the slot less a fixed offset: 150 - 150 here and 80 - 80 for nOrgY.
  EXPECT_EQ(v.nOrgX, 0);
  EXPECT_EQ(v.nOrgY, 0);
  EXPECT_EQ(v.nSizeX, 600);
  EXPECT_EQ(v.nSizeY, 640);
  EXPECT_EQ(v.nDispX, 600);
  EXPECT_EQ(v.nDispY, 640);
  EXPECT_EQ(v.nXscalef, 1.0);
  EXPECT_EQ(v.nYscalef, 1.0);
  EXPECT_EQ(v.nzoomdepth, 0);
  EXPECT_EQ(v.data_stlen, 0);
  // Minutes, with 1900-01-01 as day 1: 2012-07-15 is day 41104, and 41104 * 1440 + 870 = 59190630.
  EXPECT_EQ(v.seq, 59190630);
  EXPECT_EQ(v.YY * 10000 + v.MM * 100 + v.DD, 20120715);
  EXPECT_EQ(v.HH * 100 + v.min, 1430);
  EXPECT_EQ(log, "var.nDispX = 600 \nvar.nDispY = 640 \n");
}

TEST(ParamSetting, SlotVariants) {
  const std::string b = kBase;
  EXPECT_EQ(parse(b + "&").data_stlen, 0);
  EXPECT_EQ(parse(b + "&&").data_stlen, 0);  // empty thirteenth slot: no step
  EXPECT_EQ(parse("Land&M&R&201207151430&60&Popup&150&80&600&640&600&640").comp_flg, 'L');
  EXPECT_EQ(parse("Land&M&R&201207151430&60&Popup&150&80&600&640&600&640").size_flg, 'P');
  // Empty slots still count, so the later ones keep their numbers; an empty mode reads as a NUL
  // character.
  EXPECT_EQ(parse("&&&201207151430&&&150&80&600&640&600&640").tmode, '\0');
  EXPECT_STREQ(parse("N&%2D&R&201207151430&60&N&150&80&600&640&600&640").fmode, "%2D");
  // Text without digits gives 0, not an error; the next case shows a leading blank skipped and a
  // trailing letter dropped.
  EXPECT_EQ(parse("N&M&R&201207151430&abc&N&150&80&600&640&600&640").intv, 0);
  EXPECT_EQ(parse("N&M&R&201207151430& -7x&N&150&80&600&640&600&640").intv, -7);
}

// Minutes, hours and days carry over: 12:75 becomes 13:15, hour 24 the next midnight, and 30
// February in the leap year 2012 becomes 1 March. Months do not carry; BadRequests has month 13
// refused.
TEST(ParamSetting, DateTimeRollsOver) {
  struct Case {
    const char* slot3;
    int ymd, hm;
  } cases[] = {
      {"201207151275", 20120715, 1315},
      {"201212312400", 20130101, 0},
      {"201207151430999", 20120715, 1430},  // characters after the twelfth are ignored
      {"201202300000", 20120301, 0},
  };
  for (const auto& c : cases) {
    const PARAM_INFO v =
        parse(std::string("N&M&R&") + c.slot3 + "&60&N&150&80&600&640&600&640");
    EXPECT_EQ(v.YY * 10000 + v.MM * 100 + v.DD, c.ymd) << c.slot3;
    EXPECT_EQ(v.HH * 100 + v.min, c.hm) << c.slot3;
  }
}

TEST(ParamSetting, StepCodesAndDiagnostics) {
  RequestError err;
  testing::internal::CaptureStderr();
  const PARAM_INFO v = param_setting_from(
      "N&M&R&201207151430&60&N&150&80&600&640&600&640&a26&1-2&300-320&10040-9980", &err);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(err);
  EXPECT_EQ(v.data_stlen, 3);
  // A code is its character's distance from '0', so 'a' gives 97 - 48 = 49.
  EXPECT_EQ(v.data_zi[0], 49);
  EXPECT_EQ(v.data_zi[1], 2);
  EXPECT_STREQ(v.data_zips[1], "300-320");  // kept as received
  EXPECT_NE(log.find("z[0] = 49\nz[1] = 2\nz[2] = 6\n"), std::string::npos) << log;
  // Step 'a' is ignored but uses up slot 13; the zoom and pan follow.
  EXPECT_EQ(v.nOrgX, 130);
  EXPECT_EQ(v.nOrgY, 170);
  EXPECT_EQ(v.nzoomdepth, 1);
}

// LGT_DIAGNOSTICS=0 turns off the per-request lines and nothing else; any
// other value, or none, keeps them.
TEST(ParamSetting, DiagnosticsSetting) {
  const char q[] = "N&M&R&201207151430&60&N&150&80&600&640&600&640&26&300-320&10040-9980";
  const std::string all = "var.nDispX = 600 \nvar.nDispY = 640 \nz[0] = 2\nz[1] = 6\n";
  struct Case {
    const char* value;  // nullptr: unset
    std::string log;
  } cases[] = {{nullptr, all}, {"0", ""}, {"1", all}, {"", all}, {"00", all}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv(kDiagnosticsVar, c.value, 1);
    else unsetenv(kDiagnosticsVar);
    // Fresh for each case, because the null query at the end of the loop leaves an error in it.
    RequestError err;
    testing::internal::CaptureStderr();
    const PARAM_INFO v = param_setting_from(q, &err);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log);
    EXPECT_FALSE(err);
    // The zoom and pan of the test above without its 'a' step, so the origin is the same whether
    // or not the trace is written.
    EXPECT_EQ(v.nOrgX, 130);
    // The error line for a null query is not silenced by the setting, so it is expected even under
    // "0".
    testing::internal::CaptureStderr();
    param_setting_from(nullptr, &err);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] PARAM_INFO param_setting()\n");
  }
  // The variable belongs to the whole process and would otherwise reach the tests that run later.
  unsetenv(kDiagnosticsVar);
}

// Requests the program refuses, with the slot the message must name.
TEST(ParamSetting, BadRequests) {
  const std::string s119(119, '1'), s120(120, '1');
  // Many rows lie just past a limit whose last good value is in ok below. In mode T the limits fit
  // six minutes a unit, whatever the sign: 3360 * 6 = 20160 is served, 3361 * 6 = 20166 refused.
  // Slot 6 at -2147483600, less 150, would fall below the int minimum. The row for too many slots
  // has 12 + 1 + 21 = 34.
  struct Case {
    std::string query;
    const char* names;
  } cases[] = {
      {"N&M&R&201207151430&60&N&150&80&600&640&600", "11 slots"},
      {"", "0 slots"},
      {std::string(kBase) + "&0" + std::string(21, '&') + "1", "more than 33 slots"},
      {"N&M&R&201207151430&60&N&150&80&600&640&600&640&0&" + s120, "slot 13"},
      {"N&MMMM&R&201207151430&60&N&150&80&600&640&600&640", "slot 1"},
      {"N&M&R&20120715143&60&N&150&80&600&640&600&640", "slot 3"},
      {"N&M&R&" + std::string(33, '2') + "&60&N&150&80&600&640&600&640", "slot 3"},
      {"N&M&R&2012071514x0&60&N&150&80&600&640&600&640", "slot 3"},
      {"N&M&R&201213151430&60&N&150&80&600&640&600&640", "month 13"},
      {"N&M&R&201200151430&60&N&150&80&600&640&600&640", "month 0"},
      {"N&M&R&189912311430&60&N&150&80&600&640&600&640", "year 1899"},
      {"N&M&R&210001011430&60&N&150&80&600&640&600&640", "year 2100"},
      {"N&M&R&190001000000&60&N&150&80&600&640&600&640", "before 1900-01-01 00:00"},
      {"N&M&R&190001002359&60&N&150&80&600&640&600&640", "before 1900-01-01 00:00"},
      {"N&M&R&201207151430&2147483648&N&150&80&600&640&600&640", "slot 4"},
      {"N&M&R&201207151430&60&N&-2147483600&80&600&640&600&640", "slot 6"},
      {"N&M&R&201207151430&60&N&150&80&99999999999&640&600&640", "slot 8"},
      {"N&M&R&201207151430&60&N&150&80&600&640&0&640", "slot 10"},
      {"N&M&R&201207151430&60&N&150&80&600&640&600&1442", "slot 11"},
      {"N&M&R&201207151430&60&N&150&80&600&640&-5&640", "slot 10"},
      {"N&M&R&201207151430&" + std::to_string(20161) + "&N&150&80&600&640&600&640",
       "slot 4 (interval): real-time window longer than 20160 minutes"},
      {"T&M&R&201207151430&" + std::to_string(3361) + "&N&150&80&600&640&600&640",
       "slot 4 (interval): real-time window longer than 20160 minutes"},
      {"T&M&RX&201207151430&-3361&N&150&80&600&640&600&640",
       "slot 4 (interval): real-time window longer than 20160 minutes"},
      {"N&M&D&201207151430&101&N&150&80&600&640&600&640", "slot 4 (interval): more than 100 earlier days"},
      {"N&M&M&201207151430&101&N&150&80&600&640&600&640", "slot 4 (interval): more than 100 earlier months"},
      {"N&M&Y&201207151430&101&N&150&80&600&640&600&640", "slot 4 (interval): more than 100 earlier years"},
      {std::string(kBase) + "&" + std::string(21, '2'), "slot 12"},
      {std::string(kBase) + "&2&300-320-000000000000000", "slot 13"},
  };
  for (const auto& c : cases) {
    RequestError err;
    parse(c.query, &err);
    EXPECT_EQ(err.status, 400) << c.query;
    EXPECT_NE(err.message.find(c.names), std::string::npos) << c.query << " -> " << err.message;
    EXPECT_EQ(err.message.find('\n'), std::string::npos);
  }
  // The limits themselves are served.
  const std::string ok[] = {
      "N&M&R&201207151430&60&N&150&80&600&640&1441&1&0&&" + s119,
      std::string(kBase) + "&" + std::string(20, '0') + "&1234567890123456789",
      "N&MMM&R&190001010000&20160&N&150&80&600&640&1&1441",
      "N&M&R&190001002400&60&N&150&80&600&640&600&640",
      "T&M&R&209912312359&-3360&N&-2147483498&80&600&640&600&640",
      "N&M&Y&201207151430&-2147483648&N&150&80&600&640&600&640",
      "N&M&x&201207151430&2147483647&N&150&80&600&640&600&640",
  };
  // -2147483498 - 150 is exactly the int minimum. Day 0 at 24:00 is 1900-01-01 00:00, so it passes
  // where 23:59 is refused. Counts of earlier years are limited only upwards, so -2147483648
  // passes.
  for (const auto& q : ok) {
    RequestError err;
    parse(q, &err);
    EXPECT_FALSE(err) << q << " -> " << err.message;
  }
}

// A null pointer must be refused with status 400, as the empty query in BadRequests is, and not
// read.
TEST(ParamSetting, MissingQueryString) {
  RequestError err;
  testing::internal::CaptureStderr();
  param_setting_from(nullptr, &err);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] PARAM_INFO param_setting()\n");
  EXPECT_EQ(err.status, 400);
}

}  // namespace
