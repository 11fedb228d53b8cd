#include "request/zoom_setting.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "request/parameter.h"

namespace {

struct View {
  int orgX, orgY, sizeX, sizeY, depth;
  double scaleX, scaleY;
};

View replay(const std::string& base, const std::string& steps) {
  std::string q = "N&M&R&201207151430&60&N&" + base;
  if (!steps.empty()) q += "&" + steps;
  RequestError err;
  testing::internal::CaptureStderr();
  const PARAM_INFO v = param_setting_from(q.c_str(), &err);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(err) << q << ": " << err.message;
  return {v.nOrgX, v.nOrgY, v.nSizeX, v.nSizeY, v.nzoomdepth, v.nXscalef, v.nYscalef};
}

// One line of the navigation table: slots, steps, the window, what it shows.
struct Case {
  std::string base, steps, what;
  View want;
};

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::vector<Case> navigation_cases() {
  std::ifstream in(LGT_NAVIGATION_CASES);
  EXPECT_TRUE(in) << LGT_NAVIGATION_CASES;
  std::vector<Case> out;
  for (std::string line; std::getline(in, line);) {
    if (trimmed(line).empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string part; std::getline(fields, part, '|');) f.push_back(trimmed(part));
    EXPECT_EQ(f.size(), 4u) << line;
    if (f.size() != 4) continue;
    Case c{f[0], f[1], f[3], {}};
    std::istringstream nums(f[2]);
    nums >> c.want.orgX >> c.want.orgY >> c.want.sizeX >> c.want.sizeY >> c.want.depth;
    EXPECT_TRUE(nums && nums.eof()) << line;
    out.push_back(c);
  }
  return out;
}

// The cases the page's replay is held to as well.
TEST(ZoomSetting, ReplaysTheNavigationTable) {
  const std::vector<Case> cases = navigation_cases();
  EXPECT_GE(cases.size(), 20u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " / " + c.steps + ": " + c.what);
    const View v = replay(c.base, c.steps);
    EXPECT_EQ(v.orgX, c.want.orgX);
    EXPECT_EQ(v.orgY, c.want.orgY);
    EXPECT_EQ(v.sizeX, c.want.sizeX);
    EXPECT_EQ(v.sizeY, c.want.sizeY);
    EXPECT_EQ(v.depth, c.want.depth);
    std::vector<double> slot;
    std::istringstream slots(c.base);
    for (std::string t; std::getline(slots, t, '&');) slot.push_back(std::stod(t));
    ASSERT_EQ(slot.size(), 6u);
    EXPECT_EQ(v.scaleX, v.sizeX / slot[4]);
    EXPECT_EQ(v.scaleY, v.sizeY / slot[5]);
  }
}

// Codes the page never sends: a letter reads as a code outside 0 to 6.
TEST(ZoomSetting, IgnoresCodesOutsideTheSteps) {
  const View v = replay("150&80&600&640&600&640", "017a&1-1&2-2&3-3&4-4");
  EXPECT_EQ(v.orgX, 0);
  EXPECT_EQ(v.sizeX, 600);
  EXPECT_EQ(v.depth, 0);
}

// A drag from a corner at the negative integer limit saturates instead of
// overflowing (the table holds the zoom-outs and pans at the positive one;
// the page sends no negative slots).
TEST(ZoomSetting, SaturatesAtTheIntegerLimits) {
  const View far = replay("-2147483498&80&600&640&1&1", "3&0-0-2147483647-0");
  EXPECT_EQ(far.orgX, 1 - 600);
}

}  // namespace
