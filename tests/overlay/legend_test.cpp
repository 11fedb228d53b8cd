/*
 * Draws both legend layouts onto test canvases and reads pixels back to locate boxes, outlines,
 * labels and background. A drawing test builds a Canvas with a chosen number of levels, passes its
 * image, colour indices and table info to level_disp_right2 or level_disp_right_popup, and
 * compares the strip with rows worked out by hand. levels_down turns a pixel column into level
 * numbers, and expected_levels turns boundary rows into the same form, so the two lists compare
 * directly. Label texts and font sizes are tested without a picture.
 */
#include "overlay/legend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/canvas.h"

namespace {

using overlay_test::Canvas;
using overlay_test::kBackgroundRgb;
using overlay_test::kFrameRgb;
using overlay_test::kLineRgb;
using overlay_test::level_rgb;

PARAM_INFO picture(int32_t disp_x, int32_t disp_y, char tmode = 'D', char size_flg = 'N') {
  PARAM_INFO v;
  v.nDispX = disp_x;
  v.nDispY = disp_y;
  // The strip takes the 45 columns right of column disp_x, which matches the canvas width of
  // disp_x + 46.
  v.title_width = 45;
  v.tmode = tmode;
  v.size_flg = size_flg;
  return v;
}

// Rows 1 to last of column x, as the level shown there (-1 for anything
// that is not a level colour).
std::vector<int> levels_down(const Canvas& c, int x, int first, int last) {
  std::vector<int> out;
  for (int y = first; y <= last; ++y) {
    int level = -1;
    for (int k = 0; k < 32; ++k)
      if (c.at(x, y) == level_rgb(k)) level = k;
    out.push_back(level);
  }
  return out;
}

// Levels top down, with box boundaries at the given rows: each box from its
// upper boundary row to the next, the lower box over the shared row.
std::vector<int> expected_levels(const std::vector<int>& bounds, int first, int last) {
  std::vector<int> out;
  // jc boxes need jc + 1 boundaries. The inner loop does not stop at the first match, so the
  // later, lower box wins a shared row: with bounds {0, 67, 135}, row 67 fits level 1 and then
  // level 0, and ends as 0.
  const int jc = static_cast<int>(bounds.size()) - 1;
  for (int y = first; y <= last; ++y) {
    int level = -1;
    for (int i = 0; i < jc; ++i)
      if (y >= bounds[i] && y <= bounds[i + 1]) level = jc - 1 - i;
    out.push_back(level);
  }
  return out;
}

TEST(StandardLegend, BoxRowsOfNineLevels) {
  Canvas c(300, 600, 9);
  level_disp_right2(picture(300, 600), c.im.get(), c.color, c.info);
  // Pitch 642 / 9.5 = 67.58; the last boundary, 608, lies below the picture.
  const std::vector<int> bounds = {0, 67, 135, 202, 270, 337, 405, 473, 540, 608};
  // Column 305 runs between the outline sides at 300 and 310. Row 0 is left out because the
  // outline covers it, and the lowest box is cut off at row 600.
  EXPECT_EQ(levels_down(c, 305, 1, 600), expected_levels(bounds, 1, 600));
  // Outline: top row and both sides; its bottom is outside the picture.
  for (int x = 300; x <= 310; ++x) EXPECT_EQ(c.at(x, 0), kLineRgb) << x;
  for (int y = 0; y <= 600; y += 50) {
    EXPECT_EQ(c.at(300, y), kLineRgb) << y;
    EXPECT_EQ(c.at(310, y), kLineRgb) << y;
    EXPECT_EQ(c.at(311, y), kBackgroundRgb) << y;
  }
}

TEST(StandardLegend, MoreLevelsThanThresholdsShowNine) {
  Canvas nine(300, 600, 9), twelve(300, 600, 12);
  level_disp_right2(picture(300, 600), nine.im.get(), nine.color, nine.info);
  level_disp_right2(picture(300, 600), twelve.im.get(), twelve.color, twelve.info);
  // The range spans the strip from the left outline to the last column, so boxes, outline and
  // labels must all be the same.
  for (int y = 0; y <= 600; ++y)
    for (int x = 300; x <= 345; ++x) ASSERT_EQ(nine.at(x, y), twelve.at(x, y)) << x << "," << y;
}

TEST(StandardLegend, OneLevelIsOneBoxWithoutLabels) {
  Canvas c(300, 600, 1);
  level_disp_right2(picture(300, 600), c.im.get(), c.color, c.info);
  // Pitch 642 / 1.5 = 428.
  EXPECT_EQ(levels_down(c, 305, 1, 427), expected_levels({0, 428}, 1, 427));
  // Here the boundary lies inside the picture, so the bottom of the outline can be seen, with bare
  // background right below it.
  EXPECT_EQ(c.at(305, 428), kLineRgb);
  EXPECT_EQ(c.at(305, 429), kBackgroundRgb);
  for (int y = 0; y <= 600; ++y)
    for (int x = 311; x <= 345; ++x) ASSERT_EQ(c.at(x, y), kBackgroundRgb) << x << "," << y;
}

TEST(StandardLegend, LabelsSitOnTheBoundaries) {
  Canvas c(300, 600, 9);
  level_disp_right2(picture(300, 600), c.im.get(), c.color, c.info);
  // Label i: top row trunc(trunc(i dy) + dy - 6), 13 rows of the small font.
  const int tops[] = {61, 128, 196, 263, 331, 398, 466, 534};
  // Maps each picture row to the label that may have ink there, -1 for none. With dy = 67.58,
  // label 1 starts at 67 + 67.58 - 6 = 128.58, cut to 128, and covers rows 128 to 140.
  std::vector<int> band(601, -1);
  for (int i = 0; i < 8; ++i)
    for (int y = tops[i]; y < tops[i] + 13; ++y) band[y] = i;
  int seen[8] = {};
  for (int y = 0; y <= 600; ++y)
    for (int x = 311; x <= 345; ++x) {
      if (c.at(x, y) != kFrameRgb) continue;
      // Has to be an ASSERT: it leaves the test before band[y] = -1 could be used as an index into
      // seen.
      ASSERT_GE(band[y], 0) << "text outside a label band at " << x << "," << y;
      EXPECT_GE(x, 315);
      EXPECT_LT(x, 315 + 3 * 6);
      ++seen[band[y]];
    }
  for (int i = 0; i < 8; ++i) EXPECT_GT(seen[i], 0) << i;
}

TEST(StandardLegend, CoversTheStripAndFrameColumn) {
  Canvas c(300, 200, 9);
  // A map line running into the strip before the legend is drawn. It must survive at column 299
  // and vanish from 311 on. Columns 300 and 310 are not probed, because the outline there has the
  // same colour.
  gdImageLine(c.im.get(), 290, 100, 345, 100, c.color[palette::kMapLine]);
  level_disp_right2(picture(300, 200), c.im.get(), c.color, c.info);
  EXPECT_EQ(c.at(299, 100), kLineRgb);
  for (int x = 311; x <= 345; ++x) EXPECT_NE(c.at(x, 100), kLineRgb) << x;
}

TEST(StandardLegend, LabelValuesTopDown) {
  struct Case {
    char tmode;
    std::vector<std::string> labels;
  } cases[] = {
      {'D', {" 20", " 15", " 10", "  6", "  4", "  3", "  2", "  1"}},
      {'R', {" 20", " 15", " 10", "  6", "  4", "  3", "  2", "  1"}},
      {'m', {" 20", " 15", " 10", "  6", "  4", "  3", "  2", "  1"}},
      {'M', {" 40", " 20", " 10", "  6", "  4", "  3", "  2", "  1"}},
      {'Y', {" 40", " 20", " 10", "  6", "  4", "  3", "  2", "  1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tmode);
    std::vector<std::string> got;
    // Nine levels have eight labels, counted from 0 at the top. Label i shows threshold levels - 2
    // - i, so label 0 shows the eighth threshold for nine levels and the fourth for five.
    for (int i = 0; i <= 9 - 2; ++i) got.push_back(right2_label(k.tmode, 9, i));
    EXPECT_EQ(got, k.labels);
  }
  // Five levels: thresholds 4 down to 1.
  EXPECT_EQ(right2_label('D', 5, 0), "  4");
  EXPECT_EQ(right2_label('D', 5, 3), "  1");
}

// Three columns are a minimum width, not a limit: shorter numbers are padded on the left, and
// longer ones grow, up to the 39 digits of 3.0e38. Decimals are rounded, 2.6 to 3.
TEST(LegendLabel, ThreeColumnsNoDecimals) {
  EXPECT_EQ(level_label(1.0f), "  1");
  EXPECT_EQ(level_label(45.0f), " 45");
  EXPECT_EQ(level_label(135.0f), "135");
  EXPECT_EQ(level_label(1000.0f), "1000");
  EXPECT_EQ(level_label(2.6f), "  3");
  EXPECT_EQ(level_label(-1.0f), " -1");
  EXPECT_EQ(level_label(3.0e38f).size(), 39u);
}

TEST(PopupLegend, FontSizeFollowsTheWidth) {
  // The widths sit on both sides of the steps: 300 and 301, 499 and 500.
  const std::pair<int32_t, double> cases[] = {{1, 6.0},   {300, 6.0}, {301, 7.0},
                                              {499, 7.0}, {500, 8.0}, {1441, 8.0}};
  for (auto [width, size] : cases) EXPECT_EQ(popup_font_size(width), size) << width;
}

TEST(PopupLegend, ValuesScaledByPeriodKind) {
  // Label i names level 3 - 1 - i, so label 1 reads 15 and label 2 reads 1. 'M' doubles the value
  // and 'Y' triples it (15 gives 30 and 45), while lower-case 'y' leaves it alone. The 99 of the
  // top level would reveal an index that is off by one.
  COLOR_DATA data[3] = {};
  data[0].dbz = 1.0f;
  data[1].dbz = 15.0f;
  data[2].dbz = 99.0f;
  COLOR_INFO info;
  info.cnt = 3;
  info.legend_cnt = 3;
  info.data = data;
  // Label 1 names level 1, label 2 level 0.
  const struct {
    char tmode;
    const char* first;
    const char* second;
  } cases[] = {{'D', " 15", "  1"}, {'R', " 15", "  1"}, {'M', " 30", "  2"},
               {'Y', " 45", "  3"}, {'y', " 15", "  1"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tmode);
    EXPECT_EQ(popup_label(info, k.tmode, 3, 1), k.first);
    EXPECT_EQ(popup_label(info, k.tmode, 3, 2), k.second);
  }
}

TEST(PopupLegend, FrameThenStripThenBoxes) {
  Canvas c(300, 600, 9);
  // Something drawn at the edge and into the strip before the legend.
  gdImageLine(c.im.get(), 0, 300, 345, 300, c.color[palette::kMapLine]);
  level_disp_right_popup(picture(300, 600, 'D', 'P'), c.im.get(), c.color, c.info);
  // The frame stays visible right of the map area, the strip starts beside it.
  for (int y : {0, 100, 300, 600}) {
    EXPECT_EQ(c.at(0, y), kFrameRgb) << y;
    EXPECT_EQ(c.at(300, y), kFrameRgb) << y;
    EXPECT_EQ(c.at(301, y), kBackgroundRgb) << y;
    EXPECT_EQ(c.at(345, y), kBackgroundRgb) << y;
  }
  for (int x = 0; x <= 300; x += 30) {
    EXPECT_EQ(c.at(x, 0), kFrameRgb) << x;
    EXPECT_EQ(c.at(x, 600), kFrameRgb) << x;
  }
  EXPECT_EQ(c.at(150, 300), kLineRgb);

  // Pitch 580 / 9.5 = 61.05, from row 20.
  const std::vector<int> bounds = {20, 81, 142, 203, 264, 325, 386, 447, 508, 569};
  EXPECT_EQ(levels_down(c, 306, 21, 568), expected_levels(bounds, 21, 568));
  for (int x = 303; x <= 310; ++x) {
    EXPECT_EQ(c.at(x, 20), kLineRgb) << x;
    EXPECT_EQ(c.at(x, 569), kLineRgb) << x;
    EXPECT_EQ(c.at(x, 570), kBackgroundRgb) << x;
  }
  EXPECT_EQ(c.at(302, 300), kBackgroundRgb);
  EXPECT_EQ(c.at(303, 300), kLineRgb);
  EXPECT_EQ(c.at(310, 300), kLineRgb);
  EXPECT_EQ(c.at(311, 300), kBackgroundRgb);
}

TEST(PopupLegend, NoLevelsDrawsFrameAndStrip) {
  Canvas c(100, 100, 0);
  level_disp_right_popup(picture(100, 100, 'D', 'P'), c.im.get(), c.color, c.info);
  // For this width the right side of a box outline would run down column 110, so background there
  // shows that no box was drawn.
  EXPECT_EQ(c.at(100, 50), kFrameRgb);
  EXPECT_EQ(c.at(110, 50), kBackgroundRgb);
}

}  // namespace
