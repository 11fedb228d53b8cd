#pragma once
// What the programs tell caches about an answer to a canonical query, and
// how they answer a cache that already holds it.
//
// Lifetime (Cache-Control), by what the answer depends on:
//   real time, the window not yet over by the feed's delay: until the end
//     of the current minute, then 10 s stale-while-revalidate
//   real time, the window over by more than the feed's delay: a day
//   the newest period of a grid series not yet over by the feed's delay,
//     or its grid not yet rewritten since: until the accumulator's next run
//     (it runs every `accumulate_every` seconds, on multiples of it), then
//     30 s stale-while-revalidate
//   a finished period whose grid the accumulator wrote after it was over:
//     a year, immutable
//   a long-finished period without a grid, or a request reading no data:
//     a day
//
// Validators: a strong ETag from the program's version, the canonical query
// and every input's identity (path, size, modification time), and
// Last-Modified from the newest input (sent once a whole second lies
// between it and the answer, so that a later change in the same second
// cannot hide behind it). A conditional request the validators match is
// answered 304 after the inputs' stat calls, without reading them.
#include <cstdint>
#include <ctime>
#include <string>

#include "lightning/input_files.h"
#include "params/param_info.h"

struct CacheSettings {
  int64_t feed_delay = 120;        // seconds until a minute's strikes are all in the raw files
  int64_t accumulate_every = 300;  // seconds between the accumulator's runs
};
// Environment variables that set them (seconds).
inline constexpr const char kFeedDelayVar[] = "LGT_FEED_DELAY";
inline constexpr const char kAccumulateEveryVar[] = "LGT_ACCUMULATE_EVERY";
CacheSettings cache_settings_from_env();

// The Cache-Control value for data read as `in`, at `now`.
std::string cache_control_for(const RequestInputs& in, time_t now, const CacheSettings& s);

struct AnswerCache {
  std::string cache_control;
  std::string etag;          // with its quotes
  time_t last_modified = 0;  // 0: not sent
};

// The policy and validators of the answer to `canonical`. `picture` adds
// the installation files the picture draws with to the inputs; a land-only
// or sea-only query of either program adds the terrain file. The named
// fields (min, show) are part of the canonical text, and so of the ETag;
// the strikes layer measures ages from the requested minute, so it keeps
// the density's lifetime.
AnswerCache answer_cache(const std::string& canonical, const PARAM_INFO& var, bool picture, time_t now,
                         const CacheSettings& s);

// Whether the request's conditions (If-None-Match, or without it
// If-Modified-Since; nullptr when absent) show the client holds the answer.
bool client_holds(const AnswerCache& c, const char* if_none_match, const char* if_modified_since);

// The header lines: Cache-Control, Last-Modified (when sent), ETag.
std::string cache_fields(const AnswerCache& c);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") and back (-1 when not one).
std::string http_date(time_t t);
time_t parse_http_date(const char* text);
