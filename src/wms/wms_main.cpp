/*
 * Answers one map service request taken from QUERY_STRING: a capabilities document, a map, the
 * values at a pixel or a legend. serve_wms looks for the health query, parses the keys, settles
 * the version and then branches on REQUEST. A refusal travels as a WmsError, of which the first is
 * kept, and ends as an exception report or picture; a server-side fault goes back as a
 * RequestError. Maps and pixel values follow one order: parse, work out the cache fields, try a
 * 304, and read data last, so an answer the client still holds costs no drawing.
 */
#include "wms/wms_main.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cgi/cgi.h"
#include "cgi/http_cache.h"
#include "cgi/request_guard.h"
#include "params/request_limits.h"
#include "request/answer_cache.h"
#include "request/health.h"
#include "wms/capabilities.h"

namespace {

// The most names LAYERS may hold. They are counted before being looked up, so a repeated name
// counts again.
constexpr int kLayerLimit = 4;
constexpr int kDefaultLegendHeight = 200;
constexpr char kPng[] = "image/png";
// In seconds, one day.
constexpr int kLegendMaxAge = 86400;

// What caches are told about a map or a cell value: the policy and
// validators of the other programs (request/answer_cache.h) for the one
// density layer it reads (or none); a request of several density layers
// is revalidated every time.
struct MapCache {
  // While this is false no 304 is sent, and the no-cache fields below go out with the answer.
  bool known = false;
  AnswerCache cache;
  std::string fields = "Cache-Control: no-cache\r\n";
};
// Counts the density layers and keeps the last one met with its style, which is the right one when
// the count ends at 1. With none, as for map lines alone, `var` stays zeroed and no time label is
// added.
MapCache map_cache(const Kvp& kvp, const MapRequest& req, bool picture, time_t now) {
  MapCache m;
  const WmsLayer* one = nullptr;
  const WmsStyle* style = nullptr;
  int density = 0;
  for (size_t k = 0; k < req.layers.size(); ++k)
    if (!req.layers[k]->lines()) {
      ++density;
      one = req.layers[k];
      style = req.styles[k];
    }
  if (density > 1) return m;
  PARAM_INFO var{};
  std::string canonical = "wms:" + kvp.canonical();
  if (one) {
    WmsError err;
    // Resolved with the same `now` that the drawing call gets, so the label and the picture speak
    // of the same moment.
    const WmsTime when = resolve_time(*one, req.time, req.window, style->comp_flg, now, &err);
    // The refusal is not reported from here. The result stays unknown, and the drawing call that
    // follows is left to set the caller's error.
    if (err) return m;
    var = when.var;
    canonical += "#" + when.label;  // what a default or "current" stood for
  }
  m.known = true;
  // Has to come after the label is added: a request without TIME has the same keys an hour later,
  // and the label is what tells the two answers apart.
  m.cache = answer_cache(canonical, var, picture, now, cache_settings_from_env());
  m.fields = cache_fields(m.cache);
  return m;
}

// Whether the client already holds the answer: then a 304 is sent.
bool answered_from_client(const MapCache& m) {
  // Either header may be absent, in which case getenv hands on a null pointer.
  if (!m.known || !client_holds(m.cache, std::getenv("HTTP_IF_NONE_MATCH"), std::getenv("HTTP_IF_MODIFIED_SINCE")))
    return false;
  // The 304 carries the same cache fields as the full answer would.
  cgiHeader(304, m.fields.c_str());
  return true;
}

// Takes a whole decimal number from `lo` to `hi`, both included; "12px" stops at the p and is
// refused. `*out` is written on success alone, so a default set by the caller outlives a refusal.
bool to_int(const std::string& s, long lo, long hi, int* out) {
  if (s.empty()) return false;
  // strtol sets errno on overflow but does not clear it, so an old value would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool to_double(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod reads "nan" and "inf" as numbers and turns 1e999 into infinity. A NaN would pass the
  // BBOX test for min below max, because comparisons with it are false.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "image/png", optionally with parameters ("image/png; mode=8bit").
bool is_png(const std::string& format) {
  // Without a semicolon find gives npos, and substr then takes the whole text.
  const std::string base = format.substr(0, format.find(';'));
  return same_word(base, kPng);
}

// Returns the value of `key`, or of `alt` where `key` is absent. A key that is present but empty
// counts as missing and does not fall back to `alt`. The value is returned even if `err` was
// already set, so callers test `err` before using it.
std::string required(const Kvp& kvp, const char* key, WmsError* err, const char* alt = nullptr) {
  std::optional<std::string> v = kvp.get(key);
  if (!v && alt) v = kvp.get(alt);
  if (!v || v->empty()) {
    // An earlier refusal is kept, and the message names the main key even where `alt` was tried.
    if (!*err) *err = wms_bad(key, "missing", "MissingParameterValue");
    return {};
  }
  return *v;
}

// `extra` is appended behind the type line, so it has to be whole header lines, each ending in CR
// LF, or empty.
void send_body(const char* type, const std::string& body, int status = 200, const std::string& extra = "") {
  const std::string fields = std::string("Content-type: ") + type + "\r\n" + extra;
  cgiHeader(status, fields.c_str());
  cgiWrite(body.data(), body.size());
}

void log_refusal(const WmsError& err) {
  // The temporary string with the closing bracket lives until fprintf returns, so its c_str() is
  // valid for the call.
  std::fprintf(stderr, "%s: %s%s%s\n", err.locator.c_str(), err.message.c_str(), err.code.empty() ? "" : " (",
               err.code.empty() ? "" : (err.code + ")").c_str());
}

// Logs the refusal itself, so callers must not log it again. The status comes from the error, and
// the cache field from that status.
void send_exception(const std::string& version, const WmsError& err) {
  log_refusal(err);
  const char* type = version == "1.1.1" ? "application/vnd.ogc.se_xml" : "text/xml; charset=UTF-8";
  send_body(type, exception_xml(version, err), err.status, error_cache_field(err.status));
}

std::string json_text(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    // Quotes and backslashes get a backslash in front; control characters are dropped, not
    // escaped.
    if (c == '"' || c == '\\') o += '\\';
    // Without the cast, bytes of UTF-8 text above 0x7F would be negative where char is signed, and
    // be dropped as control characters.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    o += c;
  }
  return o + "\"";
}

// Writes the cells in the asked format and sets `*type` to match. serve_wms has refused unknown
// formats before, so the last branch stands for text/plain.
std::string info_body(const std::string& format, const std::vector<CellInfo>& cells, std::string* type) {
  char buf[512];
  std::string o;
  if (same_word(format, "application/json")) {
    *type = "application/json";
    o = "{\"type\":\"FeatureCollection\",\"features\":[";
    bool first = true;
    for (const CellInfo& c : cells) {
      // A point off the grid gives no feature, so the list can be empty and is still valid JSON.
      if (!c.in_grid) continue;
      // GeoJSON wants the longitude first.
      std::snprintf(buf, sizeof buf,
                    "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[%.6f,%.6f]},"
                    "\"properties\":{\"layer\":%s,\"time\":%s,\"column\":%d,\"row\":%d,\"strikes\":%d,"
                    "\"level\":%d}}",
                    c.lon, c.lat, json_text(c.layer).c_str(), json_text(c.time).c_str(), c.col, c.row, c.count,
                    c.level);
      // `first` changes when a feature is written, not when a cell is passed over, so a skipped
      // first cell leaves no leading comma.
      o += (first ? "" : ",") + std::string(buf);
      first = false;
    }
    return o + "]}\n";
  }
  if (same_word(format, "text/html")) {
    *type = "text/html; charset=utf-8";
    o = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Lightning</title></head><body>\n"
        "<table border=\"1\"><tr><th>layer</th><th>time</th><th>longitude</th><th>latitude</th><th>column</th>"
        "<th>row</th><th>strikes</th><th>level</th></tr>\n";
    for (const CellInfo& c : cells) {
      if (!c.in_grid) continue;
      // Layer and time are escaped because they land in markup.
      std::snprintf(buf, sizeof buf,
                    "<tr><td>%s</td><td>%s</td><td>%.6f</td><td>%.6f</td><td>%d</td><td>%d</td><td>%d</td>"
                    "<td>%d</td></tr>\n",
                    xml_escape(c.layer).c_str(), xml_escape(c.time).c_str(), c.lon, c.lat, c.col, c.row,
                    c.count, c.level);
      o += buf;
    }
    return o + "</table>\n</body></html>\n";
  }
  *type = "text/plain; charset=utf-8";
  for (const CellInfo& c : cells) {
    // Here a point off the grid is reported in words, unlike in the two formats above, which leave
    // it out.
    if (!c.in_grid) {
      o += "layer " + c.layer + ": no grid cell at this point\n";
      continue;
    }
    std::snprintf(buf, sizeof buf,
                  "layer %s\ntime %s\nlongitude %.6f\nlatitude %.6f\ncolumn %d\nrow %d\nstrikes %d\nlevel %d\n",
                  c.layer.c_str(), c.time.c_str(), c.lon, c.lat, c.col, c.row, c.count, c.level);
    o += buf;
  }
  return o;
}

RequestError serve_wms() {
  const char* query = std::getenv("QUERY_STRING");
  // The other programs' health answer: no map client sends this query.
  if (query && std::strcmp(query, kHealthQuery) == 0) {
    // Sent before the keys are parsed, so that the health query is not refused for lacking
    // REQUEST.
    send_health();
    return {};
  }
  WmsError err;
  const Kvp kvp = Kvp::parse(query ? query : "", &err);
  const time_t now = std::time(nullptr);
  if (err) {
    // No version has been settled yet, so the report takes the 1.3.0 form.
    send_exception("1.3.0", err);
    return {};
  }
  const std::string request = kvp.get_or("REQUEST", "");
  // "capabilities", like "map" below, is the operation's name in WMS 1.0.
  const bool caps = same_word(request, "GetCapabilities") || same_word(request, "capabilities");
  const std::string version = negotiated_version(kvp, caps, &err);
  const std::string service = kvp.get_or("SERVICE", "WMS");
  // Version, service and request are checked in this order, and the first refusal is the one
  // reported.
  if (!err && !same_word(service, "WMS")) err = wms_bad("SERVICE", "'" + service + "' is not WMS", "InvalidParameterValue");
  if (!err && request.empty()) err = wms_bad("REQUEST", "missing", "MissingParameterValue");
  if (err) {
    send_exception(version, err);
    return {};
  }

  if (caps) {
    // The real-time layers' default and extent move on with every minute.
    const std::string fields = "Cache-Control: public, max-age=" + std::to_string(60 - now % 60) + "\r\n";
    // The age runs to the next full minute: at 45 seconds past it is 15, on the minute itself 60,
    // so it does not fall to 0.
    send_body(version == "1.3.0" ? "text/xml; charset=UTF-8" : "application/vnd.ogc.wms_xml",
              capabilities_xml(version, service_url(), now), 200, fields);
    return {};
  }

  RequestError fault;
  if (same_word(request, "GetMap") || same_word(request, "map")) {
    const ExceptionMode mode = parse_exception_mode(kvp);
    // After a refusal `req` still holds what was read up to then; the exception picture below
    // takes its size and colours from it.
    MapRequest req = parse_map_request(kvp, version, true, &err);
    MapCache cache;
    if (!err) {
      cache = map_cache(kvp, req, true, now);
      if (answered_from_client(cache)) return {};
    }
    std::string png;
    if (!err) png = render_map(req, now, &err, &fault);
    // Tested before `err`, and before anything is sent, so the caller can still answer with the
    // fault.
    if (fault) return fault;
    if (err) {
      // A picture in place of the map where the client asked for one and the
      // frame can be drawn.
      if (mode != ExceptionMode::kXml && req.frame.width > 0 && req.frame.height > 0) {
        // send_exception logs for itself; the picture path has to do it here.
        log_refusal(err);
        // The picture goes out with status 200. kBlank passes an empty message, which leaves the
        // background alone.
        send_body(kPng, render_exception_image(req.frame.width, req.frame.height, req.bgcolor, req.transparent,
                                               mode == ExceptionMode::kInImage ? err.message : ""));
      } else {
        send_exception(version, err);
      }
      return {};
    }
    send_body(kPng, png, 200, cache.fields);
    return {};
  }

  if (same_word(request, "GetFeatureInfo")) {
    // No FORMAT is required here: the answer's type comes from INFO_FORMAT.
    MapRequest req = parse_map_request(kvp, version, false, &err);
    const bool v13 = version == "1.3.0";
    int i = 0, j = 0;
    std::vector<const WmsLayer*> queried;
    std::string format = kvp.get_or("INFO_FORMAT", "text/plain");
    if (!err) {
      for (const std::string& name : split_commas(required(kvp, "QUERY_LAYERS", &err))) {
        // If QUERY_LAYERS is missing, the error is already set; going on would replace it with
        // LayerNotDefined for an empty name. It also stops the loop at the first bad name.
        if (err) break;
        const WmsLayer* l = find_layer(name);
        bool listed = false;
        // Both pointers come from find_layer, so comparing them compares the layers.
        for (const WmsLayer* m : req.layers) listed = listed || m == l;
        if (!l || !listed)
          err = wms_bad("QUERY_LAYERS", "'" + name + "' is not one of LAYERS", "LayerNotDefined");
        else if (l->lines())
          err = wms_bad("QUERY_LAYERS", "'" + name + "' cannot be queried", "LayerNotQueryable");
        else
          queried.push_back(l);
      }
    }
    if (!err && !same_word(format, "text/plain") && !same_word(format, "application/json") &&
        !same_word(format, "text/html"))
      err = wms_bad("INFO_FORMAT", "'" + format + "' is not text/plain, application/json or text/html",
                    "InvalidFormat");
    const char* ik = v13 ? "I" : "X";
    const char* jk = v13 ? "J" : "Y";
    const std::string is = required(kvp, ik, &err, v13 ? "X" : "I"), js = required(kvp, jk, &err, v13 ? "Y" : "J");
    // Pixels count from 0, so a map 600 wide takes 0 to 599.
    if (!err && (!to_int(is, 0, req.frame.width - 1, &i) || !to_int(js, 0, req.frame.height - 1, &j)))
      err = wms_bad(std::string(ik) + "/" + jk, "'" + is + "," + js + "' is not a pixel of the map", "InvalidPoint");
    if (err) {
      send_exception(version, err);
      return {};
    }
    // The queried layers with their styles, in the order of LAYERS.
    MapRequest only = req;
    // The frame and time values stay as copied; the two lists are refilled together, since styles
    // are matched to layers by position.
    only.layers.clear();
    only.styles.clear();
    for (size_t k = 0; k < req.layers.size(); ++k)
      for (const WmsLayer* q : queried)
        if (q == req.layers[k]) {
          only.layers.push_back(req.layers[k]);
          only.styles.push_back(req.styles[k]);
        }
    // Built from the queried layers, not the drawn ones: a map of two density layers with one
    // queried still gets validators.
    const MapCache cache = map_cache(kvp, only, false, now);
    if (answered_from_client(cache)) return {};
    const std::vector<CellInfo> cells = feature_info(only, i, j, now, &err, &fault);
    if (fault) return fault;
    if (err) {
      send_exception(version, err);
      return {};
    }
    std::string type;
    const std::string body = info_body(format, cells, &type);
    send_body(type.c_str(), body, 200, cache.fields);
    return {};
  }

  if (same_word(request, "GetLegendGraphic")) {
    const std::string name = required(kvp, "LAYER", &err);
    // Stays null after an error, which the check before render_legend catches before it is
    // dereferenced.
    const WmsLayer* layer = err ? nullptr : find_layer(name);
    if (!err && !layer) err = wms_bad("LAYER", "'" + name + "' is not a layer", "LayerNotDefined");
    const std::string format = kvp.get_or("FORMAT", kPng);
    if (!err && !is_png(format)) err = wms_bad("FORMAT", "'" + format + "' is not image/png", "InvalidFormat");
    int height = kDefaultLegendHeight;
    const std::string h = kvp.get_or("HEIGHT", "");
    // An absent or empty HEIGHT keeps the default of 200.
    if (!err && !h.empty() && !to_int(h, kMinLegendHeight, limits::kMaxDisp, &height))
      err = wms_bad("HEIGHT", "'" + h + "' is outside " + std::to_string(kMinLegendHeight) + " to " +
                                  std::to_string(limits::kMaxDisp));
    if (err) {
      send_exception(version, err);
      return {};
    }
    const std::string png = render_legend(*layer, height, &fault);
    if (fault) return fault;
    send_body(kPng, png, 200, "Cache-Control: public, max-age=" + std::to_string(kLegendMaxAge) + "\r\n");
    return {};
  }

  send_exception(version, wms_bad("REQUEST", "'" + request + "' is not an operation of this service",
                                  "OperationNotSupported"));
  return {};
}

}  // namespace

