/*
 * Writes small binary line files, lets map_disp draw them onto a canvas and checks which pixels
 * have the line colour. LineFile assembles the bytes and can also produce counts that disagree
 * with the points that follow, while view() supplies a projection simple enough to work out pixels
 * by hand. Parameterised tests cover how zoom depth, width and line kind decide the copies of a
 * segment, and how the composition flag decides the margin. The remaining tests cover float
 * rounding, damaged files and a zero scale.
 */
#include "overlay/map_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "overlay/canvas.h"

namespace {

using overlay_test::Canvas;
using overlay_test::kBackgroundRgb;
using overlay_test::kLineRgb;
using overlay_test::temp_path;

// Line file bytes, little-endian.
struct LineFile {
  std::string bytes;

  // Shifts the bytes out lowest first, so the file has the same layout on any host: 2 becomes 02
  // 00 00 00. The unsigned copy keeps the shifts of negative values well defined.
  void i32(int32_t v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<char>((u >> s) & 0xFF));
  }
  void f32(float v) {
    int32_t i;
    std::memcpy(&i, &v, 4);
    i32(i);
  }
  LineFile& record(int32_t code, const std::vector<std::pair<float, float>>& pts) {
    return header(static_cast<int32_t>(pts.size()), code).points(pts);
  }
  // Eight bytes, the count before the code. Separate from points() so that a test can announce
  // more or fewer points than it writes; record() keeps the two in step.
  LineFile& header(int32_t num, int32_t code) {
    i32(num);
    i32(code);
    return *this;
  }
  LineFile& points(const std::vector<std::pair<float, float>>& pts) {
    for (auto [x, y] : pts) f32(x), f32(y);
    return *this;
  }
  std::string write(const std::string& leaf = "lines.bln") const {
    // Within one test the same leaf gives the same path, so a file has to be drawn before the next
    // one is written.
    const std::string path = temp_path(leaf);
    fixture::write_file(path, bytes);
    return path;
  }
};

// The unzoomed view of a map area, with no margin (comp_flg 'M'):
// file point (x, y) lands on pixel (2x, 600 - 2y).
PARAM_INFO view(int32_t disp_x, int32_t zoom, char comp_flg = 'M') {
  // The vertical axis is turned over: file y 250 lands on row 100 and file y 200 on row 200. Since
  // the size equals the display size, disp_x changes which copies are drawn but not where a point
  // lands.
  PARAM_INFO v;
  v.nDispX = disp_x;
  v.nDispY = 300;
  v.nSizeX = disp_x;
  v.nSizeY = 300;
  v.nXscalef = 1.0;
  v.nYscalef = 1.0;
  v.nzoomdepth = zoom;
  v.comp_flg = comp_flg;
  return v;
}

bool is_line(const Canvas& c, int x, int y) { return c.at(x, y) == kLineRgb; }

struct KindCase {
  int32_t zoom;
  int32_t disp_x;
  int32_t code;
  bool drawn, right, down;
};

class MapLineKinds : public testing::TestWithParam<KindCase> {};

