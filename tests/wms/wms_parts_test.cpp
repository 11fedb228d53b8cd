// The map service's parts in the process: its query, its CRSs against PROJ
// and the grid's own projection, and its map against the picture's
// density painting.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lightning/lamcproj.h"
#include "params/view_geometry.h"
#include "wms/crs.h"
#include "wms/kvp.h"
#include "wms/wms_main.h"

namespace {

TEST(WmsQuery, KeysAnyCaseValuesDecoded) {
  struct Case {
    const char* query;
    const char* key;
    const char* want;  // nullptr: absent
  };
  // An empty value and a key without "=" both give an empty string, which differs from an absent
  // key. A plus sign decodes to a space, %2B to a plus, and empty parts between "&" signs are
  // skipped.
  const Case cases[] = {
      {"request=GetMap&Layers=M_day", "LAYERS", "M_day"},
      {"REQUEST=GetMap&LaYeRs=a%2Cb", "layers", "a,b"},
      {"CRS=EPSG%3A4326&TIME=2026-07-15T09%3A00%2B09%3A00", "time", "2026-07-15T09:00+09:00"},
      {"STYLES=&A=1", "STYLES", ""},
      {"a=b+c&&&d", "A", "b c"},
      {"a=b&d", "D", ""},
      {"a=b", "c", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    WmsError err;
    const Kvp kvp = Kvp::parse(c.query, &err);
    ASSERT_FALSE(err) << err.message;
    const auto v = kvp.get(c.key);
    if (!c.want) {
      EXPECT_FALSE(v);
    } else {
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, c.want);
    }
  }
  // An escape that is not hexadecimal, an escape cut short, and one key given twice, since a and A
  // are the same key.
  for (const char* bad : {"a=%zz", "a=%4", "a=1&A=2"}) {
    WmsError err;
    Kvp::parse(bad, &err);
    EXPECT_EQ(err.status, 400) << bad;
  }
  WmsError err;
  Kvp::parse(std::string(kMaxQueryLength + 1, 'a').c_str(), &err);
  EXPECT_EQ(err.status, 400);
}

TEST(WmsQuery, VersionNegotiation) {
  struct Case {
    const char* query;
    bool capabilities;
    const char* want;
    bool refused;
  };
  // A capabilities request with an unknown version gets one the service has: 1.0.0 gives 1.1.1 and
  // 2.0.0 gives 1.3.0. A map request is refused instead, but still yields a version for the answer
  // to be written in.
  const Case cases[] = {
      {"", true, "1.3.0", false},          {"VERSION=1.1.1", true, "1.1.1", false},
      {"WMTVER=1.0.0", true, "1.1.1", false}, {"VERSION=2.0.0", true, "1.3.0", false},
      {"VERSION=1.3.0", false, "1.3.0", false}, {"version=1.1.1", false, "1.1.1", false},
      {"VERSION=1.2.0", false, "1.1.1", true},  {"VERSION=x", false, "1.3.0", true},
  };
  for (const Case& c : cases) {
    WmsError err;
    const Kvp kvp = Kvp::parse(c.query, &err);
    EXPECT_EQ(negotiated_version(kvp, c.capabilities, &err), c.want) << c.query;
    EXPECT_EQ(static_cast<bool>(err), c.refused) << c.query;
  }
}

// The axis order each CRS row states is PROJ's.
TEST(WmsCrs, AxisOrderIsProjs) {
  for (const OfferedCrs& c : offered_crs()) {
    SCOPED_TRACE(c.name);
    // The grid's CRS has no fixed definition in its row; its text is supplied by
    // grid_crs_definition.
    const std::string def = c.definition ? c.definition : grid_crs_definition();
    PjHandle crs(proj_create(nullptr, def.c_str()));
    ASSERT_TRUE(crs);
    PjHandle cs(proj_crs_get_coordinate_system(nullptr, crs.get()));
    ASSERT_TRUE(cs);
    const char* direction = nullptr;
    ASSERT_TRUE(proj_cs_get_axis_info(nullptr, cs.get(), 0, nullptr, nullptr, &direction, nullptr, nullptr,
                                      nullptr, nullptr));
    EXPECT_EQ(c.north_first, std::string(direction) == "north");
  }
}

// The service's written-out pipelines give what PROJ's database gives for
// each CRS, over the grid's area.
TEST(WmsCrs, PipelinesAreProjsTransformations) {
  for (const OfferedCrs& c : offered_crs()) {
    SCOPED_TRACE(c.name);
    const std::string def = c.definition ? c.definition : grid_crs_definition();
    PjHandle raw(proj_create_crs_to_crs(nullptr, def.c_str(), "OGC:CRS84", nullptr));
    ASSERT_TRUE(raw);
    // PROJ takes a CRS's axes in their official order, latitude first for EPSG:4326. This step
    // puts easting or longitude first, the order the service's own pipelines use, so one point can
    // go through both.
    PjHandle db(proj_normalize_for_visualization(nullptr, raw.get()));
    const PjHandle mine = to_lon_lat(c);
    ASSERT_TRUE(db && mine);
    const PjHandle back = between(*find_crs("CRS:84"), c);
    // Both steps are exact in binary, so the ends are reached: 9 longitudes by 9 latitudes, 81
    // points for each CRS.
    for (double lon = 116; lon <= 150; lon += 4.25)
      for (double lat = 28; lat <= 54; lat += 3.25) {
        const PJ_COORD p = proj_trans(back.get(), PJ_FWD, proj_coord(lon, lat, 0, 0));
        const PJ_COORD a = proj_trans(mine.get(), PJ_FWD, p), b = proj_trans(db.get(), PJ_FWD, p);
        // There and back through the service's own pipelines must agree more closely than the
        // comparison with PROJ's, where 1e-7 degrees is about a centimetre on the ground.
        EXPECT_NEAR(a.lp.lam, lon, 1e-9);
        EXPECT_NEAR(a.lp.phi, lat, 1e-9);
        EXPECT_NEAR(a.lp.lam, b.lp.lam, 1e-7) << lon << " " << lat;
        EXPECT_NEAR(a.lp.phi, b.lp.phi, 1e-7) << lon << " " << lat;
      }
  }
}

// PROJ's definition of the grid's CRS and the program's own projection put
// a point on the same grid position.
TEST(WmsCrs, GridCrsIsTheProgramsProjection) {
  const PjHandle to_grid = between(*find_crs("CRS:84"), *find_crs(kGridCrsName));
  ASSERT_TRUE(to_grid);
  const lamc_parameter map = comp_map_info().map;
  // The fixed seed gives the same 200 points on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> lon(115.0f, 145.0f), lat(28.0f, 48.0f);
  for (int k = 0; k < 200; ++k) {
    const float lo = lon(rng), la = lat(rng);
    float x = 0, y = 0;
    lamcproj(&lo, &la, &x, &y, 0, map);
    PJ_COORD c = proj_trans(to_grid.get(), PJ_FWD, proj_coord(lo, la, 0, 0));
    double mx = 0, my = 0;
    // lamcproj answers in grid columns and rows, PROJ in metres, so the first is turned into
    // metres before they are compared.
    grid_metres(x, y, &mx, &my);
    EXPECT_NEAR(c.xy.x, mx, 2.0) << lo << " " << la;  // metres: a thousandth of a cell
    EXPECT_NEAR(c.xy.y, my, 2.0) << lo << " " << la;
  }
}

// The shortcut for CRSs whose longitude follows x alone gives the grid
// positions that projecting every pixel gives.
TEST(WmsCrs, SeparableFramesAsEveryPixel) {
  for (const char* name : {"EPSG:4326", "EPSG:3857"}) {
    SCOPED_TRACE(name);
    const OfferedCrs* crs = find_crs(name);
    ASSERT_TRUE(crs && crs->separable);
    // A copy with the shortcut switched off sends the same frame through the other path. The frame
    // keeps a pointer to it, so the copy has to outlive the second call.
    OfferedCrs whole = *crs;
    whole.separable = false;
    MapFrame f;
    f.crs = crs;
    if (std::string(name) == "EPSG:4326") {
      f.minx = 120, f.miny = 30, f.maxx = 134, f.maxy = 44;
    } else {
      // Metres in this CRS, about 119.5 to 133.8 east and 30.7 to 43.6 north, close to the box in
      // degrees above.
      f.minx = 13.3e6, f.miny = 3.6e6, f.maxx = 14.9e6, f.maxy = 5.4e6;
    }
    // Width and height differ, so rows and columns that were swapped would show.
    f.width = 37;
    f.height = 29;
    GridPositions a, b;
    ASSERT_TRUE(grid_positions(f, &a));
    f.crs = &whole;
    ASSERT_TRUE(grid_positions(f, &b));
    ASSERT_EQ(a.col.size(), b.col.size());
    for (size_t k = 0; k < a.col.size(); ++k) {
      EXPECT_NEAR(a.col[k], b.col[k], 1e-3) << k;
      EXPECT_NEAR(a.row[k], b.row[k], 1e-3) << k;
    }
  }
}

// A 1.3.0 EPSG:4326 box is latitude first; the frame keeps easting first.
TEST(WmsQuery, BoxAxisOrderPerVersion) {
  // One box written in three ways. CRS:84 is longitude first even in 1.3.0, and 1.1.1 has
  // longitude first for EPSG:4326 too, so just the first query needs its numbers swapped.
  for (const auto& [query, version] :
       {std::pair{"CRS=EPSG:4326&BBOX=30,120,44,134", "1.3.0"}, std::pair{"SRS=EPSG:4326&BBOX=120,30,134,44", "1.1.1"},
        std::pair{"CRS=CRS:84&BBOX=120,30,134,44", "1.3.0"}}) {
    WmsError err;
    const Kvp kvp = Kvp::parse((std::string(query) + "&LAYERS=M_day&WIDTH=10&HEIGHT=10&FORMAT=image/png").c_str(), &err);
    const MapRequest r = parse_map_request(kvp, version, true, &err);
    ASSERT_FALSE(err) << query << ": " << err.message;
    EXPECT_EQ(r.frame.minx, 120);
    EXPECT_EQ(r.frame.miny, 30);
    EXPECT_EQ(r.frame.maxx, 134);
    EXPECT_EQ(r.frame.maxy, 44);
  }
}

}  // namespace