// Picks the version to answer in, and returns a usable one even when it sets `err`, because the
// exception report is written in it. With neither VERSION nor WMTVER it is 1.3.0.
std::string negotiated_version(const Kvp& kvp, bool capabilities, WmsError* err) {
  std::optional<std::string> v = kvp.get("VERSION");
  if (!v || v->empty()) v = kvp.get("WMTVER");
  if (!v || v->empty()) return "1.3.0";
  int major = 0, minor = 0, patch = 0;
  // Two numbers are enough: "1.3" leaves `patch` at 0 and counts as 1.3.0.
  if (std::sscanf(v->c_str(), "%d.%d.%d", &major, &minor, &patch) < 2) {
    if (!*err) *err = wms_bad("VERSION", "'" + *v + "' is not a version number", "InvalidParameterValue");
    return "1.3.0";
  }
  // Two decimal digits each for minor and patch: 1.3.0 becomes 10300 and 1.1.1 becomes 10101.
  const long n = major * 10000L + minor * 100L + patch;
  // Capabilities requests are negotiated, not refused: 1.2.0 (10200) gets 1.1.1, and 1.4.0 (10400)
  // gets 1.3.0.
  if (capabilities) return n >= 10300 ? "1.3.0" : "1.1.1";
  if (n == 10300) return "1.3.0";
  if (n == 10101 || n == 10100) return "1.1.1";
  if (!*err) *err = wms_bad("VERSION", "'" + *v + "' is not 1.3.0 or 1.1.1", "InvalidParameterValue");
  return n > 10300 ? "1.3.0" : "1.1.1";
}

