// The canonical form of a query: a table of queries and the texts they are
// redirected to, among them the junk that split a cache's key.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "request/canonical.h"
#include "request/named_fields.h"
#include "request/parameter.h"

namespace {

const std::string kNow = "N&M&R&202607151800&60&N&150&80&600&640&600&640";

std::string canonical(const std::string& q) {
  testing::internal::CaptureStderr();
  RequestError parse;
  std::string text;
  read_picture_query(q.c_str(), &text, &parse);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(parse) << q << ": " << parse.message;
  return text;
}

// The table the page's tests read too: query, tab, canonical query.
TEST(Canonical, Table) {
  std::ifstream in(std::string(LGT_SOURCE_DIR) + "/tests/data/canonical.tsv");
  ASSERT_TRUE(in) << "tests/data/canonical.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string query = line.substr(0, tab), want = line.substr(tab + 1);
    const std::string got = canonical(query);
    EXPECT_EQ(got, want) << query;
    // Canonical texts are their own canonical form.
    EXPECT_EQ(canonical(got), got) << query;
    ++rows;
  }
  EXPECT_GE(rows, 40);
}

// Named fields the picture refuses: one line naming the field.
TEST(Canonical, RefusedFields) {
  const std::pair<std::string, const char*> cases[] = {
      {kNow + "&min=-1", "field min: a count of strikes from 0 to 1000000 needed"},
      {kNow + "&min=1000001", "field min: a count of strikes from 0 to 1000000 needed"},
      {kNow + "&min=", "field min: a count of strikes from 0 to 1000000 needed"},
      {kNow + "&min=2&min=3", "field min: given twice"},
      {kNow + "&show=dots", "field show: density, strikes or both needed"},
      {kNow + "&lat=35", "field lat: unknown (known: min, show)"},
      {"N&M&D&202607150000&0&N&150&80&600&640&600&640&show=strikes", "field show: strikes is for real-time periods only"},
      {"N&M&D&202607150000&0&N&150&80&600&640&600&640&show=both", "field show: both is for real-time periods only"},
  };
  for (const auto& [q, want] : cases) {
    testing::internal::CaptureStderr();
    RequestError err;
    std::string text;
    read_picture_query(q.c_str(), &text, &err);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.status, 400) << q;
    EXPECT_EQ(err.message, want) << q;
  }
}

TEST(Canonical, Degrees) {
  const std::pair<const char*, const char*> cases[] = {
      {"35", "35"},       {"+035.50", "35.5"}, {"-0.0", "-0"}, {".5", "0.5"},
      {"129.", "129"},    {"000", "0"},        {"-7.250", "-7.25"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(canonical_degrees(text), want) << text;
}

}  // namespace
