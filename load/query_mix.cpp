/*
 * Makes random query strings together with the status and picture size each must be answered with.
 * next() picks a kind, by weight or evenly from the chosen ones, and good() or bad() writes the
 * text for it; one_of_each() runs through both tables instead. The tables of kinds and the
 * branches in good() and bad() must agree, because a name without a branch throws. All randomness
 * comes from the caller's generator and the object itself does not change after construction, so
 * the same seed repeats the same queries within one standard library.
 */
#include "query_mix.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace load {

namespace {

// Good kinds with their weights.
struct Kind {
  const char* name;
  int weight;
};
// next() adds the weights up, so they need not make 100: they sum to 102 now, and realtime gets 14
// of 102.
constexpr Kind kGood[] = {
    {"realtime", 14}, {"sixfold", 4}, {"daily", 12}, {"days", 6},      {"monthly", 8},
    {"yearly", 6},    {"land", 6},    {"sea", 6},    {"zoom", 12},     {"zoom-out", 4},
    {"pan", 4},       {"box", 4},     {"drag", 4},   {"popup", 6},     {"popup-zoom", 4},
    {"zoom-now", 2},
};
// next() sends a chosen kind to bad() by its "bad-" prefix, so each name here must start with it.
constexpr const char* kBad[] = {"bad-slots",  "bad-many-slots", "bad-long-slot", "bad-month",
                                "bad-year",   "bad-width",      "bad-interval",  "bad-steps",
                                "bad-step-arg"};

// The map area sizes: the viewer's own, a half and a larger one.
struct Size {
  int w, h;
};
// 600 by 640 stands twice and so is drawn half the time. good() draws the index as 0 to 3, which
// must follow the length of this table.
constexpr Size kSizes[] = {{600, 640}, {600, 640}, {300, 320}, {900, 960}};
constexpr Size kLargest = {900, 960};

// Both ends are included, and lo must not exceed hi.
int between(std::mt19937_64& r, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(r);
}
std::string two(int v) {
  char s[16];
  std::snprintf(s, sizeof s, "%02d", v);
  return s;
}

std::string base(Size s) { return "150&80&600&640&" + std::to_string(s.w) + "&" + std::to_string(s.h); }

// Stays in the middle half of the area: for a width of 600, x runs from 150 to 450. Two statements
// keep the order of the draws fixed.
std::string point(std::mt19937_64& r, Size s) {
  const int x = between(r, s.w / 4, 3 * s.w / 4);
  const int y = between(r, s.h / 4, 3 * s.h / 4);
  return std::to_string(x) + "-" + std::to_string(y);
}

}  // namespace

QueryMix::QueryMix(MixOptions opt) : opt_(std::move(opt)) {
  // good() and bad() draw an index up to size() - 1, so an empty list has to be refused here. The
  // check below is of the form only, eight digits, not of the calendar.
  if (opt_.days.empty()) throw std::invalid_argument("query mix: no days");
  for (const auto& d : opt_.days)
    if (d.size() != 8 || d.find_first_not_of("0123456789") != std::string::npos)
      throw std::invalid_argument("query mix: day " + d + " is not YYYYMMDD");
  const std::vector<std::string> all = kinds();
  for (const auto& k : opt_.kinds)
    if (std::find(all.begin(), all.end(), k) == all.end()) throw std::invalid_argument("query mix: no kind " + k);
}

std::vector<std::string> QueryMix::kinds() const {
  std::vector<std::string> k;
  for (const Kind& g : kGood) k.push_back(g.name);
  for (const char* b : kBad) k.push_back(b);
  return k;
}

