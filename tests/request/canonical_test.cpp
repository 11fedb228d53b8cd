// The canonical form of a query: a table of queries and the texts they are
// redirected to, among them the junk that split a cache's key.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "request/canonical.h"
#include "request/parameter.h"

namespace {

const std::string kNow = "N&M&R&202607151800&60&N&150&80&600&640&600&640";

std::string canonical(const std::string& q) {
  testing::internal::CaptureStderr();
  RequestError parse;
  const PARAM_INFO var = param_setting_from(q.c_str(), &parse);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(parse) << q << ": " << parse.message;
  return canonical_query(q.c_str(), var);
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

TEST(Canonical, Degrees) {
  const std::pair<const char*, const char*> cases[] = {
      {"35", "35"},       {"+035.50", "35.5"}, {"-0.0", "-0"}, {".5", "0.5"},
      {"129.", "129"},    {"000", "0"},        {"-7.250", "-7.25"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(canonical_degrees(text), want) << text;
}

}  // namespace
