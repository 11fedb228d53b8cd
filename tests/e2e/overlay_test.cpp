// Whole pictures with map lines, station labels and both legends over the
// test data tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/fixture.h"
#include "util/paths.h"

namespace {

constexpr int kBackground = fixture::kBackgroundRgb, kFrame = fixture::kFrameRgb, kLine = fixture::kLineRgb,
              kMark = fixture::kMarkRgb;
using fixture::level_rgb;

// Base window 600 x 640 without line margin, zoomed in once about the centre:
// corner (150, 160), 0.5 view units per pixel, zoom depth 1.
const std::string kWindow = "&600&640&600&640&2&300-320";
const std::string kStandard = "O&M&D&201207150000&0&N&150&80" + kWindow;
const std::string kPopup = "O&M&D&201207150000&0&P&150&80" + kWindow;

std::string line_file(const std::vector<std::pair<int32_t, std::vector<std::pair<float, float>>>>& recs) {
  std::string out;
  auto put = [&out](const void* p) { out.append(static_cast<const char*>(p), 4); };
  for (const auto& [code, pts] : recs) {
    const int32_t num = static_cast<int32_t>(pts.size());
    put(&num);
    put(&code);
    for (const auto& [x, y] : pts) put(&x), put(&y);
  }
  return out;
}

std::string station_file(int level) { return std::string(paths::kStationPrefix) + std::to_string(level) + ".txt"; }

class OverlayPicture : public testing::Test {
 protected:
  void SetUp() override {
    fixture::install_color_table();
    fixture::install_fonts();
    // File point (x, y) is view point (2x, 600 - 2y): a horizontal line on
    // pixel row 480 from column 100 running off the right edge, a vertical
    // one on column 200 from row 100 to 300.
    fixture::write_file(paths::kMapLines, line_file({{0, {{100, 100}, {400, 100}}},
                                                     {1, {{125, 195}, {125, 145}}}}));
    // 126 E 38 N is view point (200, 200): pixel (100, 80).
    for (int level = 1; level <= 5; ++level)
      fixture::write_file(station_file(level), "1\n\xEC\x84\x9C\xEC\x9A\xB8 38.0 126.0\n");
  }
  void TearDown() override {
    if (HasFailure())
      for (const auto& [leaf, png] : kept_) fixture::write_file(testing::TempDir() + leaf, png);
    fixture::remove_fonts();
    fixture::remove_tree(paths::kMapLines);
    for (int level = 1; level <= 5; ++level) fixture::remove_tree(station_file(level));
  }

  static GdImage picture(const std::string& query, fixture::CgiResult* r) {
    *r = fixture::run_cgi(query.c_str());
    return fixture::decode_png(fixture::split_response(r->out, nullptr));
  }
  // Pictures to look at when the test fails, saved then under the test
  // temporary folder.
  void keep(const std::string& png, const char* leaf) { kept_.emplace_back(leaf, png); }
  std::vector<std::pair<std::string, std::string>> kept_;
  static int non_background(gdImagePtr im, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += fixture::rgb_at(im, x, y) != kBackground;
    return n;
  }
};

// Map lines, station mark and name, frame over the lines at the edge.
void expect_map_layers(gdImagePtr im) {
  for (int x : {100, 300, 599}) EXPECT_EQ(fixture::rgb_at(im, x, 480), kLine) << x;
  EXPECT_EQ(fixture::rgb_at(im, 99, 480), kBackground);
  EXPECT_EQ(fixture::rgb_at(im, 300, 479), kBackground);
  for (int y : {100, 200, 300}) EXPECT_EQ(fixture::rgb_at(im, 200, y), kLine) << y;
  EXPECT_EQ(fixture::rgb_at(im, 201, 200), kBackground);
  for (int y = 79; y <= 81; ++y)
    for (int x = 99; x <= 101; ++x) EXPECT_EQ(fixture::rgb_at(im, x, y), kMark) << x << "," << y;
  EXPECT_EQ(fixture::rgb_at(im, 98, 80), kBackground);
  EXPECT_EQ(fixture::rgb_at(im, 102, 82), kBackground);
  // The name runs right of the mark, above its base line.
  EXPECT_GT([&] {
    int n = 0;
    for (int y = 66; y <= 82; ++y)
      for (int x = 102; x <= 130; ++x) n += fixture::rgb_at(im, x, y) != kBackground;
    return n;
  }(), 10);
  // The frame lies over the line at the right edge.
  EXPECT_EQ(fixture::rgb_at(im, 600, 480), kFrame);
}

TEST_F(OverlayPicture, StandardPictureHasEveryLayer) {
  fixture::CgiResult r;
  GdImage im = picture(kStandard, &r);
  ASSERT_TRUE(im) << r.err;
  keep(fixture::split_response(r.out, nullptr), "lgt_overlay_standard.png");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("font"), std::string::npos) << r.err;
  expect_map_layers(im.get());
  for (int y : {0, 320, 640}) EXPECT_EQ(fixture::rgb_at(im.get(), 600, y), kFrame) << y;
  // Legend boxes top down, the line covered by the strip background.
  EXPECT_EQ(fixture::rgb_at(im.get(), 605, 30), level_rgb(8));
  EXPECT_EQ(fixture::rgb_at(im.get(), 605, 620), level_rgb(0));
  EXPECT_EQ(fixture::rgb_at(im.get(), 640, 480), kBackground);
  EXPECT_GT(non_background(im.get(), 615, 0, 645, 640), 50);  // labels
}

