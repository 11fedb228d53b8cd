#pragma once
// The activity program's answer to one query: application/json, integers
// only. Field names (stable; docs/activity.md documents them with an example):
//
//   network, period     slots 1 and 2 as received
//   window              {"start", "end"}: real time, the first and last
//                       minute ("2012-07-15T13:30+09:00", the data's zone);
//                       day/month/year, the oldest and the requested period
//                       ("2012-07-15", "2012-07", "2012"); null when the
//                       request reads nothing
//   total               the picture's grid summed (strikes or grid counts)
//   in_view             the cells the view shows, summed
//   view_cells          how many cells the view shows
//   minutes             real time: strikes in view per minute of the window,
//                       the first entry the window's first minute
//   newest              real time: the minute of the newest strike in the
//                       day files read, inside the window or not (how fresh
//                       the feed is), or null when they hold none
//   periods             day/month/year: [{"period", "count" (in view),
//                       "file" ("complete", "missing", ...)}], oldest first
//   nearest             with lat and lon only: {"km", "bearing" (degrees
//                       from north, clockwise), "compass" (16 points)} of the
//                       nearest cell with activity, or null when none
//   within              with lat and lon only: [{"km" (10, 20, 50, 100),
//                       "count" (the grid's cells whose centres lie within
//                       km of the point, summed), "newest" (real time: the
//                       minute of the newest of those strikes, or null)}]
//
// A land-only or sea-only query (slot 0 L or S) counts in_view, view_cells,
// minutes and periods over the cells its picture paints; total, nearest and
// within stay the whole grid's. With min, cells below it count 0 throughout.
#include <string>

#include "cgi/request_error.h"
#include "stats/activity.h"

std::string activity_json(const PARAM_INFO& var, const Activity& a);

#include "stats/stat_query.h"

// One request of the activity program, parsed.
struct StatRequest {
  StatQuery query;
  PARAM_INFO var;
  std::string canonical;  // the canonical text of the whole query
};

// Parses `query` (nullptr: not set) as the picture does, without reading
// any data.
RequestError read_stat_request(const char* query, StatRequest* out);

// Reads and measures a parsed request: the JSON body.
std::string measure_json(const StatRequest& r);

// Parses `query` (nullptr: not set) as the picture does, reads and measures;
// the JSON body into *json, or the error.
RequestError answer_activity(const char* query, std::string* json);

// Answers the request in QUERY_STRING on cgiOut.
RequestError send_activity();
