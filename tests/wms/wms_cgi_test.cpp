// The map service over a test tree: its map against the picture's density
// painting, the strike counts at points, and its answers as a CGI.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lightning/data_source.h"
#include "lightning/density_grid.h"
#include "lightning/lamcproj.h"
#include "render/color_table.h"
#include "render/echo_disp.h"
#include "request/parameter.h"
#include "support/fixture.h"
#include "util/paths.h"
#include "wms/crs.h"
#include "wms/layers.h"
#include "wms/map_image.h"
#include "wms/wms_main.h"

namespace {

const char kRaw[] = "/DATA/INPUT/LGT/2033/LGT_QNV_20330510.asc";
const char kDayGrid[] = "/DATA/OUTPUT/BIN/DSTR/203305/LGT_VUZ_20330510.bin.gz";
// TIME is the end of the window and DIM_WINDOW its length in minutes, so this covers 13:30 to
// 14:30.
const char kRealTime[] = "LAYERS=M_realtime&TIME=2033-05-10T14:30Z&DIM_WINDOW=60";

// Gives n lines of the raw day file for one place, half a second past successive seconds of the
// minute hhmm: n = 30 runs from :00.5 to :29.5. With date and time taken apart a line holds 17
// values, 3 + 3 + 11. From n = 61 on the seconds start again at 0.
std::string strikes(const char* hhmm, float lat, float lon, int n) {
  std::string out;
  char buf[160];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "05/10/33 %s:%02d.500 %.4f %.4f -12.5 1 0.3 0.2 1.4 3 0.5 7 G\n", hhmm, i % 60,
                  static_cast<double>(lat), static_cast<double>(lon));
    out += buf;
  }
  return out;
}

struct Cell {
  int col, row, count;
};
// The first two cells are neighbours in one row with different counts, so a column off by one
// would answer 30 where 7 is expected.
const Cell kDayCells[] = {{500, 300, 7}, {501, 300, 30}, {800, 900, 2}};

// Runs the CGI program with a query string and nothing else set. The run only borrows the query's
// characters, which is fine here because `query` outlives the call; a test that fills a CgiRun
// itself must keep its string alive as long.
fixture::CgiResult run_wms(const std::string& query) {
  fixture::CgiRun run;
  run.query = query.c_str();
  run.program = LGT_WMS_CGI_PATH;
  return fixture::run_cgi(run);
}

// The colour table, one raw day file and one day grid are put in place once for the whole suite,
// and the tests only read them. A change to these strikes or cells therefore shifts the expected
// counts of several tests at once.
class Wms : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture::install_color_table();
    // A storm of many strikes, and single points of known counts.
    std::string raw;
    // A lattice of 20 by 20 places, from 36.00 to 36.57 north and 127.50 to 128.26 east, with 1 to
    // 5 strikes each: 1200 in all, spread over several colour levels' worth of counts.
    for (int k = 0; k < 400; ++k)
      raw += strikes("13:50", 36.0f + static_cast<float>(k % 20) * 0.03f, 127.5f + static_cast<float>(k / 20) * 0.04f,
                     1 + k % 5);
    // Two places inside the window with 30 strikes and 1, and one strike at 13:20, ten minutes too
    // early for it. They lie away from the storm, so its strikes do not add to their counts.
    raw += strikes("13:40", 38.0f, 126.0f, 30) + strikes("14:00", 37.5f, 127.0f, 1) + strikes("13:20", 35.0f, 129.0f, 1);
    fixture::write_file(fixture::rooted(kRaw), raw);
    std::vector<int32_t> cells(static_cast<size_t>(kGridSize) * kGridSize, 0);
    // Cells are stored row by row: column 501 of row 300 is at 300 * kGridSize + 501.
    for (const Cell& c : kDayCells) cells[static_cast<size_t>(c.row) * kGridSize + c.col] = c.count;
    fixture::write_grid(fixture::rooted(kDayGrid), cells);
  }
  static void TearDownTestSuite() {
    std::remove(fixture::rooted(kRaw).c_str());
    std::remove(fixture::rooted(kDayGrid).c_str());
  }
};

