/*
 * Builds the demo data from a fixed seed and day and reads it back the way the map programs do.
 * Strikes from the storm model become raw day text, which DayFeed also writes piece by piece, so
 * the two can be compared byte for byte. Outlines are parsed once and then feed both the map line
 * records and the land mask; the mask goes on through the terrain file into the program's own
 * raster and is compared with what comes out. Colour table and station lists are checked as text
 * that the readers have to accept.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "color_table_file.h"
#include "demo_tree.h"
#include "feeder.h"
#include "lightning/strike_line.h"
#include "map_outlines.h"
#include "raw_day_file.h"
#include "render/color_table.h"
#include "render/topo.h"
#include "stations.h"
#include "storm_model.h"
#include "support/fixture.h"
#include "terrain_file.h"
#include "util/paths.h"

namespace {

using namespace demo;

constexpr uint64_t kSeed = 7;
constexpr CivilDate kDay{2026, 7, 15};

// Splits at newlines. A newline at the end adds no empty line, while text after the last newline
// still counts as one: "a\nb" and "a\nb\n" both give two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

TEST(DemoRawFiles, LinesScanWithTheReadersFormatInTimeOrder) {
  for (Network net : {Network::M, Network::P}) {
    const std::vector<Strike> strikes = network_strikes(kSeed, kDay, net);
    ASSERT_GT(strikes.size(), 10000u);  // tens of thousands a day
    ASSERT_LT(strikes.size(), 200000u);
    const std::string text = raw_lines(kDay, strikes);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), strikes.size());
    // Below minute 0, so that a first strike just after midnight passes the order check.
    int prev_minute = -1;
    // Every 97th line is scanned, which samples the whole day without parsing tens of thousands of
    // lines; the time order is checked on all strikes further down.
    for (size_t i = 0; i < lines.size(); i += 97) {
      StrikeLine f;
      // All 17 fields must convert. A count below 17 means that the writer's line and the reader's
      // format have drifted apart.
      ASSERT_EQ(std::sscanf(lines[i].c_str(), kStrikeLineFormat, &f.month, &f.day, &f.year, &f.hour,
                            &f.minute, &f.sec, &f.lat, &f.lon, &f.impact, &f.f10, &f.f11, &f.f12,
                            &f.f13, &f.f14, &f.f15, &f.sensor, &f.type),
                17)
          << lines[i];
      EXPECT_EQ(f.month, 7);
      EXPECT_EQ(f.day, 15);
      // The line carries a two-digit year.
      EXPECT_EQ(f.year, 26);
      // The text holds a limited number of decimals, so positions are compared with a tolerance
      // and not for equality.
      EXPECT_NEAR(f.lat, strikes[i].lat, 1e-4);
      EXPECT_NEAR(f.lon, strikes[i].lon, 1e-4);
      EXPECT_EQ(f.sensor, strikes[i].sensors);
      EXPECT_TRUE(f.type == 'G' || f.type == 'C');
      EXPECT_LT(lines[i].size(), 120u);
      // Minutes since midnight, 825 for 13:45. Equal minutes are fine, as many strikes share one.
      const int minute = f.hour * 60 + f.minute;
      EXPECT_GE(minute, prev_minute);
      prev_minute = minute;
    }
    for (size_t i = 1; i < strikes.size(); ++i) ASSERT_LE(strikes[i - 1].ms, strikes[i].ms);
  }
}

// Seed, day and network alone decide the text, which is what lets a restarted feeder work out the
// same strikes again.
TEST(DemoRawFiles, SameSeedSameFilesOtherSeedOtherFiles) {
  const std::string a = raw_lines(kDay, network_strikes(kSeed, kDay, Network::P));
  EXPECT_EQ(a, raw_lines(kDay, network_strikes(kSeed, kDay, Network::P)));
  EXPECT_NE(a, raw_lines(kDay, network_strikes(kSeed + 1, kDay, Network::P)));
  EXPECT_NE(a, raw_lines(add_days(kDay, 1), network_strikes(kSeed, add_days(kDay, 1), Network::P)));
}

TEST(DemoRawFiles, BothNetworksSeeMostlyTheSameStrikes) {
  const std::vector<Strike> m = network_strikes(kSeed, kDay, Network::M);
  const std::vector<Strike> p = network_strikes(kSeed, kDay, Network::P);
  EXPECT_NE(m.size(), p.size());
  // A P strike is matched by an M strike within 10 ms and 0.1 degrees.
  size_t matched = 0, j = 0;
  // Both lists are in time order, so j only moves forward, past M strikes too early for this and
  // all later P strikes. From there k looks through the time window: for s.ms = 5000 that is 4990
  // to 5010, both ends included.
  for (const Strike& s : p) {
    while (j < m.size() && m[j].ms < s.ms - 10) ++j;
    for (size_t k = j; k < m.size() && m[k].ms <= s.ms + 10; ++k) {
      if (std::abs(m[k].lat - s.lat) < 0.1f && std::abs(m[k].lon - s.lon) < 0.1f) {
        ++matched;
        // One partner is enough; without the break a P strike with two near M strikes would count
        // twice.
        break;
      }
    }
  }
  // More than 60 percent, multiplied before dividing to stay in whole numbers. The upper bound
  // makes sure that P also has strikes which M lacks.
  EXPECT_GT(matched, p.size() * 6 / 10);
  EXPECT_LT(matched, p.size());
}

TEST(DemoRawFiles, LastLineTime) {
  // Only lines that end in a newline count, and -1 stands for none. The third text gives 49507089
  // ms for 13:45:07.089; in the last one the unfinished 03:0 is passed over and 02:00:00.001 gives
  // 7200001.
  const struct {
    const char* text;
    int32_t ms;
  } cases[] = {
      {"", -1},
      {"07/15/26 00:00:01.5", -1},  // no complete line
      {"07/15/26 13:45:07.089 1 2\n", ((13 * 60 + 45) * 60 + 7) * 1000 + 89},
      {"07/15/26 01:00:00.000 a\n07/15/26 02:00:00.001 b\n07/15/26 03:0", 2 * 3600000 + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(last_line_ms(c.text), c.ms) << c.text;
}

TEST(DemoFeed, AppendsWholeLinesOnceAcrossRestarts) {
  const fixture::TempDir root("demo");
  const std::vector<Strike> all = network_strikes(kSeed, kDay, Network::M, Weather::kLive);
  // The stops are the times of the strikes one third and halfway through the list, not of the day,
  // so there is certain to be something to write before each.
  const int32_t t1 = all[all.size() / 3].ms, t2 = all[all.size() / 2].ms;
  // What the file must hold at a given time. The limit is inclusive, so strikes that share the
  // last millisecond are all in.
  auto expected_until = [&](int32_t ms) {
    std::string text;
    for (const Strike& s : all)
      if (s.ms <= ms) text += raw_line(kDay, s);
    return text;
  };
  std::string error;
  {
    // The inner block ends the first feeder's life before the file is changed by hand, as a
    // restart would.
    DayFeed feed;
    ASSERT_TRUE(feed.start(root.path(), kSeed, kDay, Network::M, &error)) << error;
    EXPECT_GT(feed.append_until(t1, &error), 0);
    // A second call for the same time finds nothing new and must not repeat lines.
    EXPECT_EQ(feed.append_until(t1, &error), 0);
    EXPECT_EQ(fixture::read_file(feed.path()), expected_until(t1));
  }
  // An interrupted writer's partial line is cut; a new feeder goes on after
  // the last complete line.
  const std::string path = raw_day_path(root.path(), Network::M, kDay);
  // A line without its newline, as left behind when a write is broken off. Its time lies near the
  // end of the day, so taking it as the last one written would hold back everything after t1.
  fixture::write_file(path, fixture::read_file(path) + "07/15/26 23:59");
  DayFeed feed;
  ASSERT_TRUE(feed.start(root.path(), kSeed, kDay, Network::M, &error)) << error;
  EXPECT_EQ(fixture::read_file(path), expected_until(t1));
  EXPECT_GT(feed.append_until(t2, &error), 0);
  EXPECT_EQ(fixture::read_file(path), expected_until(t2));
  // The return value is the number of lines added. With 300 strikes at different times, t2 belongs
  // to the strike at index 150, so 151 lines are there already and 149 remain.
  EXPECT_EQ(feed.append_until(kMsPerDay, &error), static_cast<long>(all.size()) -
                                                      static_cast<long>(lines_of(expected_until(t2)).size()));
  EXPECT_EQ(fixture::read_file(path), raw_lines(kDay, all));
}

// Strikes of a day per hour, and the most in one cell of about 2 km.
struct DayShape {
  std::vector<size_t> per_hour = std::vector<size_t>(24);
  size_t top_cell = 0;
};

// Needs times within one day: 49507089 ms falls in hour 13, and an ms of 24 hours or more would
// index past per_hour.
DayShape shape_of(const std::vector<Strike>& strikes) {
  DayShape d;
  std::map<std::pair<int, int>, size_t> cells;
  for (const Strike& s : strikes) {
    ++d.per_hour[static_cast<size_t>(s.ms / 3600000)];
    // Dividing and cutting off the fraction numbers the cells: 37.5 N, 127 E is cell 2083, 5772.
    // The longitude step is wider because a degree of longitude is shorter at these latitudes. A
    // new cell starts at 0 in the map, so the first strike gives 1.
    const size_t n = ++cells[{static_cast<int>(s.lat / 0.018f), static_cast<int>(s.lon / 0.022f)}];
    d.top_cell = std::max(d.top_cell, n);
  }
  return d;
}

TEST(DemoFeed, LiveWeatherHasStormsAtEveryHourThatMove) {
  // Whenever the demo starts, the last hour holds storms; no stalled system
  // piles a day's strikes onto one spot as the sample days' stalled fronts do.
  for (const CivilDate day : {kDay, CivilDate{2026, 12, 18}, CivilDate{2027, 3, 1}}) {
    const DayShape live = shape_of(true_strikes(kSeed, day, Weather::kLive));
    const DayShape sample = shape_of(true_strikes(kSeed, day));
    // Checked hour by hour, since a good daily total could hide a quiet hour.
    for (int h = 0; h < 24; ++h) EXPECT_GE(live.per_hour[h], 500u) << yyyymmdd(day) << " hour " << h;
    // The busiest live cell must hold less than half the strikes of the busiest cell on the sample
    // day.
    EXPECT_LT(live.top_cell * 2, sample.top_cell) << yyyymmdd(day);
  }
  // The sample days stay what they were: the live weather is of its own.
  EXPECT_NE(raw_lines(kDay, network_strikes(kSeed, kDay, Network::M, Weather::kLive)),
            raw_lines(kDay, network_strikes(kSeed, kDay, Network::M)));
}

TEST(DemoFeed, LocalDayAndTime) {
  CivilDate day;
  int32_t ms;
  // The milliseconds of the day are 43805 s for 12:10:05, times 1000, plus 123.
  local_day_time(1784117405123LL, &day, &ms);  // 2026-07-15 12:10:05.123 UTC
  EXPECT_EQ(day, (CivilDate{2026, 7, 15}));
  EXPECT_EQ(ms, ((12 * 60 + 10) * 60 + 5) * 1000 + 123);
}

TEST(DemoTree, PathsFollowTheCompiledInTails) {
  // The year folder comes from the day itself, and month and day are padded to two digits: 2
  // January is 0102.
  EXPECT_EQ(raw_day_path("/r", Network::M, kDay), "/r/DATA/INPUT/LGT/2026/LGT_QNV_20260715.asc");
  EXPECT_EQ(raw_day_path("/r", Network::P, {2026, 1, 2}), "/r/DATA/INPUT/LGT/2026/LGT_VUZ_20260102.txt");
  EXPECT_EQ(under_root("/r", paths::kColorTable), "/r/DATA/CONFIG/COL/qnv_lgtn_tarsk.col");
}

TEST(DemoTree, GenerateWritesEveryFileOfTheTree) {
  const fixture::TempDir root("demo");
  const std::string outlines = root.path() + "/outlines.txt";
  fixture::write_file(outlines,
                      "line coast 2\n126 35\n127 36\nring 3\n126 35\n127 35\n127 36\n");
  GenerateOptions opt;
  opt.root = root.path() + "/tree";
  // The date is left at its default. The expected names show that this is 15 July 2026 and that
  // days counts back from it, so 2 means the 14th and the 15th.
  opt.days = 2;
  opt.seed = kSeed;
  opt.outlines = outlines;
  std::ostringstream log;
  ASSERT_TRUE(generate(opt, log)) << log.str();
  const std::string t = opt.root;
  for (const std::string& path :
       {t + "/DATA/CONFIG/COL/qnv_lgtn_tarsk.col", t + "/DATA/INPUT/LGT/2026/LGT_QNV_20260714.asc",
        t + "/DATA/INPUT/LGT/2026/LGT_VUZ_20260715.txt", t + "/DATA/CONFIG/AWS/aws_pos_han_5.txt",
        t + "/DATA/CONFIG/FNT/gulim.ttc", t + "/DATA/CONFIG/FNT/times.ttf",
        t + "/DATA/CONFIG/MAP/DEM/srtm_1km_sub.bin", t + "/home/radar/temp/rdr/src/gis/F2R_LT_map1.bln"}) {
    // The space after the path keeps a longer name that merely starts the same from matching.
    EXPECT_NE(log.str().find("wrote " + path + " "), std::string::npos) << path;
    EXPECT_FALSE(fixture::read_file(path).empty()) << path;
  }
  EXPECT_EQ(fixture::read_file(t + "/DATA/INPUT/LGT/2026/LGT_QNV_20260715.asc"),
            raw_lines(kDay, network_strikes(kSeed, kDay, Network::M)));
  EXPECT_EQ(log.str().find("20260713"), std::string::npos);  // two days only
  EXPECT_EQ(log.str().find("DSTR"), std::string::npos);      // no accumulated grids

  // A missing outlines file must make the whole call fail, and the log has to name it.
  opt.outlines = root.path() + "/missing.txt";
  std::ostringstream log2;
  EXPECT_FALSE(generate(opt, log2));
  EXPECT_NE(log2.str().find("missing.txt"), std::string::npos) << log2.str();
}

TEST(DemoColorTable, ReadsAsNineLevelsWithFixedColours) {
  const fixture::TempDir root("demo");
  const std::string path = root.path() + "/t.col";
  fixture::write_file(path, color_table_text());
  std::string problem;
  const ColorTable table = color_table(path.c_str(), &problem);
  const COLOR_INFO& info = table.info;
  // An ASSERT, because the fixed palette entries read below exist only if the table has at least
  // this many.
  ASSERT_GE(info.cnt, palette::kMinEntries) << problem;
  EXPECT_EQ(info.legend_cnt, 9);
  // Nine levels have eight bounds between them. These small whole numbers are exact in a float, so
  // plain equality works.
  const float day_thresholds[] = {1, 2, 3, 4, 6, 10, 15, 20};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(info.data[j].dbz, day_thresholds[j]);
  const COLOR_DATA& bg = info.data[palette::kBackground];
  // The limits are on the sum of three channels: above 690 is an average above 230, and a map line
  // below 384 averages under 128.
  EXPECT_GT(bg.R + bg.G + bg.B, 3 * 230);  // light background
  const COLOR_DATA& line = info.data[palette::kMapLine];
  EXPECT_LT(line.R + line.G + line.B, 3 * 128);
}

TEST(DemoStations, FilesGrowWithTheLevelAndKeepNamesOneToken) {
  size_t prev = 0;
  for (int level = 1; level <= 5; ++level) {
    const std::vector<std::string> lines = lines_of(station_file_text(level));
    // The first line is the count, and exactly that many station lines must follow.
    const size_t count = std::stoul(lines[0]);
    ASSERT_EQ(lines.size(), count + 1);
    EXPECT_GT(count, prev);
    prev = count;
    for (size_t i = 1; i < lines.size(); ++i) {
      char name[64];
      float lat, lon;
      // %63s stops at white space, so a name of two words would put its second word where the
      // latitude belongs and fewer than 3 fields would convert. The width leaves room for the
      // final zero in name.
      ASSERT_EQ(std::sscanf(lines[i].c_str(), "%63s%f%f", name, &lat, &lon), 3) << lines[i];
      EXPECT_LE(std::strlen(name), 31u);
      EXPECT_GT(lat, 30.0f);
      EXPECT_LT(lat, 44.0f);
      EXPECT_GT(lon, 119.0f);
      EXPECT_LT(lon, 137.0f);
    }
  }
  EXPECT_EQ(lines_of(station_file_text(1)).size(), 9u);
}

// A square "peninsula" from 126 to 129.5 E and 34.5 to 38.5 N with a square
// lake, a coastline and a border across it.
Outlines synthetic_outlines() {
  // Each keyword line gives the number of points that follow, as longitude and then latitude, the
  // reverse of the station lists. The second ring lies inside the first.
  const std::string text =
      "box 95 15 175 70\n"
      "line coast 3\n126 34.5\n129.5 34.5\n129.5 38.5\n"
      "line border 2\n126 38\n129.5 38\n"
      "line coast 2\n170 60\n171 60\n"  // far off the grid: dropped
      "ring 4\n126 34.5\n129.5 34.5\n129.5 38.5\n126 38.5\n"
      "ring 4\n127.8 35.8\n128.2 35.8\n128.2 36.2\n127.8 36.2\n";
  Outlines o;
  std::string error;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns one.
  EXPECT_TRUE(parse_outlines(text, &o, &error)) << error;
  return o;
}

TEST(DemoMapLines, RecordsAreWellFormedAndPlacedOnTheGrid) {
  const Outlines o = synthetic_outlines();
  LineFileStats st;
  const std::string bytes = map_line_records(o, &st);
  // Three lines went in and the far one is dropped; the rings do not become records.
  EXPECT_EQ(st.records, 2);
  size_t at = 0;
  std::vector<int32_t> codes;
  while (at < bytes.size()) {
    // Each record is a head of 8 bytes, point count and code, and then 8 bytes per point, so 3
    // points take 32 bytes. Head and body are both checked against the end before they are read,
    // as a wrong count would otherwise lead past the buffer.
    ASSERT_LE(at + 8, bytes.size());
    // Copied with memcpy because the bytes of a string need not be aligned for an int or a float.
    int32_t num, code;
    std::memcpy(&num, bytes.data() + at, 4);
    std::memcpy(&code, bytes.data() + at + 4, 4);
    ASSERT_GE(num, 2);
    ASSERT_LE(at + 8 + 8 * static_cast<size_t>(num), bytes.size());
    codes.push_back(code);
    float x, y;
    std::memcpy(&x, bytes.data() + at + 8, 4);
    std::memcpy(&y, bytes.data() + at + 12, 4);
    // The first point of both lines lies at 126 E: grid column 350.
    const GridXY g = grid_position({126.0f, code == kCoastCode ? 34.5f : 38.0f});
    // The records use a coarser scale than the density grid: column 350 is stored as x = 25, since
    // 2 * 25 + 300 = 350.
    EXPECT_FLOAT_EQ(2 * x + 300, g.x);
    EXPECT_FLOAT_EQ(2 * y - 41, g.y);
    at += 8 + 8 * static_cast<size_t>(num);
  }
  EXPECT_EQ(codes, (std::vector<int32_t>{kCoastCode, kBorderCode}));
}

TEST(DemoMapLines, MalformedOutlinesAreRefused) {
  Outlines o;
  std::string error;
  // In turn: an unknown kind of line, a ring one point short, a negative count and an unknown
  // keyword.
  for (const char* text : {"line river 2\n1 2\n3 4\n", "ring 3\n1 2\n3 4\n", "ring -1\n", "poly 2\n"})
    EXPECT_FALSE(parse_outlines(text, &o, &error)) << text;
}

TEST(DemoTerrain, ValuesPlaceAsTheProgramPlacesThem) {
  // A row of -1 means that only the column is checked. Values 0 and 1 share a cell because the
  // file is finer than the grid, and value 1440 is back in column 280, where value 0 was.
  const struct {
    int64_t k;
    int col, row;
  } cases[] = {{0, 280, 663}, {1, 280, 663}, {1439, 1288, 679}, {1440, 280, 663},
               {2073599, 1350, 33}, {2880, 279, -1}};
  for (const auto& c : cases) {
    int col, row;
    EXPECT_TRUE(terrain_value_cell(c.k, &col, &row));
    EXPECT_EQ(col, c.col) << c.k;
    if (c.row >= 0) {
      EXPECT_EQ(row, c.row) << c.k;
    }
  }
}

TEST(DemoTerrain, LandAndSeaMatchTheDensityGridCellTheyLandIn) {
  const Outlines o = synthetic_outlines();
  const Raster<uint8_t> land = land_mask(o);
  // Rounds to the nearest cell, 350.4 to 350 and 350.5 to 351. The pair is column and then row, so
  // the rasters are indexed with second before first.
  auto cell_of = [](float lon, float lat) {
    const GridXY g = grid_position({lon, lat});
    return std::pair{static_cast<int>(g.x + 0.5f), static_cast<int>(g.y + 0.5f)};
  };
  const auto seoul = cell_of(126.98f, 37.57f), sea = cell_of(124.0f, 36.0f),
             lake = cell_of(128.0f, 36.0f), east = cell_of(130.5f, 37.0f);
  EXPECT_EQ(land[seoul.second][seoul.first], 1);
  EXPECT_EQ(land[sea.second][sea.first], 0);
  EXPECT_EQ(land[lake.second][lake.first], 0);  // inside two rings
  EXPECT_EQ(land[east.second][east.first], 0);

  // The program's own terrain raster from the file holds land exactly where
  // the density grid's cell of the same indices is land.
  const fixture::TempDir root("demo");
  TerrainStats st;
  fixture::write_file(paths::in_folder(root.path(), paths::kTerrainFileName), terrain_bytes(land, &st));
  EXPECT_GT(st.rows, 1440);
  const Raster<short> high = topo_high_data(root.path().c_str());
  int filled = 0;
  for (int r = 0; r < kGridSize; ++r)
    for (int c = 0; c < kGridSize; ++c) {
      // The mark of a cell that no terrain value reached; it says nothing about land or sea.
      if (high[r][c] == -12700) continue;
      ++filled;
      // Holds in both directions: land must be above 0, and sea must be 0 or below.
      ASSERT_EQ(high[r][c] > 0, land[r][c] == 1) << "row " << r << " column " << c;
    }
  // The loop skips unfilled cells, so an empty raster would pass it; this bound rules that out.
  EXPECT_GT(filled, 500000);
  for (const auto& p : {seoul, sea, lake}) EXPECT_NE(high[p.second][p.first], -12700);
  EXPECT_GT(high[seoul.second][seoul.first], 0);
  EXPECT_LE(high[sea.second][sea.first], 0);
  // Every cell that a default picture reads (rows 0 to 640, columns 150 to
  // 750) is filled, except west of column 280, where the file's western edge
  // (121 E) lands.
  for (int r = 0; r <= 641; ++r)
    for (int c = 280; c <= 751; ++c) ASSERT_NE(high[r][c], -12700) << "row " << r << " column " << c;
}

}  // namespace
