/*
 * Turns a query's input files into HTTP caching headers and decides whether a conditional request
 * still matches. answer_cache gathers the inputs' stat results, takes the lifetime from
 * cache_control_for, and folds version, query and file identities into one hash for the ETag. The
 * resulting AnswerCache goes to client_holds, which compares it with the request's conditions, and
 * to cache_fields, which prints it as header lines.
 */
#include "request/answer_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/paths.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kYear = 365 * kDay;
constexpr int64_t kLiveStale = 10;
constexpr int64_t kRunStale = 30;
// Seconds a run of the accumulator takes to write its grids, at most.
constexpr int64_t kRunLength = 30;

int64_t env_seconds(const char* name, int64_t fallback) {
  const char* s = std::getenv(name);
  if (!s || *s == '\0') return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  // The whole text must be a number from 1 to 86400, so "300s", "0" and overflowing values give
  // the fallback. The lower bound also keeps accumulate_every from being a zero divisor in
  // cache_control_for.
  return *end == '\0' && v >= 1 && v <= kDay ? v : fallback;
}

std::string lifetime(int64_t seconds, int64_t stale = 0) {
  std::string v = "public, max-age=" + std::to_string(seconds);
  if (stale > 0) v += ", stale-while-revalidate=" + std::to_string(stale);
  return v;
}

uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t k = 0; k < n; ++k) h = (h ^ p[k]) * 0x100000001b3ULL;
  return h;
}
// Hashing the terminating NUL as well keeps neighbouring strings apart: "ab" then "c" is fed
// differently from "a" then "bc".
uint64_t fnv1a(uint64_t h, const std::string& s) { return fnv1a(h, s.data(), s.size() + 1); }

// Whether an If-None-Match list names `etag` (weak comparison, as for GET).
bool names_etag(const char* list, const std::string& etag) {
  std::string s(list);
  size_t p = 0;
  while (p < s.size()) {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == ',')) ++p;
    if (p >= s.size()) break;
    if (s[p] == '*') return true;
    if (s.compare(p, 2, "W/") == 0) p += 2;
    // A quoted tag runs to its closing quote, so a comma inside does not split it; an unclosed one
    // runs to the end of the list.
    const size_t end = s[p] == '"' ? s.find('"', p + 1) : s.find(',', p);
    const size_t stop = end == std::string::npos ? s.size() : (s[p] == '"' ? end + 1 : end);
    if (s.compare(p, stop - p, etag) == 0) return true;
    p = stop;
  }
  return false;
}

}  // namespace

CacheSettings cache_settings_from_env() {
  CacheSettings s;
  s.feed_delay = env_seconds(kFeedDelayVar, s.feed_delay);
  s.accumulate_every = env_seconds(kAccumulateEveryVar, s.accumulate_every);
  return s;
}

std::string cache_control_for(const RequestInputs& in, time_t now, const CacheSettings& s) {
  if (!in.reads) return lifetime(kDay);
  const int64_t settled = int64_t{in.data_end} + s.feed_delay;  // the data is all in by then
  if (in.real_time) {
    if (now >= settled) return lifetime(kDay);
    // At 45 s past the minute this gives 15; on the minute it gives 60, not 0.
    return lifetime(60 - now % 60, kLiveStale);
  }
  // Needs at least one entry in files; the first is taken as the newest period's grid.
  const InputFile& newest = in.files.front();
  if (now >= settled) {
    if (newest.exists && newest.mtime_ns >= settled * 1000000000) return lifetime(kYear) + ", immutable";
    // Until two days after settling, a missing grid falls through to the short lifetime below.
    if (!newest.exists && now >= settled + 2 * kDay) return lifetime(kDay);
  }
  const int64_t a = s.accumulate_every;
  // With runs every 300 s and now = 1000, the next run starts at 1200 and is counted as done at
  // 1230, so the lifetime is 230 s.
  const int64_t next_run = (now / a + 1) * a + kRunLength;
  return lifetime(next_run - now, kRunStale);
}

AnswerCache answer_cache(const std::string& canonical, const PARAM_INFO& var, bool picture, time_t now,
                         const CacheSettings& s) {
  const RequestInputs in = request_inputs(var);
  std::vector<InputFile> files = in.files;
  if (picture) {
    files.push_back(stat_input(paths::kColorTable));
    files.push_back(stat_input(paths::kMapLines));
    files.push_back(stat_input(paths::in_folder(paths::kFontDir, paths::kLegendFontName)));
    if (var.nzoomdepth > 0) {
      files.push_back(stat_input(paths::in_folder(paths::kFontDir, paths::kStationFontName)));
      files.push_back(stat_input(paths::station_list(paths::kStationPrefix, std::min(var.nzoomdepth, paths::kStationLevels))));
    }
  }
  // Land-only and sea-only answers, pictures and numbers, depend on the terrain.
  if (var.comp_flg == 'L' || var.comp_flg == 'S')
    files.push_back(stat_input(paths::in_folder(paths::kTerrainDir, paths::kTerrainFileName)));

  AnswerCache c;
  c.cache_control = cache_control_for(in, now, s);
  uint64_t h = 0xcbf29ce484222325ULL;
  h = fnv1a(h, std::string(LGT_VERSION));
  h = fnv1a(h, std::string(picture ? "picture" : "numbers"));
  h = fnv1a(h, canonical);
  int64_t newest_ns = -1;
  for (const InputFile& f : files) {
    h = fnv1a(h, f.path);
    // Missing files are hashed too, so a file that appears or vanishes changes the tag.
    const int64_t id[3] = {f.exists ? 1 : 0, f.size, f.mtime_ns};
    h = fnv1a(h, id, sizeof id);
    if (f.exists) newest_ns = std::max(newest_ns, f.mtime_ns);
  }
  char tag[24];
  std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(h));
  c.etag = tag;
  if (newest_ns >= 0) {
    const time_t lm = static_cast<time_t>(newest_ns / 1000000000);
    if (lm < now - 1) c.last_modified = lm;
  }
  return c;
}

bool client_holds(const AnswerCache& c, const char* if_none_match, const char* if_modified_since) {
  // A list without a match settles it: the date is then not consulted.
  if (if_none_match) return names_etag(if_none_match, c.etag);
  if (!if_modified_since || c.last_modified == 0) return false;
  const time_t since = parse_http_date(if_modified_since);
  return since >= 0 && c.last_modified <= since;
}

std::string cache_fields(const AnswerCache& c) {
  std::string f = "Cache-Control: " + c.cache_control + "\r\n";
  if (c.last_modified) f += "Last-Modified: " + http_date(c.last_modified) + "\r\n";
  f += "ETag: " + c.etag + "\r\n";
  return f;
}

std::string http_date(time_t t) {
  tm g{};
  gmtime_r(&t, &g);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &g);
  return text;
}

time_t parse_http_date(const char* text) {
  tm g{};
  const char* end = strptime(text, "%a, %d %b %Y %H:%M:%S GMT", &g);
  // Text left over after the date is refused; timegm then reads the fields as UTC, whatever the
  // local time zone.
  if (!end || *end != '\0') return -1;
  return timegm(&g);
}