// The density layer in the grid's own CRS, framed so that each pixel centre
// lies where the picture's base window puts its pixel, is the picture's
// density painting: cells land where the pictures put them.
TEST_F(Wms, MapInTheGridsCrsIsThePicture) {
  constexpr int kW = 600, kH = 640;
  // Picture pixel (i, j) samples grid column 150 + i and row 639 - j.
  double minx = 0, maxy = 0;
  // The box starts half a cell outside the first sample, because a pixel's centre is half a pixel
  // in from its edge: the centre of pixel (0, 0) falls on column 149.5 + 0.5 = 150 and row 639.5 -
  // 0.5 = 639.
  grid_metres(150 - 0.5, 639 + 0.5, &minx, &maxy);
  // One pixel spans one cell of 2000 metres, so the box is 1,200,000 metres wide and 1,280,000
  // high. With another ratio the samples would drift away from the picture's.
  const double cell = 2000.0;
  char q[512];
  // BGCOLOR is set to the pictures' background, so that pixels without strikes compare equal too.
  std::snprintf(q, sizeof q, "%s&STYLES=&CRS=LGT:GRID&BBOX=%.3f,%.3f,%.3f,%.3f&WIDTH=%d&HEIGHT=%d&FORMAT=image/png&BGCOLOR=0x%06X",
                kRealTime, minx, maxy - kH * cell, minx + kW * cell, maxy, kW, kH, fixture::kBackgroundRgb);
  WmsError err;
  const Kvp kvp = Kvp::parse(q, &err);
  const MapRequest req = parse_map_request(kvp, "1.3.0", true, &err);
  ASSERT_FALSE(err) << err.message;
  RequestError fault;
  const GdImage map = fixture::decode_png(render_map(req, 0, &err, &fault));
  ASSERT_FALSE(err) << err.message;
  ASSERT_FALSE(fault) << fault.message;
  ASSERT_TRUE(map);

  RequestError perr;
  // The end 203305101430 and the 60 minutes must stay in step with kRealTime, or the two sides
  // count different strikes.
  const PARAM_INFO var = param_setting_from("N&M&R&203305101430&60&N&150&80&600&640&600&640", &perr);
  ASSERT_FALSE(perr);
  DensityGrid grid;
  read_source(var, grid.rows());
  const ColorTable table = color_table(paths::kColorTable);
  GdImage pic(gdImageCreate(kW, kH));
  int color[256] = {};
  // This fills `color`, so it has to come before the fill and the painting that take their colours
  // from it.
  color_table_read(pic.get(), color, table.info);
  fill_rectangle(pic.get(), 0, 0, kW - 1, kH - 1, color[palette::kBackground]);
  lgt_echo_paint(var, grid.rows(), pic.get(), color, table.info, nullptr);

  int painted = 0, differ = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int want = fixture::rgb_at(pic.get(), x, y);
      painted += want != fixture::kBackgroundRgb;
      differ += want != fixture::rgb_at(map.get(), x, y);
    }
  // Guards against two empty maps agreeing with each other.
  EXPECT_GT(painted, 300);
  // Positions through longitude and latitude come back within a
  // ten-thousandth of a cell; only a value on a level's edge may turn.
  EXPECT_LE(differ, painted / 200) << painted;
}

