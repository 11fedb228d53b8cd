// Random and mutated queries answered in process: each gets its 400 with a
// one-line reason, or a JSON answer whose numbers are integers.
#include "stats/answer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Outside strings: balanced braces and brackets, and no number with a
// fraction or an exponent.
bool integer_json(const std::string& s) {
  int depth = 0;
  bool in_string = false;
  for (size_t k = 0; k < s.size(); ++k) {
    const char c = s[k];
    if (in_string) {
      if (c == '\\') ++k;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
    else if (c == '.' || c == 'e' || c == 'E') return false;
    if (depth < 0) return false;
  }
  return depth == 0 && !in_string;
}

TEST(StatAnswer, EveryQueryGetsJsonOrOneLine) {
  const std::string bases[] = {
      "N&M&R&201207151430&60&N&150&80&600&640&600&640&26&300-320&10040-9980&lat=35.1&lon=129",
      "T&P&D&201203010000&2&P&150&80&60&64&60&64&5&30-32&lat=38&lon=126",
      "N&M&Y&201212310000&1&N&150&80&600&640&7&9&4&1-1-6-3",
  };
  const std::string alphabet = "&&&==--..0123456789latonMPRDYNT+%";
  std::mt19937 rng(15);
  int json = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::string q = bases[static_cast<size_t>(round) % 3];
    for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
      const size_t at = rng() % (q.size() + 1);
      const char ch = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: q.insert(at, 1, ch); break;
        case 1: if (at < q.size()) q.erase(at, 1); break;
        default: if (at < q.size()) q[at] = ch; break;
      }
    }
    std::string body;
    const RequestError err = answer_activity(q.c_str(), &body);
    if (err) {
      ++refused;
      EXPECT_EQ(err.status, 400) << q;
      EXPECT_FALSE(err.message.empty()) << q;
      EXPECT_EQ(err.message.find('\n'), std::string::npos) << q;
    } else {
      ++json;
      ASSERT_FALSE(body.empty()) << q;
      EXPECT_EQ(body.front(), '{') << q;
      EXPECT_EQ(body.back(), '\n') << q;
      EXPECT_TRUE(integer_json(body)) << q << "\n" << body;
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(json, 50);
  EXPECT_GT(refused, 50);
}

}  // namespace