// A horizontal segment, pixels (20..100, 200), and a vertical one,
// pixels (40, 100..200), of the same kind.
TEST_P(MapLineKinds, SegmentCopiesFollowZoomAndWidth) {
  const KindCase k = GetParam();
  LineFile f;
  f.record(k.code, {{10, 200}, {50, 200}}).record(k.code, {{20, 250}, {20, 200}});
  const std::string path = f.write();
  Canvas c(k.disp_x, 300);
  map_disp(view(k.disp_x, k.zoom), path.c_str(), c.im.get(), c.color);

  // Horizontal: in place, one pixel further right, one row below.
  EXPECT_EQ(is_line(c, 20, 200), k.drawn);
  EXPECT_EQ(is_line(c, 100, 200), k.drawn);
  // The copy to the right adds one column at the end of the horizontal line, and the copy below
  // fills row 201. Pixels 19 and 102 and rows 199 and 202 must stay clear in every case, so a line
  // is never more than two pixels thick.
  EXPECT_EQ(is_line(c, 101, 200), k.right);
  EXPECT_EQ(is_line(c, 20, 201), k.down);
  EXPECT_EQ(is_line(c, 21, 201), k.down);
  EXPECT_FALSE(is_line(c, 19, 200));
  EXPECT_FALSE(is_line(c, 102, 200));
  EXPECT_FALSE(is_line(c, 60, 199));
  EXPECT_FALSE(is_line(c, 60, 202));
  // Vertical: in place, one column right, one pixel further down.
  EXPECT_EQ(is_line(c, 40, 100), k.drawn);
  // Probes row 199 because row 200 at column 40 also belongs to the horizontal segment and would
  // be lit without the vertical one.
  EXPECT_EQ(is_line(c, 40, 199), k.drawn);
  EXPECT_EQ(is_line(c, 41, 100), k.right);
  EXPECT_EQ(is_line(c, 41, 150), k.right);
  EXPECT_EQ(is_line(c, 40, 201), k.down);
  EXPECT_FALSE(is_line(c, 40, 99));
  EXPECT_FALSE(is_line(c, 39, 150));
  EXPECT_FALSE(is_line(c, 42, 150));
}

// The cases stand on both sides of each limit. Depth -1 draws nothing and depth 0 does. At depth
// 2, width 400 stays thin while 401 adds the copy to the right. At depth 3, width 401 adds the
// copy below as well, and 400 is still thin. Kind 3 goes from hidden to drawn between depths 2 and
// 3.
INSTANTIATE_TEST_SUITE_P(
    ZoomWidthKind, MapLineKinds,
    testing::Values(
        // Ordinary kinds.
        KindCase{-1, 401, 0, false, false, false}, KindCase{0, 401, 1, true, false, false},
        KindCase{1, 401, 2, true, false, false}, KindCase{2, 400, 5, true, false, false},
        KindCase{2, 401, 6, true, true, false}, KindCase{3, 400, 7, true, false, false},
        KindCase{3, 401, 8, true, true, true}, KindCase{7, 401, 0, true, true, true},
        // Kind 3 from depth 3, never thickened.
        KindCase{0, 401, 3, false, false, false}, KindCase{2, 401, 3, false, false, false},
        KindCase{3, 401, 3, true, false, false}, KindCase{3, 400, 3, true, false, false},
        // Kinds never drawn.
        KindCase{3, 401, 4, false, false, false}, KindCase{3, 401, 9, false, false, false},
        KindCase{3, 401, -1, false, false, false}),
    [](const testing::TestParamInfo<KindCase>& p) {
      // Test names may hold letters, digits and underscores, so a minus sign is spelled out.
      // Depth, width and kind together keep the names distinct, as gtest requires.
      const KindCase& k = p.param;
      return "depth" + std::string(k.zoom < 0 ? "Minus" : "") + std::to_string(k.zoom < 0 ? -k.zoom : k.zoom) +
             "_width" + std::to_string(k.disp_x) + "_kind" + std::string(k.code < 0 ? "Minus" : "") +
             std::to_string(k.code < 0 ? -k.code : k.code);
    });

struct MarginCase {
  char comp_flg;
  int x, y;  // pixel of file point (100, 50) under view corner (100, 400)
};

class MapLineMargin : public testing::TestWithParam<MarginCase> {};

TEST_P(MapLineMargin, CompositionFlagChoosesMargin) {
  const MarginCase m = GetParam();
  // The point is given twice because a record with a single point draws nothing; two equal points
  // light one pixel.
  const std::string path = LineFile().record(0, {{100, 50}, {100, 50}}).write();
  PARAM_INFO v = view(300, 0, m.comp_flg);
  // The corner is subtracted from the view point: (200, 500) - (100, 400) gives (100, 100), and
  // with the margin of 150 and 80 (350, 580) gives (250, 180).
  v.nOrgX = 100;
  v.nOrgY = 400;
  Canvas c(300, 300);
  map_disp(v, path.c_str(), c.im.get(), c.color);
  EXPECT_TRUE(is_line(c, m.x, m.y));
  // Counts over the whole canvas, strip included, so a second pixel anywhere fails the test.
  int lit = 0;
  for (int y = 0; y <= 300; ++y)
    for (int x = 0; x < 346; ++x) lit += is_line(c, x, y);
  EXPECT_EQ(lit, 1);
}