// GetFeatureInfo at a point gives the strikes counted in the cell that
// point falls in, for real-time and day layers, in every format.
TEST_F(Wms, FeatureInfoCountsTheCellsStrikes) {
  struct Point {
    std::string layer, time;
    double lon, lat;
    int count;
  };
  const std::string rt = "M_realtime", rt_time = "TIME=2033-05-10T14:30Z&DIM_WINDOW=60";
  std::vector<Point> points = {{rt, rt_time, 126.0, 38.0, 30}, {rt, rt_time, 127.0, 37.5, 1},
                               {rt, rt_time, 129.0, 35.0, 0},  // before the window
                               {rt, rt_time, 131.0, 33.0, 0}};
  for (const Cell& c : kDayCells) {
    double lon = 0, lat = 0;
    // The half puts the point in the middle of its cell: 500.5 is cut to column 500 below, and a
    // small error in the projection cannot carry it into a neighbour.
    ASSERT_TRUE(grid_lon_lat(c.col + 0.5, c.row + 0.5, &lon, &lat));
    points.push_back({"P_day", "TIME=2033-05-10", lon, lat, c.count});
  }
  for (const Point& p : points) {
    // A small map whose pixel (2, 1) is centred on the point.
    const double d = 0.0002;
    char box[160];
    // Version 1.3.0 takes EPSG:4326 boxes with latitude first. In a map of 5 by 3 pixels the
    // centre of pixel (2, 1) lies 2.5 pixels from the left and 1.5 from the top, hence the
    // margins.
    std::snprintf(box, sizeof box, "%.6f,%.6f,%.6f,%.6f", p.lat - 1.5 * d, p.lon - 2.5 * d, p.lat + 1.5 * d,
                  p.lon + 2.5 * d);
    const std::string qs = "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=" + p.layer + "&" + p.time +
                           "&QUERY_LAYERS=" + p.layer + "&STYLES=&CRS=EPSG:4326&BBOX=" + box +
                           "&WIDTH=5&HEIGHT=3&I=2&J=1";
    SCOPED_TRACE(qs);
    float gx = 0, gy = 0;
    const float lon = static_cast<float>(p.lon), lat = static_cast<float>(p.lat);
    // The expected column and row come from projecting the point directly, not through the map's
    // box and pixel, so a slip in the service's pixel arithmetic shows up here.
    lamcproj(&lon, &lat, &gx, &gy, 0, comp_map_info().map);
    const std::string cell = "column " + std::to_string(static_cast<int>(gx)) + "\nrow " +
                             std::to_string(static_cast<int>(gy)) + "\nstrikes " + std::to_string(p.count) + "\n";
    const fixture::CgiResult plain = run_wms(qs);
    std::string header;
    EXPECT_NE(fixture::split_response(plain.out, &header).find(cell), std::string::npos) << plain.out;
    // rfind with position 0 can match only at the very start, so the value 0 means that the header
    // begins with this text. The other tests use it in the same way.
    EXPECT_EQ(header.rfind("Content-type: text/plain; charset=utf-8\r\nCache-Control: ", 0), 0u) << header;
    const fixture::CgiResult json = run_wms(qs + "&INFO_FORMAT=application/json");
    // The closing comma keeps a count of 3 from matching an answer of 30.
    EXPECT_NE(json.out.find("\"strikes\":" + std::to_string(p.count) + ","), std::string::npos) << json.out;
    const fixture::CgiResult html = run_wms(qs + "&info_format=text/html");
    EXPECT_NE(html.out.find("<td>" + std::to_string(p.count) + "</td>"), std::string::npos) << html.out;
  }
}

// A complete valid GetMap request for the real-time layer, six degrees each way. `extra` must be
// empty or start with an ampersand.
std::string map_query(const std::string& extra) {
  return "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&" + std::string(kRealTime) +
         "&STYLES=&CRS=EPSG:4326&BBOX=34,124,40,130&WIDTH=60&HEIGHT=50&FORMAT=image/png" + extra;
}

