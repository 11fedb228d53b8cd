/*
 * Builds the tables of layers and styles, and turns TIME and DIM_WINDOW texts into the request
 * record that selects the data. resolve_time takes one of two paths: real-time layers count
 * minutes back from an end instant, the others count whole periods back from an end period. Both
 * end in set_date_time, which works in local time, while real-time labels are written in UTC.
 * time_extent lists the times on offer from the same period files that supply the default of the
 * grid kinds. Both functions follow the layer's network and kind pointers, so they must not be
 * given the map lines layer, where these are null.
 */
#include "wms/layers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "params/request_limits.h"
#include "util/seq_time.h"

namespace {

constexpr int kSecondsPerMinute = 60;

// An ISO 8601 date-time: "YYYY-MM-DD[THH:MM[:SS[.fff]]][Z|+HH[:MM]|-HH[:MM]]"
// (no zone: UTC).
bool parse_instant(const std::string& s, time_t* out) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  const char* p = s.c_str();
  // %n stores how many characters were read; asking for exactly 10 enforces full-width fields, so
  // "2026-7-15" (9 characters) is refused.
  if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
  p += used;
  if (*p == 'T' || *p == 't' || *p == ' ') {
    ++p;
    if (std::sscanf(p, "%2d:%2d%n", &h, &mi, &used) != 2 || used != 5) return false;
    p += used;
    if (*p == ':') {
      if (std::sscanf(p, ":%2d%n", &sec, &used) != 1 || used != 3) return false;
      p += used;
      // Digits of a fraction are skipped, not rounded.
      if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p) {
        }
    }
  }
  long offset = 0;
  if (*p == 'Z' || *p == 'z') {
    ++p;
  } else if (*p == '+' || *p == '-') {
    // A zone ahead of UTC is subtracted at the end: 09:00+09:00 has offset 32400 and gives 00:00Z.
    const int sign = *p == '-' ? -1 : 1;
    int oh = 0, om = 0;
    ++p;
    if (std::sscanf(p, "%2d%n", &oh, &used) != 1 || used != 2) return false;
    p += used;
    // The colon and the minutes are optional, so "+09", "+0900" and "+09:00" mean the same.
    if (*p == ':') ++p;
    if (*p >= '0' && *p <= '9') {
      if (std::sscanf(p, "%2d%n", &om, &used) != 1 || used != 2) return false;
      p += used;
    }
    if (oh > 23 || om > 59) return false;
    offset = sign * (oh * 3600L + om * 60L);
  }
  // Anything left over after the zone refuses the whole text.
  if (*p != '\0') return false;
  // Second 60 admits a leap second; timegm carries it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return false;
  if (y < limits::kMinYear || y > limits::kMaxYear) return false;
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = sec;
  *out = timegm(&t) - offset;
  return true;
}

std::string label_of(const PeriodKind& kind, const tm& t) {
  char text[64];
  tm copy = t;
  // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined,
  // so an empty label is returned instead.
  return std::strftime(text, sizeof text, kind.label_format, &copy) ? text : "";
}

// A grid period value: the kind's label form ("2026-07-15", "2026-07",
// "2026"), optionally followed by a time part that is ignored.
bool parse_period(const PeriodKind& kind, const std::string& s, tm* out) {
  tm t{};
  // A month or year format sets no day. Day 0 would mean the last day of the month before, turning
  // "2026-07" into 30 June.
  t.tm_mday = 1;
  // strptime returns the first character it did not read, which must be the end of the text or the
  // 'T' of a time part.
  const char* end = strptime(s.c_str(), kind.label_format, &t);
  if (!end || (*end != '\0' && *end != 'T' && *end != 't')) return false;
  if (t.tm_year + 1900 < limits::kMinYear || t.tm_year + 1900 > limits::kMaxYear) return false;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  // -1 lets mktime work out whether daylight saving time applies.
  t.tm_isdst = -1;
  *out = t;
  return true;
}

// The request record's date-time fields from a broken-down time, as the
// picture's parser normalises them.
void set_date_time(PARAM_INFO* var, const tm& t) {
  // The fields are written back from seq, so the two agree. tm counts years from 1900 and months
  // from 0, hence the additions.
  var->seq = time2seq(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, 'm');
  seq2time(var->seq, &var->YY, &var->MM, &var->DD, &var->HH, &var->min, 'm', 'n');
}