// Without margin the point is the view point (200, 500); with it (350, 580).
// Land-only and sea-only pictures keep the margin.
INSTANTIATE_TEST_SUITE_P(Flags, MapLineMargin,
                         testing::Values(MarginCase{'O', 100, 100}, MarginCase{'L', 250, 180},
                                         MarginCase{'R', 100, 100}, MarginCase{'S', 250, 180},
                                         MarginCase{'M', 100, 100}, MarginCase{'W', 100, 100},
                                         MarginCase{'N', 250, 180}, MarginCase{'T', 250, 180},
                                         MarginCase{'m', 250, 180}, MarginCase{'\0', 250, 180}),
                         [](const testing::TestParamInfo<MarginCase>& p) {
                           // Uses the character code, because the NUL flag could not appear in a
                           // name.
                           return "flag" + std::to_string(static_cast<int>(p.param.comp_flg));
                         });

TEST(MapLinePixel, ColumnDifferenceIsSinglePrecision) {
  // 2x = 16777218 and the corner 16777217 becomes 16777216 as a float, so
  // the difference is 2, where double arithmetic would give 1.
  const std::string path = LineFile().record(0, {{8388609.0f, 200}, {8388609.0f, 200}}).write();
  PARAM_INFO v = view(300, 0);
  v.nOrgX = 16777217;
  Canvas c(300, 300);
  map_disp(v, path.c_str(), c.im.get(), c.color);
  EXPECT_TRUE(is_line(c, 2, 200));
  EXPECT_FALSE(is_line(c, 1, 200));
}

TEST(MapLinePixel, ScaleAndHalfPixelRounding) {
  // Scale 0.5, corner y 50: file x 10.1 is view x 20.2, pixel 40.4 + 0.5 -> 40;
  // file y 199.9 is view y 200.2, pixel (200.2 - 50) / 0.5 + 0.5 -> 300.
  const std::string path = LineFile().record(0, {{10.1f, 199.9f}, {10.1f, 199.9f}}).write();
  PARAM_INFO v = view(300, 0);
  v.nXscalef = 0.5;
  v.nYscalef = 0.5;
  v.nOrgY = 50;
  Canvas c(300, 300);
  map_disp(v, path.c_str(), c.im.get(), c.color);
  // The sums are 40.9 and 300.9 and are cut, not rounded again: 41 and 301 would be wrong, and row
  // 301 is outside the canvas.
  EXPECT_TRUE(is_line(c, 40, 300));
}

TEST(MapLineFile, OnePointRecordIsSkippedWhole) {
  // The second record starts 16 bytes in, right after the lone point.
  LineFile f;
  f.record(0, {{5, 5}}).record(0, {{10, 200}, {50, 200}});
  // Confirms the layout the test relies on: 8 header bytes and 8 per point, so 16 for the first
  // record and 24 for the second. A reader that skipped the wrong amount would take coordinates
  // for a header.
  ASSERT_EQ(f.bytes.size(), 16u + 24u);
  const std::string path = f.write();
  Canvas c(300, 300);
  map_disp(view(300, 0), path.c_str(), c.im.get(), c.color);
  EXPECT_TRUE(is_line(c, 60, 200));
}

TEST(MapLineFile, MissingFileDrawsNothing) {
  Canvas c(300, 300);
  EXPECT_EQ(map_disp(view(300, 3), temp_path("absent.bln").c_str(), c.im.get(), c.color), 0);
  for (int y = 0; y <= 300; y += 7)
    for (int x = 0; x < 346; x += 3) ASSERT_EQ(c.at(x, y), kBackgroundRgb);
}