MixQuery QueryMix::good(const std::string& kind, std::mt19937_64& r, bool largest) const {
  // With largest set no size is drawn, so the same seed then gives other values for the rest of
  // the query.
  const Size s = largest ? kLargest : kSizes[between(r, 0, 3)];
  const std::string& day = opt_.days[static_cast<size_t>(between(r, 0, static_cast<int>(opt_.days.size()) - 1))];
  const std::string net = between(r, 0, 1) ? "M" : "P";
  const std::string minute = day + two(between(r, 12, 23)) + two(between(r, 0, 59));
  const std::string midnight = day + "0000";
  // Months and years are asked at their first day, as the canonical query has it.
  const std::string month = day.substr(0, 6) + "010000", year = day.substr(0, 4) + "01010000";
  const std::string b = base(s);
  std::string q;
  if (kind == "realtime") q = "N&" + net + "&R&" + minute + "&" + std::to_string(between(r, 10, 180)) + "&N&" + b;
  else if (kind == "sixfold") q = "T&" + net + "&R&" + minute + "&" + std::to_string(between(r, 5, 30)) + "&N&" + b;
  else if (kind == "daily") q = "N&" + net + "&D&" + midnight + "&0&N&" + b;
  else if (kind == "days") q = "N&" + net + "&D&" + midnight + "&" + std::to_string(between(r, 1, 4)) + "&N&" + b;
  else if (kind == "monthly") q = "N&" + net + "&M&" + month + "&" + std::to_string(between(r, 0, 1)) + "&N&" + b;
  else if (kind == "yearly") q = "N&" + net + "&Y&" + year + "&0&N&" + b;
  else if (kind == "land") q = "L&" + net + "&D&" + midnight + "&2&N&" + b;
  else if (kind == "sea") q = "S&" + net + "&D&" + midnight + "&2&N&" + b;
  else if (kind == "popup") q = "N&" + net + "&D&" + midnight + "&2&P&" + b;
  else {
    // Views reached by navigation steps, over the daily grids or the
    // real-time window; zoom-now: the real time of the last day.
    const bool now = kind == "zoom-now";
    // One navigated view in three is over real time; zoom-now is so without a draw.
    const bool rt = now || between(r, 0, 2) == 0;
    // The last day is the last element of days, not the greatest date, so callers list the days in
    // order.
    const std::string when = now ? opt_.days.back() + two(between(r, 12, 23)) + two(between(r, 0, 59)) : minute;
    q = "N&" + net + (rt ? "&R&" + when + "&60" : "&D&" + midnight + "&2") +
        (kind == "popup-zoom" ? "&P&" : "&N&") + b;
    if (kind == "zoom" || kind == "zoom-now" || kind == "popup-zoom") {
      const int n = between(r, 1, kind == "zoom" ? 4 : 2);
      // One slot holds a digit per step and is followed by one point per step: n = 2 gives
      // "&22&x-y&x-y".
      q.append("&").append(static_cast<size_t>(n), '2');
      for (int i = 0; i < n; ++i) q.append("&").append(point(r, s));
    } else if (kind == "zoom-out") {
      const std::string in = point(r, s), out = point(r, s);
      q.append("&25&").append(in).append("&").append(out);
    } else if (kind == "pan") {
      const std::string at = point(r, s);
      const int dx = between(r, -80, 80), dy = between(r, -80, 80);
      // The shift is sent with 10000 added, so that it stays positive and "-" can only be the
      // separator: -80 becomes 9920.
      q.append("&26&").append(at).append("&").append(std::to_string(10000 + dx));
      q.append("-").append(std::to_string(10000 + dy));
    } else if (kind == "box" || kind == "drag") {
      // The corner lies in the first half and the sides are at most half, so the box stays inside
      // the area: at width 600, x + w is at most 300 + 300.
      const int x = between(r, 0, s.w / 2), y = between(r, 0, s.h / 2);
      const int w = between(r, 20, s.w / 2), h = between(r, 20, s.h / 2);
      q.append(kind == "box" ? "&3&" : "&4&").append(std::to_string(x)).append("-").append(std::to_string(y));
      q.append("-").append(std::to_string(x + w)).append("-").append(std::to_string(y + h));
    } else {
      throw std::invalid_argument("query mix: no kind " + kind);
    }
  }
  MixQuery m;
  m.kind = kind;
  m.text = q;
  m.status = 200;
  // The picture is larger than the map area by a fixed amount: 600 by 640 gives 646 by 641. The
  // test adds the same numbers to the parsed size.
  m.width = s.w + 46;
  m.height = s.h + 1;
  return m;
}