TEST_F(Wms, MapsAnyCaseTransparentAndInImage) {
  // Parameter names and enumerated values in any case.
  const fixture::CgiResult lower = run_wms(
      "service=wms&version=1.3.0&request=getmap&layers=M_realtime&time=2033-05-10T14:30Z&dim_window=60&styles=&"
      "crs=epsg:4326&bbox=34,124,40,130&width=60&height=50&format=IMAGE/PNG");
  std::string header, ignored;
  EXPECT_EQ(fixture::split_response(lower.out, &header), fixture::split_response(run_wms(map_query("")).out, &ignored));
  GdImage opaque = fixture::decode_png(fixture::split_response(lower.out, &header));
  ASSERT_TRUE(opaque) << lower.out.substr(0, 400);
  EXPECT_EQ(header.rfind("Content-type: image/png\r\nCache-Control: ", 0), 0u) << header;
  EXPECT_EQ(gdImageSX(opaque.get()), 60);
  EXPECT_EQ(gdImageSY(opaque.get()), 50);
  // The north-west corner has no strikes and no BGCOLOR was asked for, so it shows the default
  // background, white.
  EXPECT_EQ(fixture::rgb_at(opaque.get(), 0, 0), 0xFFFFFF);

  const GdImage clear = fixture::decode_png(fixture::split_response(run_wms(map_query("&TRANSPARENT=TRUE")).out, &header));
  ASSERT_TRUE(clear);
  EXPECT_TRUE(gdImageTrueColor(clear.get()));
  int see_through = 0, painted = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) {
      // The opaque map tells which pixels are empty. An empty pixel counts only when fully
      // transparent and a painted one only when fully opaque; a half-transparent one falls in
      // neither sum, and the total then misses 3000.
      const int c = gdImageGetTrueColorPixel(clear.get(), x, y);
      const bool empty = fixture::rgb_at(opaque.get(), x, y) == 0xFFFFFF;
      see_through += empty && gdTrueColorGetAlpha(c) == gdAlphaTransparent;
      painted += !empty && gdTrueColorGetAlpha(c) == gdAlphaOpaque;
    }
  EXPECT_GT(painted, 0);
  EXPECT_EQ(see_through + painted, 60 * 50);

  // A refused map in an image of the asked size, written in or blank.
  for (const char* mode : {"INIMAGE", "BLANK", "application/vnd.ogc.se_inimage"}) {
    const fixture::CgiResult bad =
        run_wms("SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=nothing&STYLES=&CRS=EPSG:4326&BBOX=34,124,40,130"
                "&WIDTH=60&HEIGHT=50&FORMAT=image/png&EXCEPTIONS=" + std::string(mode));
    const GdImage im = fixture::decode_png(fixture::split_response(bad.out, &header));
    ASSERT_TRUE(im) << mode;
    EXPECT_EQ(gdImageSX(im.get()), 60);
    // The reason is expected on standard error in each mode, also for BLANK, where the image
    // itself does not tell it.
    EXPECT_NE(bad.err.find("LAYERS: 'nothing' is not a layer"), std::string::npos) << bad.err;
  }
}

