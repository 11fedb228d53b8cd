// What a picture draws of the lightning: the count threshold, and the
// strikes layer against the counting (a mark at each cell with strikes,
// coloured by the age of its newest strike).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/compose.h"
#include "lightning/lamcproj.h"
#include "render/strike_marks.h"
#include "request/answer_cache.h"
#include "request/named_fields.h"
#include "stats/nearest.h"
#include "support/fixture.h"
#include "util/paths.h"

namespace {

const char kDay[] = "/DATA/INPUT/LGT/2013/LGT_QNV_20130820.asc";
const std::string kNow = "N&M&R&201308201430&60&N&150&80&600&640&600&640";

struct Strike {
  int minute;  // of the day
  int col, row;
};

std::string lines_of(const std::vector<Strike>& strikes) {
  const lamc_constants c = lamc_derive(comp_map_info().map);
  std::string out;
  for (const Strike& s : strikes) {
    const GeoPoint g = grid_to_geo(c, s.col + 0.5, s.row + 0.5);
    char line[200];
    std::snprintf(line, sizeof line, "08/20/13 %02d:%02d:17.250 %.5f %.5f -12.5 1 0.3 0.2 1.4 3 0.5 7 G\n",
                  s.minute / 60, s.minute % 60, g.lat, g.lon);
    out += line;
  }
  return out;
}

GdImage draw(const std::string& query, PARAM_INFO* out = nullptr) {
  testing::internal::CaptureStderr();
  RequestError err;
  std::string canonical;
  const PARAM_INFO var = read_picture_query(query.c_str(), &canonical, &err);
  GdImage im;
  if (!err) im = compose_picture(var, &err);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(err) << query << ": " << err.message;
  EXPECT_EQ(canonical, query);
  if (out) *out = var;
  return im;
}

class Layers : public testing::Test {
 protected:
  void SetUp() override { fixture::install_color_table(); }
  void TearDown() override { std::remove(fixture::rooted(kDay).c_str()); }
  void strikes(const std::vector<Strike>& s) { fixture::write_file(fixture::rooted(kDay), lines_of(s)); }
};

// Cells of 3, 1 and 2 strikes; unzoomed, cell (row, col) is pixel (col - 150, 639 - row).
TEST_F(Layers, CountThresholdBlanksExactlyTheCellsBelowIt) {
  strikes({{860, 200, 300}, {861, 200, 300}, {862, 200, 300}, {863, 300, 300}, {864, 400, 400}, {865, 400, 400}});
  GdImage all = draw(kNow);
  ASSERT_TRUE(all);
  const int level0 = fixture::level_rgb(0);
  const std::pair<int, int> a{50, 339}, b{150, 339}, c{250, 239};
  for (auto [x, y] : {a, b, c}) EXPECT_EQ(fixture::rgb_at(all.get(), x, y), level0);
  struct Case { int min; bool a, b, c; };
  for (const Case& k : {Case{2, true, false, true}, Case{3, true, false, false}, Case{4, false, false, false}}) {
    const std::string q = kNow + "&min=" + std::to_string(k.min);
    GdImage im = draw(q);
    ASSERT_TRUE(im);
    int differ = 0;
    for (int y = 0; y < gdImageSY(im.get()); ++y)
      for (int x = 0; x < gdImageSX(im.get()); ++x)
        if (fixture::rgb_at(im.get(), x, y) != fixture::rgb_at(all.get(), x, y)) {
          ++differ;
          // Only the blanked cells' pixels change, to the background.
          EXPECT_EQ(fixture::rgb_at(im.get(), x, y), fixture::kBackgroundRgb) << q << " " << x << "," << y;
        }
    EXPECT_EQ(differ, (k.a ? 0 : 1) + (k.b ? 0 : 1) + (k.c ? 0 : 1)) << q;
    EXPECT_EQ(fixture::rgb_at(im.get(), a.first, a.second) == level0, k.a) << q;
    EXPECT_EQ(fixture::rgb_at(im.get(), c.first, c.second) == level0, k.c) << q;
  }
}

// One strike in each age step at 14:30, two in one cell (the newer shows).
TEST_F(Layers, MarksColouredByAgeStep) {
  const std::vector<Strike> s = {{868, 200, 300}, {862, 220, 300}, {855, 240, 300}, {840, 260, 300},
                                 {825, 280, 300}, {810, 300, 300}, {815, 320, 300}, {850, 320, 300}};
  const int steps[] = {0, 1, 2, 3, 4, 5, 3};  // the last: the cell of 13:35 and 14:10
  strikes(s);
  for (const char* show : {"strikes", "both"}) {
    PARAM_INFO var;
    GdImage im = draw(kNow + "&show=" + show, &var);
    ASSERT_TRUE(im);
    for (size_t k = 0; k < 7; ++k) {
      int x, y;
      ASSERT_TRUE(cell_pixel(var, s[k].row, s[k].col, &x, &y));
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          EXPECT_EQ(fixture::rgb_at(im.get(), x + dx, y + dy), kAgeRgb[steps[k]]) << show << " " << k;
    }
  }
  // The strikes layer alone paints no density; both paint it under the marks' key.
  PARAM_INFO var;
  GdImage marks = draw(kNow + "&show=strikes", &var);
  int level_pixels = 0;
  for (int y = 0; y < var.nDispY; ++y)
    for (int x = 0; x < var.nDispX; ++x) level_pixels += fixture::rgb_at(marks.get(), x, y) == fixture::level_rgb(0);
  EXPECT_EQ(level_pixels, 0);
  EXPECT_EQ(age_step(-3), 0);
  EXPECT_EQ(age_step(4), 0);
  EXPECT_EQ(age_step(5), 1);
  EXPECT_EQ(age_step(59), 4);
  EXPECT_EQ(age_step(60), 5);
  EXPECT_EQ(age_step(100000), 5);
}

// Many strikes over a zoomed view: every cell with strikes whose centre
// lies in the map area has a mark in the colour of its newest strike's age
// at 14:30, and every mark lies at such a cell. Zoomed in once, cell
// centres lie two pixels apart, so no other mark covers a cell's centre.
TEST_F(Layers, AMarkAtEachCellWithStrikes) {
  std::mt19937 rng(5);
  std::vector<Strike> s;
  for (int k = 0; k < 400; ++k)
    s.push_back({810 + static_cast<int>(rng() % 61), 250 + static_cast<int>(rng() % 400),
                 150 + static_cast<int>(rng() % 400)});
  strikes(s);
  const std::string q = kNow + "&2&300-320&show=strikes&min=1";
  const std::string canonical = kNow + "&2&300-320&show=strikes";
  PARAM_INFO var;
  testing::internal::CaptureStderr();
  RequestError err;
  std::string text;
  var = read_picture_query(q.c_str(), &text, &err);
  GdImage im = compose_picture(var, &err);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(im) << err.message;
  EXPECT_EQ(text, canonical);
  std::map<std::pair<int, int>, int> newest;  // centre pixel -> the newest minute of its cell
  for (const Strike& k : s) {
    int x, y;
    if (!cell_pixel(var, k.row, k.col, &x, &y)) continue;
    auto [at, fresh] = newest.insert({{x, y}, k.minute});
    if (!fresh) at->second = std::max(at->second, k.minute);
  }
  ASSERT_GT(newest.size(), 50u);
  std::set<int> steps_seen;
  for (auto [xy, minute] : newest) {
    const int step = age_step(870 - minute);
    steps_seen.insert(step);
    EXPECT_EQ(fixture::rgb_at(im.get(), xy.first, xy.second), kAgeRgb[step]) << xy.first << "," << xy.second;
  }
  EXPECT_EQ(steps_seen.size(), static_cast<size_t>(kAgeSteps));
  std::set<std::pair<int, int>> centres;
  for (const auto& [xy, minute] : newest) centres.insert(xy);
  const std::set<int> colours(std::begin(kAgeRgb), std::end(kAgeRgb));
  for (int y = 0; y < var.nDispY; ++y)
    for (int x = 0; x < var.nDispX; ++x) {
      if (!colours.count(fixture::rgb_at(im.get(), x, y))) continue;
      bool near = false;
      for (int dx = -1; dx <= 1 && !near; ++dx)
        for (int dy = -1; dy <= 1 && !near; ++dy) near = centres.count({x + dx, y + dy}) > 0;
      EXPECT_TRUE(near) << x << "," << y;
    }
}

}  // namespace

namespace {

// The numbers of a land-only query depend on the terrain file, as its
// picture does: the validators change with it. A picture's fields are part
// of the canonical text, and so of the ETag.
TEST(LayersCache, TerrainAndFieldsInTheValidators) {
  const std::string terrain = paths::in_folder(paths::kTerrainDir, paths::kTerrainFileName);
  std::remove(terrain.c_str());
  RequestError err;
  std::string canonical;
  const PARAM_INFO land = read_picture_query(("L" + kNow.substr(1)).c_str(), &canonical, &err);
  ASSERT_FALSE(err);
  const std::string before = answer_cache(canonical, land, false, 1784106030, {}).etag;
  fixture::write_file(terrain, std::string(8, '\0'));
  const std::string after = answer_cache(canonical, land, false, 1784106030, {}).etag;
  std::remove(terrain.c_str());
  EXPECT_NE(before, after);

  std::string marks;
  const PARAM_INFO var = read_picture_query((kNow + "&show=strikes").c_str(), &marks, &err);
  ASSERT_FALSE(err);
  EXPECT_NE(answer_cache(marks, var, true, 1784106030, {}).etag,
            answer_cache(kNow, var, true, 1784106030, {}).etag);
}

}  // namespace
