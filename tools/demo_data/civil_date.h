#pragma once
// Calendar dates of the demo data, stepped by whole days without time zones.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace demo {

struct CivilDate {
  int year = 2026, month = 7, day = 15;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(const CivilDate& d);
CivilDate civil_from_days(int64_t days);
CivilDate add_days(const CivilDate& d, int n);

// "YYYYMMDD"; nothing for malformed or impossible dates.
std::optional<CivilDate> parse_yyyymmdd(const std::string& text);
int yyyymmdd(const CivilDate& d);
// A tm with the date fields set, for strftime patterns of %Y, %m, %d.
std::tm to_tm(const CivilDate& d);

}  // namespace demo