TEST_F(OverlayPicture, PopupPictureHasEveryLayer) {
  fixture::CgiResult r;
  GdImage im = picture(kPopup, &r);
  ASSERT_TRUE(im) << r.err;
  keep(fixture::split_response(r.out, nullptr), "lgt_overlay_popup.png");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("font"), std::string::npos) << r.err;
  expect_map_layers(im.get());
  for (int y : {0, 320, 640}) {
    EXPECT_EQ(fixture::rgb_at(im.get(), 600, y), kFrame) << y;
    EXPECT_EQ(fixture::rgb_at(im.get(), 601, y), kBackground) << y;
  }
  EXPECT_EQ(fixture::rgb_at(im.get(), 606, 30), level_rgb(8));
  EXPECT_EQ(fixture::rgb_at(im.get(), 606, 600), level_rgb(0));
  EXPECT_GT(non_background(im.get(), 601, 0, 645, 15), 10);   // unit
  EXPECT_GT(non_background(im.get(), 615, 20, 645, 640), 50);  // labels
}

TEST_F(OverlayPicture, MissingStationFileStillSendsThePicture) {
  fixture::remove_tree(station_file(1));
  fixture::CgiResult r;
  GdImage im = picture(kStandard, &r);
  ASSERT_TRUE(im);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("file fault: station list: " + station_file(1) + ": No such file or directory\n"), std::string::npos) << r.err;
  EXPECT_EQ(fixture::rgb_at(im.get(), 100, 80), kBackground);
  EXPECT_EQ(fixture::rgb_at(im.get(), 300, 480), kLine);
  EXPECT_EQ(fixture::rgb_at(im.get(), 605, 30), level_rgb(8));
}

TEST_F(OverlayPicture, MalformedInputsStillSendThePicture) {
  std::string garbage;
  for (int i = 0; i < 4099; ++i) garbage.push_back(static_cast<char>((i * 7919) >> 3));
  const std::string huge_count = line_file({{0, {{100, 100}, {400, 100}}}}).replace(0, 4, "\xFF\xFF\xFF\x7F");
  struct Case {
    const char* name;
    std::string lines;
    std::string stations;
    bool fonts;
  } cases[] = {
      {"garbage line file", garbage, "1\nA 38 126\n", true},
      {"huge count, truncated", huge_count, "99999999\n" + std::string(500, 'N') + " 38 126\n", true},
      {"no fonts", line_file({{0, {{100, 100}, {400, 100}}}}), "1\nA 38 126\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::write_file(paths::kMapLines, c.lines);
    fixture::write_file(station_file(1), c.stations);
    if (c.fonts) fixture::install_fonts(); else fixture::remove_fonts();
    for (const std::string& q : {kStandard, kPopup}) {
      fixture::CgiResult r;
      GdImage im = picture(q, &r);
      ASSERT_TRUE(im) << r.err;
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(gdImageSX(im.get()), 646);
      EXPECT_EQ(fixture::rgb_at(im.get(), 600, 320), kFrame);
      EXPECT_EQ(fixture::rgb_at(im.get(), 100, 80), kMark);
    }
  }
}

// The map-area pixels drawn in the line colour, row by row.
std::vector<bool> line_pixels(gdImagePtr im) {
  std::vector<bool> lit;
  for (int y = 0; y < gdImageSY(im) - 1; ++y)
    for (int x = 0; x < gdImageSX(im) - 46; ++x) lit.push_back(fixture::rgb_at(im, x, y) == kLine);
  return lit;
}

// Land-only and sea-only pictures draw their lines where the default flag
// draws them, on the density they mask; O (the canonical form of M, R and
// W too) drops the margin.
TEST_F(OverlayPicture, LandAndSeaKeepTheLineMargin) {
  const char* views[] = {"150&80&600&640&600&640", "150&80&600&640&600&640&2&300-320",
                         "150&80&600&640&600&640&222&400-470&300-320&300-320", "150&80&600&640&330&352"};
  for (const char* view : views) {
    const auto lines = [&](char flag) {
      fixture::CgiResult r;
      GdImage im = picture(std::string(1, flag) + "&M&D&201207150000&0&N&" + view, &r);
      EXPECT_TRUE(im) << flag << " " << view << ": " << r.err;
      return im ? line_pixels(im.get()) : std::vector<bool>{};
    };
    const std::vector<bool> with_margin = lines('N'), without = lines('O');
    ASSERT_FALSE(with_margin.empty());
    EXPECT_GT(std::count(with_margin.begin(), with_margin.end(), true), 50) << view;
    EXPECT_TRUE(with_margin != without) << view;
    for (char flag : {'L', 'S'}) EXPECT_TRUE(lines(flag) == with_margin) << flag << " " << view;
  }
}

}  // namespace
