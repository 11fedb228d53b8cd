// Land-only and sea-only real-time pictures over a terrain file.
#include <gtest/gtest.h>

#include <string>

#include "support/fixture.h"
#include "util/paths.h"

namespace {

// Draws two strikes through the CGI, one on land and one beyond the terrain raster, and reads back
// single pixels to see which of them each land or sea flag keeps. SetUp writes the colour table,
// the day file and the terrain anew for each test, so a test may remove any of them.
const std::string kDayFile = fixture::rooted("/DATA/INPUT/LGT/2012/LGT_QNV_20120715.asc");
const std::string kTerrainFile = paths::in_folder(paths::kTerrainDir, paths::kTerrainFileName);

class Mask : public testing::Test {
 protected:
  void SetUp() override {
    fixture::install_color_table();
    // One strike over the terrain (grid cell 393, 413: pixel 243, 226) and one
    // west of it (cell 217, 333: pixel 67, 306), where the terrain raster is empty.
    fixture::write_file(kDayFile,
                        "07/15/12 14:00:00.250  37.5000  127.0000   12.0 1 0.5 0.3 1.2 3 0.8 6 G\n"
                        "07/15/12 14:10:00.250  36.0000  123.0000   12.0 1 0.5 0.3 1.2 3 0.8 6 G\n");
    // Every height 100: land wherever the terrain reaches.
    std::string heights;
    // Each height is two bytes, low byte first, so 0x64 0x00 is 100. The length 2 is needed:
    // without it the string would stop at the zero byte and hold only half of each height.
    for (int k = 0; k < 1440 * 1440; ++k) heights += std::string("\x64\x00", 2);
    fixture::write_file(kTerrainFile, heights);
  }
  void TearDown() override {
    fixture::remove_tree(kDayFile);
    fixture::remove_tree(kTerrainFile);
  }
};

TEST_F(Mask, LandOnlyAndSeaOnly) {
  const int level0 = fixture::level_rgb(0), background = fixture::kBackgroundRgb;
  struct Case { const char* flag; int land, sea; };
  const Case cases[] = {{"N", level0, level0}, {"L", level0, background}, {"S", background, level0}};
  for (const Case& c : cases) {
    // The 60 minutes before 14:30 take in both strikes, at 14:00 and 14:10, so only the flag can
    // blank one.
    const std::string q = std::string(c.flag) + "&M&R&201207151430&60&N&150&80&600&640&600&640";
    const fixture::CgiResult r = fixture::run_cgi(q.c_str());
    ASSERT_EQ(r.status, 0) << r.err;
    GdImage im = fixture::decode_png(fixture::split_response(r.out, nullptr));
    ASSERT_TRUE(im);
    EXPECT_EQ(fixture::rgb_at(im.get(), 243, 226), c.land) << c.flag;
    EXPECT_EQ(fixture::rgb_at(im.get(), 67, 306), c.sea) << c.flag;
    // Pixels next to the strikes stay background, so a strike fills one pixel and no more.
    for (auto [x, y] : {std::pair{244, 226}, {243, 227}, {66, 306}, {300, 300}})
      EXPECT_EQ(fixture::rgb_at(im.get(), x, y), background) << c.flag << " " << x << "," << y;
  }
}

TEST_F(Mask, NoTerrainFile) {
  fixture::remove_tree(kTerrainFile);
  const int level0 = fixture::level_rgb(0), background = fixture::kBackgroundRgb;
  for (const char* flag : {"L", "S"}) {
    const std::string q = std::string(flag) + "&M&R&201207151430&60&N&150&80&600&640&600&640";
    GdImage im = fixture::decode_png(fixture::split_response(fixture::run_cgi(q.c_str()).out, nullptr));
    ASSERT_TRUE(im);
    // With no terrain file no cell counts as land: L blanks both strikes and S keeps both.
    const int expected = flag[0] == 'L' ? background : level0;
    EXPECT_EQ(fixture::rgb_at(im.get(), 243, 226), expected) << flag;
    EXPECT_EQ(fixture::rgb_at(im.get(), 67, 306), expected) << flag;
  }
}

}  // namespace