tm local_of(time_t t) {
  tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace

// Seconds are cut off, not rounded: 09:00:59 gives 09:00Z.
std::string utc_minute(time_t t) {
  tm u{};
  gmtime_r(&t, &u);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%MZ", &u);
  return text;
}

const std::vector<WmsLayer>& wms_layers() {
  // Built on the first call and never changed afterwards, so the pointers find_layer returns stay
  // valid.
  static const std::vector<WmsLayer> kLayers = [] {
    std::vector<WmsLayer> v;
    for (const NetworkFiles& net : kNetworks)
      for (const PeriodKind& kind : kPeriodKinds) v.push_back({std::string(1, net.letter) + "_" + kind.name, &net, &kind});
    v.push_back({kLinesLayer, nullptr, nullptr});
    return v;
  }();
  return kLayers;
}

// Layer names must match in case, unlike style names in find_style.
const WmsLayer* find_layer(const std::string& name) {
  for (const WmsLayer& l : wms_layers())
    if (l.name == name) return &l;
  return nullptr;
}

const std::vector<WmsStyle>& wms_styles() {
  // The first row is the default style, so the order matters.
  static const std::vector<WmsStyle> kStyles = {
      {"density", "Strike density", 'N'},
      {"land", "Strike density over land", 'L'},
      {"sea", "Strike density over sea", 'S'},
  };
  return kStyles;
}

const WmsStyle* find_style(const std::string& name) {
  if (name.empty() || same_word(name, "default")) return &wms_styles().front();
  for (const WmsStyle& s : wms_styles())
    if (same_word(name, s.name)) return &s;
  return nullptr;
}

WmsTime resolve_time(const WmsLayer& layer, const std::string& time, const std::string& window,
                     char comp_flg, time_t now, WmsError* err) {
  *err = {};
  WmsTime out;
  PARAM_INFO& var = out.var;
  var.fmode[0] = layer.network->letter;
  var.tmode = layer.kind->letter;
  var.comp_flg = comp_flg;
  const PeriodKind& kind = *layer.kind;
  const size_t slash = time.find('/');

  if (kind.real_time()) {
    // Rounded down to the whole minute.
    time_t end = now - now % kSecondsPerMinute;
    int64_t minutes = kDefaultWindow;
    if (!window.empty()) {
      char* stop = nullptr;
      const long long w = std::strtoll(window.c_str(), &stop, 10);
      // The number must fill the whole text, so "90x" is refused. strtoll stops at its largest
      // value on overflow, which the cap then catches. The window is checked even when an interval
      // in TIME replaces it below.
      if (*stop != '\0' || w < 0 || w > kind.cap) {
        *err = wms_bad("DIM_WINDOW", "'" + window + "': minutes from 0 to " + std::to_string(kind.cap),
                       "InvalidDimensionValue");
        return out;
      }
      minutes = w;
    }
    if (!time.empty() && !same_word(time, "current") && !same_word(time, "now")) {
      time_t start = 0;
      // For "A/B/PT1M", last is "B/PT1M" and to becomes "B"; without a slash the whole text is the
      // end.
      const std::string last = slash == std::string::npos ? time : time.substr(slash + 1);
      const std::string to = last.substr(0, last.find('/'));  // "start/end/PT1M": the period is ignored
      if (!parse_instant(to, &end) || (slash != std::string::npos && !parse_instant(time.substr(0, slash), &start))) {
        *err = wms_bad("TIME", "'" + time + "' is not an ISO 8601 date-time or start/end interval from " +
                                   std::to_string(limits::kMinYear) + " to " + std::to_string(limits::kMaxYear),
                       "InvalidDimensionValue");
        return out;
      }
      // The end is cut to its minute before the length is taken from it.
      end -= end % kSecondsPerMinute;
      if (slash != std::string::npos) {
        if (start > end) {
          *err = wms_bad("TIME", "'" + time + "': the interval ends before it starts", "InvalidDimensionValue");
          return out;
        }
        // The interval's own length takes the place of DIM_WINDOW: 09:00Z/10:00Z gives 60.
        minutes = (end - start) / kSecondsPerMinute;
      }
    }
    // The window passed this cap above; an interval's length is first checked here, before it is
    // narrowed to 32 bits.
    if (minutes > kind.cap) {
      *err = wms_bad("TIME", std::string("'") + time + "': " + kind.cap_problem, "InvalidDimensionValue");
      return out;
    }
    var.intv = static_cast<int32_t>(minutes);
    set_date_time(&var, local_of(end));
    // An end of 10:00Z with 60 minutes is labelled from 09:00Z to 10:00Z.
    out.label = utc_minute(end - minutes * kSecondsPerMinute) + "/" + utc_minute(end);
    return out;
  }

  tm when{};
  if (time.empty() || same_word(time, "current")) {
    const std::vector<tm> present = periods_present(layer.network->pattern(kind.files));
    // The last entry is taken as the newest, so this relies on periods_present listing oldest
    // first. With no files the current period stands in.
    when = present.empty() ? local_of(now) : present.back();
    when.tm_hour = when.tm_min = when.tm_sec = 0;
    var.intv = 0;
  } else {
    tm start{};
    const std::string to = slash == std::string::npos ? time : time.substr(slash + 1);
    if (!parse_period(kind, to.substr(0, to.find('/')), &when) ||
        (slash != std::string::npos && !parse_period(kind, time.substr(0, slash), &start))) {
      *err = wms_bad("TIME", "'" + time + "' is not a " + kind.name + " (" + label_of(kind, local_of(now)) +
                                 ") or an interval of them",
                     "InvalidDimensionValue");
      return out;
    }
    var.intv = 0;
    if (slash != std::string::npos) {
      // Periods from the end back to the start, at most the kind's cap.
      const std::string first = label_of(kind, start);
      tm cur = when;
      int64_t k = 0;
      // Labels are compared because they hold just the parts that matter for the kind. From
      // 2026-07-15 back to 2026-07-13 the loop takes two steps, so k is 2. A start later than the
      // end is never met and runs into the cap as well.
      for (; k <= kind.cap && label_of(kind, cur) != first; ++k) cur = kind.earlier(cur, -1);
      if (k > kind.cap) {
        *err = wms_bad("TIME", "'" + time + "': the start is not one of the " + std::to_string(kind.cap) +
                                   " periods before the end (" + kind.cap_problem + ")",
                       "InvalidDimensionValue");
        return out;
      }
      var.intv = static_cast<int32_t>(k);
    }
  }
  // Month and year records start on the first day of their period, whichever day the file list or
  // the clock gave: 15 July becomes 1 July for a month layer, 1 January for a year layer.
  if (kind.files != PeriodFiles::kDayGrids) when.tm_mday = 1;
  if (kind.files == PeriodFiles::kYearGrids) when.tm_mon = 0;
  set_date_time(&var, when);
  tm first = when;
  // intv counts the steps back from the end, so the label covers intv + 1 periods.
  if (var.intv > 0) first = kind.earlier(when, -var.intv);
  out.label = var.intv > 0 ? label_of(kind, first) + "/" + label_of(kind, when) : label_of(kind, when);
  return out;
}

TimeExtent time_extent(const WmsLayer& layer, time_t now) {
  TimeExtent e;
  const PeriodKind& kind = *layer.kind;
  const std::vector<tm> present = periods_present(layer.network->pattern(kind.files));
  if (kind.real_time()) {
    // From the oldest raw day file's midnight to now; only a newest file of
    // a day wholly after now (a tree of future dates) takes the end on to
    // that day's last minute. Today's file ends the extent at now: a minute
    // later in the day holds no strike yet.
    const time_t minute = now - now % kSecondsPerMinute;
    // Without files the extent is the current minute alone.
    time_t first = minute, last = minute;
    if (!present.empty()) {
      tm day = present.front();
      day.tm_hour = day.tm_min = day.tm_sec = 0;
      day.tm_isdst = -1;
      // mktime reads the fields as local time, so this is local midnight, which utc_minute then
      // writes in UTC.
      first = mktime(&day);
      tm newest = present.back();
      newest.tm_hour = newest.tm_min = newest.tm_sec = 0;
      newest.tm_isdst = -1;
      // Copied before mktime adjusts newest, so end keeps the plain date and gets its own daylight
      // saving decision at 23:59.
      tm end = newest;
      if (mktime(&newest) > minute) {
        end.tm_hour = 23;
        end.tm_min = 59;
        end.tm_isdst = -1;
        last = mktime(&end);
      }
    }
    e.extent = utc_minute(first) + "/" + utc_minute(last) + "/PT1M";
    e.fallback = utc_minute(minute);
    return e;
  }
  for (const tm& t : present) {
    if (!e.extent.empty()) e.extent += ',';
    e.extent += label_of(kind, t);
  }
  // With no files the current period is both the extent and the default, so neither is empty.
  if (present.empty()) e.extent = label_of(kind, local_of(now));
  e.fallback = present.empty() ? e.extent : label_of(kind, present.back());
  return e;
}
