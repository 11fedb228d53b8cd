/*
 * Checks how split_stat_query divides a query string between the picture's part and the named
 * fields at its end. One test compares the returned picture string and optional point for queries
 * that are accepted, the other the status and the exact message for fields that are refused. Both
 * walk a table of cases, with a fresh RequestError for each.
 */
#include "stats/stat_query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kQ = "N&M&R&201207151430&60&N&150&80&600&640&600&640&2&300-320";

TEST(StatQuery, NamedFieldsAreTheTrailingNameValueSlots) {
  struct Case { std::string query, picture; bool point; double lat, lon; };
  // The trailing run of fields is cut off together with the '&' before it, so kQ +
  // "&&lat=35&lon=129" leaves kQ + "&". A last slot that is no field, such as "7", leaves the
  // whole query to the picture.
  const Case cases[] = {
      {kQ, kQ, false, 0, 0},
      {kQ + "&", kQ + "&", false, 0, 0},
      {kQ + "&lat=35.1&lon=129", kQ, true, 35.1, 129.0},
      {kQ + "&lon=+129.&lat=-.5e0", kQ, false, 0, 0},  // refused below, not here
      {kQ + "&lon=129&lat=35.1&", kQ, true, 35.1, 129.0},
      {kQ + "&&lat=35&lon=129", kQ + "&", true, 35.0, 129.0},
      {"lat=35&lon=129", "", true, 35.0, 129.0},
      // Not name=value, or not at the end: the picture's.
      {kQ + "&Lat=35", kQ + "&Lat=35", false, 0, 0},
      {kQ + "&lat=35&lon=129&7", kQ + "&lat=35&lon=129&7", false, 0, 0},
      {kQ + "&=35", kQ + "&=35", false, 0, 0},
  };
  for (const Case& c : cases) {
    RequestError err;
    const StatQuery sq = split_stat_query(c.query.c_str(), &err);
    // Only the row with an exponent contains "e0". It has to be refused, so its other columns are
    // not compared.
    if (c.query.find("e0") != std::string::npos) {
      EXPECT_EQ(err.status, 400) << c.query;
      continue;
    }
    ASSERT_FALSE(err) << c.query << ": " << err.message;
    EXPECT_EQ(sq.picture, c.picture) << c.query;
    // Ends the test on a mismatch, so an empty point is not dereferenced below.
    ASSERT_EQ(sq.point.has_value(), c.point) << c.query;
    if (c.point) {
      EXPECT_DOUBLE_EQ(sq.point->lat, c.lat);
      EXPECT_DOUBLE_EQ(sq.point->lon, c.lon);
    }
  }
}

TEST(StatQuery, FieldsThatCannotBeServedGet400) {
  struct Case { std::string query, message; };
  const Case cases[] = {
      {kQ + "&lat=35", "field lon: missing (lat and lon go together)"},
      {kQ + "&lon=129", "field lat: missing (lat and lon go together)"},
      {kQ + "&lat=35&lat=36&lon=129", "field lat: given twice"},
      {kQ + "&zoom=2", "field zoom: unknown (known: lat, lon, min)"},
      {kQ + "&lat=90.5&lon=129", "field lat: decimal degrees from -90 to 90 needed"},
      {kQ + "&lat=35&lon=-181", "field lon: decimal degrees from -180 to 180 needed"},
      {kQ + "&lat=3x5&lon=129", "field lat: decimal degrees from -90 to 90 needed"},
      {kQ + "&lat=&lon=129", "field lat: decimal degrees from -90 to 90 needed"},
      {kQ + "&lat=1.2.3&lon=129", "field lat: decimal degrees from -90 to 90 needed"},
      {kQ + "&lat=35%2E1&lon=129", "field lat: decimal degrees from -90 to 90 needed"},
      {kQ + "&lat=38&lon=10", "field lat, lon: the point lies too far outside the map's grid"},
      {kQ + "&lat=35&lon=" + std::string(120, '1'), "field lon: longer than 119 characters"},
      {kQ + "&a=1&b=1&c=1&d=1&e=1&f=1&g=1&h=1&i=1", "fields: more than 8"},
  };
  for (const Case& c : cases) {
    RequestError err;
    // The result is dropped: for a refused query only the error counts.
    split_stat_query(c.query.c_str(), &err);
    EXPECT_EQ(err.status, 400) << c.query;
    EXPECT_EQ(err.message, c.message) << c.query;
  }
}

}  // namespace