TEST_F(Wms, BadParametersGet400WithAnExceptionReport) {
  struct Case {
    std::string query;
    // An empty code means that the report must leave the attribute out, not that the code goes
    // unchecked.
    const char* code;  // "" for none
    const char* locator;
  };
  // Appending a parameter that is already here gives it twice, which is refused without a code.
  // That is why STYLES=bright and FORMAT=image/gif appear both appended and in a query written out
  // in full: only the latter reach StyleNotDefined and InvalidFormat.
  const std::string base = "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&STYLES=&FORMAT=image/png&WIDTH=60&HEIGHT=50";
  // Some cases sit right at a limit: I=60 is one past the last column of a map 60 wide, and
  // BBOX=3,2,1,4 has its lower latitude above its upper one. The real-time range of 19 days is
  // 27360 minutes, more than the 20160 advertised for the window.
  const Case cases[] = {
      {"", "MissingParameterValue", "REQUEST"},
      {"SERVICE=WFS&REQUEST=GetCapabilities", "InvalidParameterValue", "SERVICE"},
      {"SERVICE=WMS&REQUEST=GetStyles", "OperationNotSupported", "REQUEST"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326", "MissingParameterValue", "BBOX"},
      {base + "&LAYERS=M_day&CRS=EPSG:9999&BBOX=1,2,3,4", "InvalidCRS", "CRS"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3", "", "BBOX"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326&BBOX=3,2,1,4", "", "BBOX"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4&WIDTH=0", "", "WIDTH"},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&STYLES=&FORMAT=image/png&WIDTH=2000&HEIGHT=5&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4",
       "", "WIDTH"},
      {base + "&LAYERS=X_day&CRS=EPSG:4326&BBOX=1,2,3,4", "LayerNotDefined", "LAYERS"},
      {base + "&LAYERS=M_day&STYLES=bright&CRS=EPSG:4326&BBOX=1,2,3,4", "", "STYLES"},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&STYLES=bright&FORMAT=image/png&WIDTH=60&HEIGHT=50&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4",
       "StyleNotDefined", "STYLES"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4&FORMAT=image/gif", "", "FORMAT"},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&STYLES=&FORMAT=image/gif&WIDTH=60&HEIGHT=50&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4",
       "InvalidFormat", "FORMAT"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4&TIME=2033-13", "InvalidDimensionValue", "TIME"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4&TIME=2033-01-01/2033-06-01", "InvalidDimensionValue", "TIME"},
      {base + "&LAYERS=M_realtime&CRS=EPSG:4326&BBOX=1,2,3,4&TIME=2033-05-01T00:00Z/2033-05-20T00:00Z",
       "InvalidDimensionValue", "TIME"},
      {base + "&LAYERS=M_realtime&CRS=EPSG:4326&BBOX=1,2,3,4&DIM_WINDOW=-5", "InvalidDimensionValue", "DIM_WINDOW"},
      {base + "&LAYERS=M_day&CRS=EPSG:4326&BBOX=1,2,3,4&TRANSPARENT=maybe", "", "TRANSPARENT"},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&STYLES=&WIDTH=60&HEIGHT=50&LAYERS=M_day&CRS=EPSG:4326"
       "&BBOX=1,2,3,4&QUERY_LAYERS=M_day&I=60&J=0",
       "InvalidPoint", "I/J"},
      {"SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&STYLES=&WIDTH=60&HEIGHT=50&LAYERS=M_day&CRS=EPSG:4326"
       "&BBOX=1,2,3,4&QUERY_LAYERS=P_day&I=6&J=0",
       "LayerNotDefined", "QUERY_LAYERS"},
      {"SERVICE=WMS&REQUEST=GetLegendGraphic&LAYER=none&FORMAT=image/png", "LayerNotDefined", "LAYER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const fixture::CgiResult r = run_wms(c.query);
    std::string header;
    const std::string body = fixture::split_response(r.out, &header);
    EXPECT_EQ(header.rfind("Status: 400 Bad Request\r\nContent-type: text/xml; charset=UTF-8\r\n", 0), 0u) << header;
    EXPECT_NE(body.find("<ServiceExceptionReport version=\"1.3.0\""), std::string::npos) << body;
    // Without a code the element is expected to go straight on to its locator, so an unexpected
    // code makes the search below fail.
    const std::string code = *c.code ? " code=\"" + std::string(c.code) + "\"" : "";
    EXPECT_NE(body.find("<ServiceException" + code + " locator=\"" + c.locator + "\">"), std::string::npos) << body;
    // The same one line on standard error.
    EXPECT_EQ(r.err.rfind(std::string(c.locator) + ": ", 0), 0u) << r.err;
  }
  // 1.1.1 has its own report.
  const fixture::CgiResult old = run_wms("SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=M_day&STYLES=&SRS=CRS:84"
                                         "&BBOX=1,2,3,4&WIDTH=5&HEIGHT=5&FORMAT=image/png");
  EXPECT_NE(old.out.find("Content-type: application/vnd.ogc.se_xml\r\n"), std::string::npos) << old.out;
  // The tag closes right after the code: this version's report has no locator attribute, and the
  // message itself starts with the parameter's name, SRS rather than CRS.
  EXPECT_NE(old.out.find("<ServiceException code=\"InvalidSRS\">SRS: "), std::string::npos) << old.out;
}

// What a refusal quotes of the query: bytes outside printable ASCII (a
// newline, a byte that is no UTF-8, markup escaped as XML) written out, so
// that the report stays well-formed and its line on standard error one line.
TEST_F(Wms, RefusalsQuoteTheQueryPrintably) {
  // Decoded, the value is Get, a newline, Map, the byte F1, a less-than sign and an ampersand. F1
  // would open a four-byte UTF-8 sequence, but what follows does not continue it.
  const fixture::CgiResult r = run_wms("SERVICE=WMS&REQUEST=Get%0AMap%F1%3C%26");
  std::string header;
  const std::string body = fixture::split_response(r.out, &header);
  EXPECT_NE(body.find(">REQUEST: &apos;Get\\x0AMap\\xF1&lt;&amp;&apos; is not an operation"), std::string::npos) << body;
  // Standard error gets the same \x escapes but no XML escaping, so the last two characters stand
  // as they are.
  EXPECT_EQ(r.err, "REQUEST: 'Get\\x0AMap\\xF1<&' is not an operation of this service (OperationNotSupported)\n");
  // The two names differ only in case, so the second counts as a repeat. The carriage return in
  // the name must be written out as well.
  const fixture::CgiResult key = run_wms("SERVICE=WMS&REQUEST=GetMap&A%0DB=1&a%0db=2");
  EXPECT_EQ(key.err, "A\\x0DB: given more than once\n");
}

