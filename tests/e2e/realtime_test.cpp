// Real-time pictures of both networks drawn from raw day files with strikes
// at known places.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lightning/lamcproj.h"
#include "stats/nearest.h"
#include "support/fixture.h"

namespace {

const char kQnvDay[] = "/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc";
const char kVuzDay[] = "/DATA/INPUT/LGT/2013/LGT_VUZ_20130820.txt";

std::string strikes(const char* hhmm, float lat, float lon, int n) {
  std::string out;
  char buf[160];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "08/20/13 %s:%02d.500 %.4f %.4f -12.5 1 0.3 0.2 1.4 3 0.5 7 G\n",
                  hhmm, i % 60, static_cast<double>(lat), static_cast<double>(lon));
    out += buf;
  }
  return out;
}

// With the base window (slots 6 and 7 at 150 and 80, scale 1) the pixel
// (x - 150, 639 - y) falls exactly on grid cell [y][x]:
//   126 E 38 N    -> cell [440][350] -> pixel (200, 199)
//   127 E 37.5 N  -> cell [413][393] -> pixel (243, 226)
//   129 E 35 N    -> cell [279][484] -> pixel (334, 360)
class RealTime : public testing::Test {
 protected:
  void SetUp() override {
    fixture::install_color_table();
    fixture::write_file(fixture::rooted(kQnvDay),
                        strikes("13:20", 35.0f, 129.0f, 1) + strikes("13:40", 38.0f, 126.0f, 30) +
                            strikes("14:00", 37.5f, 127.0f, 1));
    fixture::write_file(fixture::rooted(kVuzDay), strikes("14:10", 35.0f, 129.0f, 26));
  }
  void TearDown() override {
    std::remove(fixture::rooted(kQnvDay).c_str());
    std::remove(fixture::rooted(kVuzDay).c_str());
  }
};

constexpr int kBackground = fixture::kBackgroundRgb;
constexpr int kLevel0 = fixture::level_rgb(0);
constexpr int kLevel1 = fixture::level_rgb(1);

TEST_F(RealTime, StrikesShowInTheColourOfTheirLevel) {
  struct Pixel { int x, y, rgb; };
  struct Case { const char* query; std::vector<Pixel> pixels; };
  const Case cases[] = {
      {"N&M&R&201308201430&60&N&150&80&600&640&600&640",
       {{200, 199, kLevel1}, {243, 226, kLevel0}, {334, 360, kBackground},
        {201, 199, kBackground}, {200, 200, kBackground}, {242, 226, kBackground}}},
      // T: six times the interval, 120 minutes, reaches the strike at 13:20.
      {"T&M&R&201308201430&20&N&150&80&600&640&600&640",
       {{200, 199, kLevel1}, {243, 226, kLevel0}, {334, 360, kLevel0}}},
      {"N&M&R&201308201430&20&N&150&80&600&640&600&640",
       {{200, 199, kBackground}, {243, 226, kBackground}, {334, 360, kBackground}}},
      {"N&P&R&201308201430&60&N&150&80&600&640&600&640",
       {{200, 199, kBackground}, {243, 226, kBackground}, {334, 360, kLevel1}}},
      // A window before every strike.
      {"N&P&R&201308201400&5&N&150&80&600&640&600&640", {{334, 360, kBackground}}},
  };
  for (const Case& c : cases) {
    const fixture::CgiResult r = fixture::run_cgi(c.query);
    ASSERT_EQ(r.status, 0) << c.query;
    GdImage im = fixture::decode_png(fixture::split_response(r.out, nullptr));
    ASSERT_TRUE(im) << c.query;
    for (const Pixel& p : c.pixels)
      EXPECT_EQ(fixture::rgb_at(im.get(), p.x, p.y), p.rgb) << c.query << " at " << p.x << "," << p.y;
  }
}

// Thirty strikes in each cell of the 3 x 3 block about grid cell [300][620]:
// east of a 600-pixel map area's width, inside the whole map it shows.
std::string block_east_of_600() {
  const lamc_constants c = lamc_derive(comp_map_info().map);
  std::string out;
  for (int row = 299; row <= 301; ++row)
    for (int col = 619; col <= 621; ++col) {
      const GeoPoint g = grid_to_geo(c, col + 0.5, row + 0.5);
      out += strikes("14:20", static_cast<float>(g.lat), static_cast<float>(g.lon), 30);
    }
  return out;
}

// A real-time picture counts every strike of the grid, whatever its size:
// the whole map shows the block at 600 x 640 and at a phone's 330 x 352.
TEST_F(RealTime, StrikesEastOfTheMapWidthShowAtEverySize) {
  fixture::write_file(fixture::rooted(kQnvDay), block_east_of_600());
  struct Case { const char* query; int x, y; };
  const Case cases[] = {
      // Pixel (620 - 150, 639 - 300) on the unzoomed map.
      {"N&M&R&201308201430&60&N&150&80&600&640&600&640", 470, 339},
      // 20/11 view units a pixel: pixel (258, 186) lies at column 619.1, row 300.8.
      {"N&M&R&201308201430&60&N&150&80&600&640&330&352", 258, 186},
  };
  for (const Case& c : cases) {
    const fixture::CgiResult r = fixture::run_cgi(c.query);
    ASSERT_EQ(r.status, 0) << c.query;
    GdImage im = fixture::decode_png(fixture::split_response(r.out, nullptr));
    ASSERT_TRUE(im) << c.query;
    EXPECT_EQ(fixture::rgb_at(im.get(), c.x, c.y), kLevel1) << c.query;
    EXPECT_EQ(fixture::rgb_at(im.get(), 10, 10), kBackground) << c.query;
  }
}

}  // namespace