MixQuery QueryMix::bad(const std::string& kind, std::mt19937_64& r) const {
  const std::string& day = opt_.days[static_cast<size_t>(between(r, 0, static_cast<int>(opt_.days.size()) - 1))];
  // The daily query up to where base() goes on; most branches below complete it and spoil one
  // thing.
  const std::string head = "N&M&D&" + day + "0000&0&N&";
  std::string q;
  // Ends after three of the six slots that base() writes.
  if (kind == "bad-slots") q = "N&M&D&" + day + "0000&0&N&150&80&600";
  else if (kind == "bad-many-slots") {
    q = head + base({600, 640}) + "&" + std::string(20, '2');
    for (int i = 0; i < 21; ++i) q += "&300-320";
  } else if (kind == "bad-long-slot") q = head + base({600, 640}) + "&2&" + std::string(120, '3');
  else if (kind == "bad-month") q = "N&M&D&" + day.substr(0, 4) + "13010000&0&N&" + base({600, 640});
  else if (kind == "bad-year") q = "N&M&D&189907010000&0&N&" + base({600, 640});
  else if (kind == "bad-width") q = head + "150&80&600&640&" + (between(r, 0, 1) ? "0" : "1442") + "&640";
  else if (kind == "bad-interval") q = "N&M&R&" + day + "1200&142561&N&" + base({600, 640});
  else if (kind == "bad-steps") {
    q = head + base({600, 640}) + "&" + std::string(21, '2');
    for (int i = 0; i < 11; ++i) q += "&300-320";
  } else if (kind == "bad-step-arg") q = head + base({600, 640}) + "&2&300000000000-3200000";
  else throw std::invalid_argument("query mix: no kind " + kind);
  MixQuery m;
  m.kind = kind;
  m.text = q;
  // Width and height stay 0, as a refusal has no picture.
  m.status = 400;
  return m;
}

MixQuery QueryMix::next(std::mt19937_64& r) const {
  // With chosen kinds the weights and bad_percent play no part: each entry is equally likely, and
  // one listed twice comes twice as often.
  if (!opt_.kinds.empty()) {
    const std::string& k = opt_.kinds[static_cast<size_t>(between(r, 0, static_cast<int>(opt_.kinds.size()) - 1))];
    return k.rfind("bad-", 0) == 0 ? bad(k, r) : good(k, r, false);
  }
  // The draw is 0 to 99, so 10 refuses 10 in 100, 0 none and 100 all.
  if (between(r, 0, 99) < opt_.bad_percent)
    return bad(kBad[between(r, 0, static_cast<int>(std::size(kBad)) - 1)], r);
  int total = 0;
  for (const Kind& k : kGood) total += k.weight;
  // Walks the weights until the draw falls inside one: 15 is past realtime's 14, leaves 1, and 1
  // is below sixfold's 4.
  int at = between(r, 0, total - 1);
  for (const Kind& k : kGood) {
    if (at < k.weight) return good(k.name, r, false);
    at -= k.weight;
  }
  // Not reached while the weights are positive, since the draw is below their sum.
  return good(kGood[0].name, r, false);
}

std::vector<MixQuery> QueryMix::one_of_each() const {
  // A fixed seed, so each call returns the same list, in the order of kinds().
  std::mt19937_64 r(1);
  std::vector<MixQuery> out;
  for (const Kind& k : kGood) out.push_back(good(k.name, r, true));
  for (const char* b : kBad) out.push_back(bad(b, r));
  return out;
}

}  // namespace load
