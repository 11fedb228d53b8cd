/*
 * Builds the service's capabilities document as a single string, and provides the address,
 * escaping and bounding-box helpers it needs. capabilities_xml appends to a Doc from top to
 * bottom, so the order of its statements is the element order that the 1.3.0 schema or the 1.1.1
 * DTD sees. Text given to Doc::el is escaped there, while text streamed with << goes in as it
 * stands and must be markup or already escaped. CRSs and boxes come from offered_crs through
 * grid_bounds; layers, styles and time ranges come from the tables and time_extent of
 * wms/layers.h.
 */
#include "wms/capabilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "params/request_limits.h"
#include "params/view_geometry.h"
#include "wms/crs.h"
#include "wms/layers.h"

namespace {

constexpr int kLegendHeight = 200;  // the LegendURL's picture
constexpr int kLayerLimit = 4;      // layers of one GetMap
// Counts intervals, not points: k runs from 0 to 100 inclusive, so an edge gives 101 points and
// the four edges 404, with each corner taken twice.
constexpr int kDensifyPoints = 100;  // points per edge when bounds are transformed

// Ten significant digits without trailing zeros: 12345678.9012 becomes "12345678.9". That is
// enough for both degrees and metres.
std::string num(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

struct Doc {
  std::string out;
  Doc& operator<<(const std::string& s) {
    out += s;
    return *this;
  }
  // <tag>text</tag>
  Doc& el(const char* tag, const std::string& text) {
    out += std::string("<") + tag + ">" + xml_escape(text) + "</" + tag + ">\n";
    return *this;
  }
};

// The address lands inside an attribute, so the '&' between its query parameters has to be escaped
// here; callers pass it raw.
std::string href(const std::string& url) {
  return "<OnlineResource xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:type=\"simple\" xlink:href=\"" +
         xml_escape(url) + "\"/>\n";
}

// The trailing '?' lets a client append its "KEY=value" pairs directly to the address.
std::string dcp(const std::string& url) {
  return "<DCPType><HTTP><Get>" + href(url + "?") + "</Get></HTTP></DCPType>\n";
}

std::string layer_title(const WmsLayer& l) {
  // Must come first: the lines layer has null network and kind pointers, which the code below
  // dereferences.
  if (l.lines()) return "Coastlines and borders";
  const std::string kind = l.kind->real_time() ? "real-time strikes (a window of minutes ending at TIME)"
                                               : std::string("strikes per ") + l.kind->name;
  return std::string("Network ") + l.network->letter + ": " + kind;
}

}  // namespace

// Looks at each input character once, so the ampersands that the replacements bring in are not
// escaped again. Escaping a text twice would do so, hence each value must pass through here a
// single time. Other bytes, those of UTF-8 included, go through unchanged.
std::string xml_escape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default: o += c;
    }
  }
  return o;
}

std::string service_url() {
  const char* https = std::getenv("HTTPS");
  const char* host = std::getenv("HTTP_HOST");
  const char* name = std::getenv("SERVER_NAME");
  const char* port = std::getenv("SERVER_PORT");
  const char* script = std::getenv("SCRIPT_NAME");
  const bool secure = https && (std::strcmp(https, "on") == 0 || std::strcmp(https, "1") == 0);
  std::string h = host && *host ? host : "";
  if (h.empty()) {
    h = name && *name ? name : "localhost";
    if (port && *port && std::strcmp(port, secure ? "443" : "80") != 0) h += std::string(":") + port;
  }
  return std::string(secure ? "https://" : "http://") + h + (script && *script ? script : "/cgi-bin/lgtwms.cgi");
}

// The extremes of a smooth one-to-one map over a rectangle lie on its
// edges: the edges' points, transformed, give the box.
bool grid_bounds(const OfferedCrs& crs, double* minx, double* miny, double* maxx, double* maxy) {
  // The last entry of offered_crs is the grid's own CRS, whose metres grid_metres produces; this
  // depends on the order of that table.
  const PjHandle p = between(offered_crs().back(), crs);
  if (!p) return false;
  std::vector<double> x, y;
  for (int k = 0; k <= kDensifyPoints; ++k) {
    // t moves along an edge in grid positions from 0 to kGridSize - 1; k = 50 is the middle of the
    // edge.
    const double t = static_cast<double>(k) * (kGridSize - 1) / kDensifyPoints;
    // One point on each edge in turn: south (row 0), north, west and east. Corners alone would not
    // do, since a straight grid edge is curved in most other projections and can bulge beyond
    // them.
    for (const auto& [c, r] : {std::pair{t, 0.0}, std::pair{t, kGridSize - 1.0}, std::pair{0.0, t},
                               std::pair{kGridSize - 1.0, t}}) {
      double mx = 0, my = 0;
      grid_metres(c, r, &mx, &my);
      x.push_back(mx);
      y.push_back(my);
    }
  }
  // Works in place: x and y hold grid metres before the call and coordinates of `crs` after it.
  proj_trans_generic(p.get(), PJ_FWD, x.data(), sizeof(double), x.size(), y.data(), sizeof(double), y.size(),
                     nullptr, 0, 0, nullptr, 0, 0);
  *minx = *miny = HUGE_VAL;
  *maxx = *maxy = -HUGE_VAL;
  for (size_t k = 0; k < x.size(); ++k) {
    // PROJ marks a point it cannot transform with HUGE_VAL. One such point rejects the whole box,
    // and by then the outputs may hold the extremes of the earlier points, so they mean something
    // only when the result is true.
    if (!std::isfinite(x[k]) || !std::isfinite(y[k]) || x[k] == HUGE_VAL) return false;
    *minx = std::min(*minx, x[k]);
    *maxx = std::max(*maxx, x[k]);
    *miny = std::min(*miny, y[k]);
    *maxy = std::max(*maxy, y[k]);
  }
  return true;
}

