/*
 * Checks how a request's network text and period letter select a file pattern, first through
 * data_source() with chosen cases, then by walking the network and period tables directly.
 */
#include "lightning/data_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The network text must fit into fmode with its terminating zero, as strcpy does not check.
PARAM_INFO request(const char* network, char period) {
  PARAM_INFO v{};
  std::strcpy(v.fmode, network);
  v.tmode = period;
  return v;
}

// The network text must be one network's letter and nothing more; the
// period kind's first character chooses the series.
TEST(DataSource, NetworkTextAndPeriodKindChooseThePattern) {
  // A null pattern marks a request that must be refused, such as "MX", where a valid letter is
  // followed by another.
  const struct {
    const char* network;
    char period;
    const char* pattern;
  } cases[] = {
      {"M", 'R', kNetworkM.raw},   {"P", 'R', kNetworkP.raw},   {"M", 'D', kNetworkM.day},
      {"P", 'M', kNetworkP.month}, {"M", 'Y', kNetworkM.year},  {"P", 'Y', kNetworkP.year},
      {"MX", 'D', nullptr},        {"PP", 'R', nullptr},        {"", 'D', nullptr},
      {"X", 'D', nullptr},         {"m", 'D', nullptr},         {"M", 'X', nullptr},
      {"M", '\0', nullptr},        {"P", 'd', nullptr},
  };
  for (const auto& c : cases) {
    const DataSource src = data_source(request(c.network, c.period));
    // Both sides are char pointers, so this compares addresses: the result must be the table's own
    // string, not an equal copy.
    EXPECT_EQ(src.pattern, c.pattern) << c.network << ' ' << c.period;
    EXPECT_EQ(static_cast<bool>(src), c.pattern != nullptr) << c.network << ' ' << c.period;
    if (src) {
      EXPECT_EQ(src.kind, &period_kind(c.period));
    }
  }
}

TEST(DataSource, EveryNetworkHasEveryKindsFiles) {
  for (const NetworkFiles& n : kNetworks) {
    EXPECT_EQ(find_network(n.letter), &n);
    for (const PeriodKind& k : kPeriodKinds) {
      const char* p = n.pattern(k.files);
      ASSERT_NE(p, nullptr) << n.letter << k.letter;
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(std::string(p).rfind(LGT_DATA_ROOT "/DATA/", 0), 0u) << p;
    }
    EXPECT_EQ(n.pattern(PeriodFiles::kNone), nullptr);
  }
  EXPECT_EQ(find_network('X'), nullptr);
}

}  // namespace