struct MalformedCase {
  const char* name;
  LineFile file;
  bool first_drawn;   // segment (20..100, 200)
  bool second_drawn;  // segment (40, 100..200)
};

MalformedCase malformed(const char* name, LineFile f, bool first, bool second) {
  return {name, std::move(f), first, second};
}

std::vector<MalformedCase> malformed_cases() {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, float>> first = {{10, 200}, {50, 200}};
  const std::vector<std::pair<float, float>> second = {{20, 250}, {20, 200}};
  std::vector<MalformedCase> cases;
  {
    LineFile f;
    // A complete record follows the bad header here and in the next case, so drawing it would show
    // that reading went on.
    f.record(0, first).header(0, 0).record(0, second);
    cases.push_back(malformed("zero count ends the file", f, true, false));
  }
  {
    LineFile f;
    f.record(0, first).header(-5, 0).record(0, second);
    cases.push_back(malformed("negative count ends the file", f, true, false));
  }
  {
    LineFile f;
    // The count promises far more points than exist. The two that are there must still be joined
    // before the end of the file stops the reading.
    f.record(0, first).header(2147483647, 0).points(second);
    cases.push_back(malformed("huge count reads what is there", f, true, true));
  }
  {
    LineFile f;
    f.record(0, first).header(3, 0).points(second);
    // Four of the eight bytes of the third point. The incomplete point is dropped, and the segment
    // between the first two remains.
    f.bytes.resize(f.bytes.size() + 4, '\0');
    cases.push_back(malformed("record cut inside a point", f, true, true));
  }
  {
    LineFile f;
    f.record(0, first);
    // A count without its code, half a header.
    f.i32(2);
    cases.push_back(malformed("header cut short", f, true, false));
  }
  {
    LineFile f;
    f.header(1, 0);
    cases.push_back(malformed("no first point", f, false, false));
  }
  {
    LineFile f;
    // The first record runs along row 200 across the entire canvas, yet pixel (60, 200) must stay
    // clear: a segment with ends this far out is dropped, not clipped. The other two have a NaN
    // column and an infinite row. None of them may stop the reading, so the ordinary record behind
    // them is drawn.
    f.record(0, {{1e30f, 200}, {-1e30f, 200}}).record(0, {{kNaN, 200}, {20, 200}}).record(0, {{20, kInf}, {20, 200}});
    f.record(0, second);
    cases.push_back(malformed("far and non-finite points", f, false, true));
  }
  return cases;
}

TEST(MapLineFile, MalformedFilesKeepWhatWasRead) {
  for (const MalformedCase& m : malformed_cases()) {
    SCOPED_TRACE(m.name);
    const std::string path = m.file.write();
    Canvas c(300, 300);
    EXPECT_EQ(map_disp(view(300, 0), path.c_str(), c.im.get(), c.color), 0);
    // Each probe lies on one segment alone; the two meet at (40, 200), which would prove neither.
    EXPECT_EQ(is_line(c, 60, 200), m.first_drawn);
    EXPECT_EQ(is_line(c, 40, 150), m.second_drawn);
  }
}


TEST(MapLinePixel, ZeroScaleDrawsNothing) {
  // A box zoom to zero width leaves a scale of 0: every pixel is infinite
  // or not a number.
  const std::string path = LineFile().record(0, {{0, 200}, {50, 200}}).record(0, {{0, 250}, {0, 200}}).write();
  PARAM_INFO v = view(300, 0);
  // File x 0 gives 0 / 0, not a number, and file x 50 gives 100 / 0, infinite. The second record
  // has valid rows but undefined columns at both ends, so good rows alone must not be enough to
  // draw.
  v.nXscalef = 0.0;
  Canvas c(300, 300);
  map_disp(v, path.c_str(), c.im.get(), c.color);
  for (int y = 0; y <= 300; ++y)
    for (int x = 0; x < 346; ++x) ASSERT_EQ(c.at(x, y), kBackgroundRgb) << x << "," << y;
}

}  // namespace