std::string capabilities_xml(const std::string& version, const std::string& url, time_t now) {
  // Any version other than "1.3.0" gets the 1.1.1 form, so the caller has to settle the version
  // beforehand.
  const bool v13 = version == "1.3.0";
  const char* crs_tag = v13 ? "CRS" : "SRS";
  Doc d;
  d << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (v13) {
    d << "<WMS_Capabilities version=\"1.3.0\" xmlns=\"http://www.opengis.net/wms\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://www.opengis.net/wms "
         "http://schemas.opengis.net/wms/1.3.0/capabilities_1_3_0.xsd\">\n";
  } else {
    d << "<!DOCTYPE WMT_MS_Capabilities SYSTEM \"http://schemas.opengis.net/wms/1.1.1/WMS_MS_Capabilities.dtd\">\n"
         "<WMT_MS_Capabilities version=\"1.1.1\">\n";
  }
  d << "<Service>\n";
  d.el("Name", v13 ? "WMS" : "OGC:WMS").el("Title", "Lightning density");
  d.el("Abstract",
       "Strike density of two lightning networks on a 1440 x 1440 grid of 2 km cells: real-time windows of "
       "minutes and sums of days, months and years. The grid's own Lambert conformal CRS " +
           std::string(kGridCrsName) + " is " + grid_crs_definition());
  d << href(url);
  d.el("Fees", "none").el("AccessConstraints", "none");
  // These limits have a place only in the 1.3.0 schema; the 1.1.1 DTD has no such elements.
  if (v13)
    d.el("LayerLimit", std::to_string(kLayerLimit))
        .el("MaxWidth", std::to_string(limits::kMaxDisp))
        .el("MaxHeight", std::to_string(limits::kMaxDisp));
  d << "</Service>\n<Capability>\n<Request>\n";
  d << "<GetCapabilities>\n";
  d.el("Format", v13 ? "text/xml" : "application/vnd.ogc.wms_xml");
  d << dcp(url) << "</GetCapabilities>\n<GetMap>\n";
  d.el("Format", "image/png");
  d << dcp(url) << "</GetMap>\n<GetFeatureInfo>\n";
  d.el("Format", "text/plain").el("Format", "application/json").el("Format", "text/html");
  d << dcp(url) << "</GetFeatureInfo>\n";
  // The 1.1.1 DTD has an element for this operation, the 1.3.0 schema does not; in both forms
  // clients find the legends through each style's LegendURL.
  if (!v13) {
    d << "<GetLegendGraphic>\n";
    d.el("Format", "image/png");
    d << dcp(url) << "</GetLegendGraphic>\n";
  }
  d << "</Request>\n<Exception>\n";
  if (v13)
    d.el("Format", "XML").el("Format", "INIMAGE").el("Format", "BLANK");
  else
    d.el("Format", "application/vnd.ogc.se_xml")
        .el("Format", "application/vnd.ogc.se_inimage")
        .el("Format", "application/vnd.ogc.se_blank");
  d << "</Exception>\n<Layer>\n";
  d.el("Title", "Lightning");
  // Listed once on the parent layer, from which the named layers below inherit. CRS:84 is an
  // identifier of 1.3.0, so the 1.1.1 form leaves it out here and among the boxes.
  for (const OfferedCrs& c : offered_crs())
    if (v13 || std::strcmp(c.name, "CRS:84") != 0) d.el(crs_tag, c.name);

  double w = 0, s = 0, e = 0, n = 0;
  // The pointer cannot be null, as CRS:84 is a fixed entry of offered_crs. Its box comes as west,
  // south, east, north in degrees.
  const OfferedCrs& geo = *find_crs("CRS:84");
  grid_bounds(geo, &w, &s, &e, &n);
  if (v13) {
    d << "<EX_GeographicBoundingBox>\n";
    d.el("westBoundLongitude", num(w)).el("eastBoundLongitude", num(e));
    d.el("southBoundLatitude", num(s)).el("northBoundLatitude", num(n));
    d << "</EX_GeographicBoundingBox>\n";
  } else {
    d << "<LatLonBoundingBox minx=\"" + num(w) + "\" miny=\"" + num(s) + "\" maxx=\"" + num(e) + "\" maxy=\"" +
             num(n) + "\"/>\n";
  }
  for (const OfferedCrs& c : offered_crs()) {
    if (!v13 && std::strcmp(c.name, "CRS:84") == 0) continue;
    double x0, y0, x1, y1;
    // A CRS whose box cannot be computed stays in the list above and merely goes without a
    // BoundingBox.
    if (!grid_bounds(c, &x0, &y0, &x1, &y1)) continue;
    // 1.3.0 wants the box in the CRS's own axis order, while grid_bounds gives easting first. For
    // EPSG:4326 a box from 120 east, 30 north has minx 30 and miny 120 after the swap. 1.1.1 keeps
    // easting first throughout.
    if (v13 && c.north_first) {
      std::swap(x0, y0);
      std::swap(x1, y1);
    }
    d << std::string("<BoundingBox ") + crs_tag + "=\"" + c.name + "\" minx=\"" + num(x0) + "\" miny=\"" +
             num(y0) + "\" maxx=\"" + num(x1) + "\" maxy=\"" + num(y1) + "\"/>\n";
  }

  // Kept with raw '&' characters, because href escapes the finished address.
  const std::string legend_base = url + "?SERVICE=WMS&REQUEST=GetLegendGraphic&VERSION=" + version +
                                  "&FORMAT=image/png&LAYER=";
  for (const WmsLayer& l : wms_layers()) {
    d << (l.lines() ? "<Layer queryable=\"0\" opaque=\"0\">\n" : "<Layer queryable=\"1\" opaque=\"0\">\n");
    d.el("Name", l.name).el("Title", layer_title(l));
    if (!l.lines()) {
      const TimeExtent t = time_extent(l, now);
      if (v13) {
        d << "<Dimension name=\"time\" units=\"ISO8601\" default=\"" + xml_escape(t.fallback) +
                 "\" nearestValue=\"0\">" + xml_escape(t.extent) + "</Dimension>\n";
        // The range reads minimum/maximum/step: from 0 minutes to the kind's cap, in steps of one.
        // resolve_time enforces the same cap.
        if (l.kind->real_time())
          d << std::string("<Dimension name=\"") + kWindowDimension + "\" units=\"minutes\" default=\"" +
                   std::to_string(kDefaultWindow) + "\">0/" + std::to_string(l.kind->cap) + "/1</Dimension>\n";
      } else {
        // 1.1.1 splits a dimension in two: Dimension declares name and units, Extent holds default
        // and values. The DTD wants every Dimension before the first Extent, hence the two
        // separate tests for real-time kinds.
        d << "<Dimension name=\"time\" units=\"ISO8601\"/>\n";
        if (l.kind->real_time())
          d << std::string("<Dimension name=\"") + kWindowDimension + "\" units=\"minutes\"/>\n";
        d << "<Extent name=\"time\" default=\"" + xml_escape(t.fallback) + "\" nearestValue=\"0\">" +
                 xml_escape(t.extent) + "</Extent>\n";
        if (l.kind->real_time())
          d << std::string("<Extent name=\"") + kWindowDimension + "\" default=\"" +
                   std::to_string(kDefaultWindow) + "\">0/" + std::to_string(l.kind->cap) + "/1</Extent>\n";
      }
    }
    // The density styles mean nothing for the lines layer, so it announces a single style of its
    // own.
    const std::vector<WmsStyle> line_style = {{"lines", "Map lines", 'N'}};
    for (const WmsStyle& st : l.lines() ? line_style : wms_styles()) {
      d << "<Style>\n";
      d.el("Name", st.name).el("Title", st.title);
      d << "<LegendURL width=\"" + std::to_string(kLegendWidth + 1) + "\" height=\"" +
               std::to_string(kLegendHeight) + "\">\n";
      d.el("Format", "image/png");
      // HEIGHT repeats the height announced in LegendURL, so that the picture fetched has the size
      // promised.
      d << href(legend_base + l.name + "&STYLE=" + st.name + "&HEIGHT=" + std::to_string(kLegendHeight));
      d << "</LegendURL>\n</Style>\n";
    }
    d << "</Layer>\n";
  }
  d << "</Layer>\n</Capability>\n" << (v13 ? "</WMS_Capabilities>\n" : "</WMT_MS_Capabilities>\n");
  return d.out;
}