TEST_F(Wms, CapabilitiesNameWhatIsPresent) {
  fixture::CgiRun run;
  run.program = LGT_WMS_CGI_PATH;
  run.query = "SERVICE=WMS&REQUEST=GetCapabilities";
  // The service builds its own address from these two variables, and the href looked for below
  // depends on both.
  run.env = {{"HTTP_HOST", "maps.example:8080"}, {"SCRIPT_NAME", "/cgi-bin/lgtwms.cgi"}};
  const fixture::CgiResult r = fixture::run_cgi(run);
  std::string header;
  const std::string xml = fixture::split_response(r.out, &header);
  EXPECT_EQ(header.rfind("Content-type: text/xml; charset=UTF-8\r\nCache-Control: public, max-age=", 0), 0u) << header;
  for (const char* part :
       {"<WMS_Capabilities version=\"1.3.0\"", "xlink:href=\"http://maps.example:8080/cgi-bin/lgtwms.cgi?\"",
        "<CRS>EPSG:4326</CRS>", "<CRS>EPSG:3857</CRS>", "<CRS>EPSG:5179</CRS>", "<CRS>LGT:GRID</CRS>",
        "<Name>M_realtime</Name>", "<Name>P_year</Name>", "<Name>maplines</Name>", "<EX_GeographicBoundingBox>",
        "<Dimension name=\"window\" units=\"minutes\" default=\"60\">0/20160/1</Dimension>",
        "REQUEST=GetLegendGraphic&amp;VERSION=1.3.0&amp;FORMAT=image/png&amp;LAYER=P_day&amp;STYLE=land"})
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  // The day grid present is a TIME value of its layer and its default.
  const size_t p_day = xml.find("<Name>P_day</Name>");
  ASSERT_NE(p_day, std::string::npos);
  // The search starts at the layer's name, so that it finds this layer's dimension and not that of
  // one listed earlier.
  const std::string dim = xml.substr(xml.find("<Dimension", p_day), 200);
  EXPECT_NE(dim.find("2033-05-10"), std::string::npos) << dim;
  // Equal positions mean that the first default in the excerpt is the one with this date.
  EXPECT_EQ(dim.find("default=\"2033-05-10\""), dim.find("default="));
  const size_t m_rt = xml.find("<Dimension", xml.find("<Name>M_realtime</Name>"));
  // The raw day file of the future date closes the real-time extent.
  const std::string rt = xml.substr(m_rt, xml.find("</Dimension>", m_rt) - m_rt);
  EXPECT_NE(rt.find("/2033-05-10T23:59Z/PT1M"), std::string::npos) << rt;

  // Within the newest file's day the extent ends at now, not at the day's
  // end: a client stepping back from the end starts at the current minute.
  const WmsLayer* layer = find_layer("M_realtime");
  ASSERT_NE(layer, nullptr);
  // Called directly instead of through the CGI, time_extent can be given a chosen present:
  // 12:07:40 on the day of the newest raw file. tm_year counts from 1900 and tm_mon from 0, so 4
  // is May; tm_isdst of -1 leaves daylight saving to mktime. Both sides of the comparison start
  // from the same `now`, so the machine's zone does not matter.
  tm noon{};
  noon.tm_year = 2033 - 1900;
  noon.tm_mon = 4;
  noon.tm_mday = 10;
  noon.tm_hour = 12;
  noon.tm_min = 7;
  noon.tm_sec = 40;
  noon.tm_isdst = -1;
  const time_t now = mktime(&noon);
  const TimeExtent at_noon = time_extent(*layer, now);
  EXPECT_EQ(at_noon.fallback, utc_minute(now));
  // The extent reads start/end/step; what follows the first slash is the end and the step.
  EXPECT_EQ(at_noon.extent.substr(at_noon.extent.find('/') + 1), utc_minute(now) + "/PT1M") << at_noon.extent;

  run.query = "service=WMS&request=GetCapabilities&version=1.1.1";
  const std::string old = fixture::run_cgi(run).out;
  EXPECT_NE(old.find("Content-type: application/vnd.ogc.wms_xml\r\n"), std::string::npos);
  EXPECT_NE(old.find("<WMT_MS_Capabilities version=\"1.1.1\">"), std::string::npos);
  EXPECT_NE(old.find("<SRS>EPSG:4326</SRS>"), std::string::npos);
  // CRS:84 must not be offered in 1.1.1, where a GetMap asking for it is refused with InvalidSRS.
  EXPECT_EQ(old.find("CRS:84"), std::string::npos);
  EXPECT_NE(old.find("<Extent name=\"time\" default=\"2033-05-10\""), std::string::npos);
}

