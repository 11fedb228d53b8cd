#include "request/zoom_setting.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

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

TEST(ZoomSetting, ReplaysSteps) {
  const std::string base = "150&80&600&640&600&640";
  struct Case {
    std::string base, steps;
    View want;
  } cases[] = {
      {base, "", {0, 0, 600, 640, 0, 1.0, 1.0}},
      {base, "2&300-320", {150, 160, 300, 320, 1, 0.5, 0.5}},
      {base, "26&300-320&10040-9980", {130, 170, 300, 320, 1, 0.5, 0.5}},
      {base, "2&590-10", {300, 0, 300, 320, 1, 0.5, 0.5}},
      {base, "5&300-320", {0, 0, 1200, 1280, -1, 2.0, 2.0}},
      {base, "53&300-320&0-0-10-10", {-600, -640, 1200, 1280, -1, 2.0, 2.0}},
      {base, "24&300-320&110-220-10-20", {155, 170, 50, 100, 1, 50.0 / 600, 100.0 / 640}},
      {base, "4&10-20-10-220", {10, 20, 0, 200, 0, 0.0, 200.0 / 640}},
      {"150&80&20&20&600&640", "222&300-320&300-320&300-320", {8, 8, 5, 5, 3, 5.0 / 600, 5.0 / 640}},
      {"150&80&9&640&600&640", "2&300-320", {0, 0, 9, 640, 1, 9.0 / 600, 1.0}},
      {base, "017a&1-1&2-2&3-3&4-4", {0, 0, 600, 640, 0, 1.0, 1.0}},
      {base, "3&5-5", {0, 0, 600, 640, 0, 1.0, 1.0}},
      {base, "23&300-320&5-5", {153, 163, 300, 320, 1, 0.5, 0.5}},
      {base, "2", {0, 0, 300, 320, 1, 0.5, 0.5}},  // missing argument slot reads as 0-0
  };
  for (const auto& c : cases) {
    const View v = replay(c.base, c.steps);
    SCOPED_TRACE(c.base + " / " + c.steps);
    EXPECT_EQ(v.orgX, c.want.orgX);
    EXPECT_EQ(v.orgY, c.want.orgY);
    EXPECT_EQ(v.sizeX, c.want.sizeX);
    EXPECT_EQ(v.sizeY, c.want.sizeY);
    EXPECT_EQ(v.depth, c.want.depth);
    EXPECT_EQ(v.scaleX, c.want.scaleX);
    EXPECT_EQ(v.scaleY, c.want.scaleY);
  }
}

// Huge windows and repeated zoom-outs and pans saturate instead of overflowing.
TEST(ZoomSetting, SaturatesAtTheIntegerLimits) {
  const View out = replay("150&80&2000000000&2000000000&600&640", "55555&1-1&1-1&1-1&1-1&1-1");
  EXPECT_EQ(out.sizeX, INT_MAX);
  EXPECT_EQ(out.sizeY, INT_MAX);
  EXPECT_EQ(out.orgX, 0);
  const View pan = replay("2147483647&2147483647&600&640&600&640", "66&19999-19999&19999-19999");
  EXPECT_EQ(pan.orgX, 0);
  const View far = replay("-2147483498&80&600&640&1&1", "3&0-0-2147483647-0");
  EXPECT_EQ(far.orgX, 1 - 600);
}

}  // namespace
