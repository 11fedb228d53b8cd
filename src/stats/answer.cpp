/*
 * Turns the text of a query into the activity answer in JSON and sends it over HTTP. The query is
 * parsed into a StatRequest that also carries its canonical spelling, the request is measured into
 * a grid that lives for that one call, and the resulting Activity is written out field by field.
 * When sending, the health reply, the redirect to the canonical spelling and the 304 all come
 * before any measuring. A parse error goes back to the caller with nothing sent.
 */
#include "stats/answer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cgi/cgi.h"
#include "cgi/http_cache.h"
#include "lightning/density_grid.h"
#include "params/period_kind.h"
#include "request/answer_cache.h"
#include "request/canonical.h"
#include "request/health.h"
#include "request/parameter.h"
#include "stats/stat_query.h"
#include "util/numeric.h"

namespace {

// A JSON string of text the program made itself or took from the query
// (slots 1 and 2 may hold any byte but '&').
void put_string(std::string* out, const std::string& s) {
  out->push_back('"');
  for (const unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(ch));
    } else if (ch < 0x20 || ch >= 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
      out->append(esc);
    } else {
      out->push_back(static_cast<char>(ch));
    }
  }
  out->push_back('"');
}

void put_int(std::string* out, int64_t v) { out->append(std::to_string(v)); }

const char* compass(double bearing) {
  static const char* const kPoints[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                          "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  // Sectors are 22.5 degrees wide and centred on their points: 350 gives floor(15.56 + 0.5) = 16,
  // which the remainder brings back to 0, N. Expects a bearing in [0, 360), as initial_bearing
  // returns.
  return kPoints[static_cast<int>(std::floor(bearing / 22.5 + 0.5)) % 16];
}

}  // namespace

std::string activity_json(const PARAM_INFO& var, const Activity& a) {
  std::string o = "{\"network\":";
  put_string(&o, var.fmode);
  o += ",\"period\":";
  put_string(&o, var.tmode ? std::string(1, var.tmode) : std::string());
  o += ",\"window\":";
  if (a.start.empty()) {
    o += "null";
  } else {
    o += "{\"start\":";
    put_string(&o, a.start);
    o += ",\"end\":";
    put_string(&o, a.end);
    o += "}";
  }
  o += ",\"total\":";
  put_int(&o, a.total);
  o += ",\"in_view\":";
  put_int(&o, a.in_view);
  o += ",\"view_cells\":";
  put_int(&o, a.view_cells);
  if (a.reads && period_kind(var.tmode).real_time()) {
    o += ",\"minutes\":[";
    for (size_t k = 0; k < a.minutes.size(); ++k) {
      if (k) o += ',';
      put_int(&o, a.minutes[k]);
    }
    o += "],\"newest\":";
    if (a.newest.empty()) o += "null";
    else put_string(&o, a.newest);
  } else if (a.reads) {
    o += ",\"periods\":[";
    for (size_t k = 0; k < a.periods.size(); ++k) {
      const PeriodCount& p = a.periods[k];
      o += k ? ",{\"period\":" : "{\"period\":";
      put_string(&o, p.period);
      o += ",\"count\":";
      put_int(&o, p.count);
      o += ",\"file\":";
      put_string(&o, grid_file_status_text(p.file));
      o += "}";
    }
    o += "]";
  }
  if (a.has_point) {
    o += ",\"nearest\":";
    if (!a.nearest.found) {
      o += "null";
    } else {
      // 359.7 rounds to 360 and has to wrap to 0. The compass point below is taken from the
      // unrounded bearing: 11.3 prints as 11 but is already NNE.
      const int bearing = round_half_up(a.nearest.bearing) % 360;
      o += "{\"km\":";
      put_int(&o, round_half_up(a.nearest.km));
      o += ",\"bearing\":";
      put_int(&o, bearing);
      o += ",\"compass\":";
      put_string(&o, compass(a.nearest.bearing));
      o += "}";
    }
    o += ",\"within\":[";
    const bool real_time = a.reads && period_kind(var.tmode).real_time();
    for (size_t k = 0; k < a.within.size(); ++k) {
      const RadiusCount& r = a.within[k];
      o += k ? ",{\"km\":" : "{\"km\":";
      put_int(&o, r.km);
      o += ",\"count\":";
      put_int(&o, r.count);
      if (real_time) {
        o += ",\"newest\":";
        if (r.newest.empty()) o += "null";
        else put_string(&o, r.newest);
      }
      o += "}";
    }
    o += "]";
  }
  o += "}\n";
  return o;
}

RequestError read_stat_request(const char* query, StatRequest* out) {
  RequestError err;
  if (query) {
    out->query = split_stat_query(query, &err);
    if (err) return err;
  }
  out->var = param_setting_from(query ? out->query.picture.c_str() : nullptr, &err);
  if (err) return err;
  // Has to follow param_setting_from, whose result replaces var whole; the threshold arrives as a
  // named field.
  out->var.cell_min = out->query.cell_min;
  out->canonical = canonical_query(out->query.picture.c_str(), out->var) + out->query.fields;
  return {};
}

std::string measure_json(const StatRequest& r) {
  DensityGrid grid;
  const Activity a = measure_activity(r.var, r.query.point, grid.rows());
  return activity_json(r.var, a);
}

RequestError answer_activity(const char* query, std::string* json) {
  StatRequest r;
  if (RequestError err = read_stat_request(query, &r)) return err;
  *json = measure_json(r);
  return {};
}

RequestError send_activity() {
  const char* query = std::getenv("QUERY_STRING");
  if (query && std::strcmp(query, kHealthQuery) == 0) {
    send_health();
    return {};
  }
  StatRequest r;
  if (RequestError err = read_stat_request(query, &r)) return err;
  // The comparison covers the named fields too, so a query with lon before lat is redirected: the
  // canonical text puts lat first.
  if (r.canonical != query) {
    send_redirect(r.canonical);
    return {};
  }
  const AnswerCache cache = answer_cache(r.canonical, r.var, false, std::time(nullptr), cache_settings_from_env());
  const std::string fields = cache_fields(cache);
  // Decided before measure_json runs, so a client with a current copy costs no measuring.
  if (client_holds(cache, std::getenv("HTTP_IF_NONE_MATCH"), std::getenv("HTTP_IF_MODIFIED_SINCE"))) {
    cgiHeader(304, fields.c_str());
    return {};
  }
  // The body is complete before the header goes out, so an exception while measuring leaves no
  // half-sent answer.
  const std::string json = measure_json(r);
  cgiHeader(200, ("Content-type: application/json\r\n" + fields).c_str());
  cgiWrite(json.data(), json.size());
  return {};
}