// Maps and cell values carry the other programs' cache policy and
// validators; a client that holds the answer gets a 304 without it.
TEST_F(Wms, CachePolicyAndValidators) {
  const std::string day = "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=P_day&TIME=2033-05-10&STYLES=&CRS=EPSG:4326"
                          "&BBOX=34,124,40,130&WIDTH=40&HEIGHT=30&FORMAT=image/png";
  std::string header;
  fixture::split_response(run_wms(day).out, &header);
  const size_t at = header.find("ETag: \"");
  ASSERT_NE(at, std::string::npos) << header;
  // Skipping six characters passes over the header's name, colon and space but keeps the quotes,
  // which belong to the tag and have to come back in If-None-Match.
  const std::string etag = header.substr(at + 6, header.find("\r\n", at) - at - 6);
  EXPECT_NE(header.find("Cache-Control: public, max-age="), std::string::npos) << header;
  // The same request in another order and case has the same validator.
  fixture::split_response(run_wms("format=image/png&" + day.substr(0, day.find("&FORMAT"))).out, &header);
  EXPECT_NE(header.find("ETag: " + etag), std::string::npos) << header;

  fixture::CgiRun run;
  run.program = LGT_WMS_CGI_PATH;
  run.query = day.c_str();
  run.env = {{"HTTP_IF_NONE_MATCH", etag}};
  const fixture::CgiResult held = fixture::run_cgi(run);
  EXPECT_EQ(held.out.rfind("Status: 304 Not Modified\r\n", 0), 0u) << held.out.substr(0, 200);
  // A 304 carries no body; the client goes on using the image it holds.
  EXPECT_EQ(fixture::split_response(held.out, &header), "");
  // Another day is another answer.
  const std::string other = std::string(day).replace(day.find("2033-05-10"), 10, "2033-05-09");
  run.query = other.c_str();
  EXPECT_EQ(fixture::run_cgi(run).out.rfind("Content-type: image/png\r\n", 0), 0u);
  // Two density layers: revalidated every time.
  fixture::split_response(run_wms(std::string(day).replace(day.find("P_day"), 5, "P_day,M_day")).out, &header);
  // no-cache lets a client store the answer but makes it ask again before each use.
  EXPECT_NE(header.find("Cache-Control: no-cache\r\n"), std::string::npos) << header;
}

TEST_F(Wms, LegendIsThePicturesStrip) {
  std::string header;
  const fixture::CgiResult r =
      run_wms("SERVICE=WMS&REQUEST=GetLegendGraphic&VERSION=1.3.0&FORMAT=image/png&LAYER=M_day&HEIGHT=300");
  const GdImage im = fixture::decode_png(fixture::split_response(r.out, &header));
  ASSERT_TRUE(im);
  EXPECT_EQ(gdImageSX(im.get()), kLegendWidth + 1);
  EXPECT_EQ(gdImageSY(im.get()), 300);
  // Top box: the highest level; the boxes of the colour table's levels end
  // inside the picture, the lowest level just above its bottom.
  EXPECT_EQ(fixture::rgb_at(im.get(), 5, 2), fixture::level_rgb(8));
  EXPECT_EQ(fixture::rgb_at(im.get(), 5, 280), fixture::level_rgb(0));
  EXPECT_EQ(fixture::rgb_at(im.get(), 5, 295), fixture::kBackgroundRgb);
  // 59 is the first height below the accepted range, so this pins its lower end.
  EXPECT_NE(run_wms("SERVICE=WMS&REQUEST=GetLegendGraphic&LAYER=M_day&HEIGHT=59").out.find("is outside 60 to 1441"),
            std::string::npos);
}

}  // namespace