// Matches by the ending, so a bare word and a longer media type ending in it are read alike. Any
// other value gives XML.
ExceptionMode parse_exception_mode(const Kvp& kvp) {
  const std::string e = kvp.get_or("EXCEPTIONS", "XML");
  const auto ends = [&](const char* word) {
    const size_t n = std::strlen(word);
    // The length test comes first; without it the subtraction would wrap around for a short value.
    return e.size() >= n && same_word(e.substr(e.size() - n), word);
  };
  if (ends("INIMAGE")) return ExceptionMode::kInImage;
  if (ends("BLANK")) return ExceptionMode::kBlank;
  return ExceptionMode::kXml;
}

// Reads the keys in a fixed order and stops at the first refusal, once size, background and
// transparency have been read. On an error the result is partly filled, and `styles` may be
// shorter than `layers`.
MapRequest parse_map_request(const Kvp& kvp, const std::string& version, bool need_format, WmsError* err) {
  MapRequest r;
  const bool v13 = version == "1.3.0";
  // The picture's size first, so that an exception can be drawn in it.
  const std::string ws = required(kvp, "WIDTH", err), hs = required(kvp, "HEIGHT", err);
  const std::string range = " is outside 1 to " + std::to_string(limits::kMaxDisp);
  if (!*err && !to_int(ws, 1, limits::kMaxDisp, &r.frame.width)) *err = wms_bad("WIDTH", "'" + ws + "'" + range);
  if (!*err && !to_int(hs, 1, limits::kMaxDisp, &r.frame.height)) *err = wms_bad("HEIGHT", "'" + hs + "'" + range);
  // One bad side clears both, which tells serve_wms that no exception picture can be drawn.
  if (*err) r.frame.width = r.frame.height = 0;

  const std::string bg = kvp.get_or("BGCOLOR", "0xFFFFFF");
  char* end = nullptr;
  // Exactly eight characters starting with 0x: "0x00FF00" gives 65280. Any other shape gives -1
  // and leaves `end` null.
  const long rgb = bg.size() == 8 && (bg[1] == 'x' || bg[1] == 'X') && bg[0] == '0' ? std::strtol(bg.c_str() + 2, &end, 16) : -1;
  if (rgb < 0 || !end || *end != '\0') {
    if (!*err) *err = wms_bad("BGCOLOR", "'" + bg + "' is not 0xRRGGBB");
  } else {
    r.bgcolor = static_cast<int>(rgb);
  }
  const std::string tr = kvp.get_or("TRANSPARENT", "FALSE");
  if (same_word(tr, "TRUE")) {
    r.transparent = true;
  } else if (!same_word(tr, "FALSE") && !*err) {
    *err = wms_bad("TRANSPARENT", "'" + tr + "' is not TRUE or FALSE");
  }

  const std::string layers = required(kvp, "LAYERS", err);
  // The first early return. A refusal of the size or colours above waits until here, so that the
  // remaining picture settings are still read.
  if (*err) return r;
  const std::vector<std::string> names = split_commas(layers);
  if (names.size() > static_cast<size_t>(kLayerLimit)) {
    *err = wms_bad("LAYERS", std::to_string(names.size()) + " layers, at most " + std::to_string(kLayerLimit));
    return r;
  }
  for (const std::string& n : names) {
    const WmsLayer* l = find_layer(n);
    if (!l) {
      *err = wms_bad("LAYERS", "'" + n + "' is not a layer", "LayerNotDefined");
      return r;
    }
    r.layers.push_back(l);
  }
  const std::string styles = kvp.get_or("STYLES", "");
  std::vector<std::string> snames = split_commas(styles);
  // An empty STYLES becomes one empty name per layer, so that the counts below agree.
  if (snames.size() == 1 && snames[0].empty()) snames.assign(names.size(), "");
  if (snames.size() != names.size()) {
    *err = wms_bad("STYLES", std::to_string(snames.size()) + " styles for " + std::to_string(names.size()) + " layers",
                   "StyleNotDefined");
    return r;
  }
  for (size_t k = 0; k < snames.size(); ++k) {
    // The map lines have one style, under any of its names.
    const bool lines_style = snames[k].empty() || same_word(snames[k], "default") || same_word(snames[k], "lines");
    // Map lines take the first style of the list as a placeholder, which keeps `styles` in step
    // with `layers`.
    const WmsStyle* s = r.layers[k]->lines() ? (lines_style ? &wms_styles().front() : nullptr) : find_style(snames[k]);
    if (!s) {
      *err = wms_bad("STYLES", "'" + snames[k] + "' is not a style of " + names[k], "StyleNotDefined");
      return r;
    }
    r.styles.push_back(s);
  }

  const char* crs_key = v13 ? "CRS" : "SRS";
  const std::string crs = required(kvp, crs_key, err, v13 ? "SRS" : "CRS");
  if (*err) return r;
  r.frame.crs = find_crs(crs);
  // CRS:84 is refused under 1.1.1 even where find_crs knows it.
  if (!r.frame.crs || (!v13 && same_word(crs, "CRS:84"))) {
    *err = wms_bad(crs_key, "'" + crs + "' is not offered", v13 ? "InvalidCRS" : "InvalidSRS");
    return r;
  }
  const std::string bbox = required(kvp, "BBOX", err);
  if (*err) return r;
  const std::vector<std::string> parts = split_commas(bbox);
  double b[4] = {};
  bool ok = parts.size() == 4;
  for (size_t k = 0; ok && k < 4; ++k) ok = to_double(parts[k], &b[k]);
  // Equal edges are refused too, so width and height of the frame are above zero.
  if (!ok || b[0] >= b[2] || b[1] >= b[3]) {
    *err = wms_bad("BBOX", "'" + bbox + "' is not minx,miny,maxx,maxy with min below max");
    return r;
  }
  // In 1.3.0 such a system lists north before east: 30,120,40,130 becomes minx 120, miny 30, maxx
  // 130, maxy 40. Both pairs are swapped, so min stays below max.
  if (v13 && r.frame.crs->north_first) {
    std::swap(b[0], b[1]);
    std::swap(b[2], b[3]);
  }
  r.frame.minx = b[0];
  r.frame.miny = b[1];
  r.frame.maxx = b[2];
  r.frame.maxy = b[3];

  if (need_format) {
    const std::string format = required(kvp, "FORMAT", err);
    if (*err) return r;
    if (!is_png(format)) {
      *err = wms_bad("FORMAT", "'" + format + "' is not image/png", "InvalidFormat");
      return r;
    }
  }
  r.time = kvp.get_or("TIME", "");
  r.window = kvp.get_or("DIM_WINDOW", "");
  // The time values are checked here too, so that no data is read for a
  // request they refuse.
  for (const WmsLayer* l : r.layers) {
    if (l->lines()) continue;
    // The result is thrown away; the call is made for the error it may set.
    resolve_time(*l, r.time, r.window, 'N', std::time(nullptr), err);
    if (*err) return r;
  }
  return r;
}

std::string exception_xml(const std::string& version, const WmsError& err) {
  const bool v13 = version != "1.1.1";
  std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (v13)
    o += "<ServiceExceptionReport version=\"1.3.0\" xmlns=\"http://www.opengis.net/ogc\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"http://www.opengis.net/ogc "
         "http://schemas.opengis.net/wms/1.3.0/exceptions_1_3_0.xsd\">\n";
  else
    o += "<!DOCTYPE ServiceExceptionReport SYSTEM \"http://schemas.opengis.net/wms/1.1.1/exception_1_1_1.dtd\">\n"
         "<ServiceExceptionReport version=\"1.1.1\">\n";
  o += "<ServiceException";
  if (!err.code.empty()) o += " code=\"" + xml_escape(err.code) + "\"";
  // The locator attribute is written for 1.3.0 alone; the text below names the key in both
  // versions.
  if (!err.locator.empty() && v13) o += " locator=\"" + xml_escape(err.locator) + "\"";
  o += ">" + xml_escape(err.locator + ": " + err.message) + "</ServiceException>\n</ServiceExceptionReport>\n";
  return o;
}

int wmsMain() { return serve_request(serve_wms); }
