/*
 * Converts dates to day numbers and back, so that adding days crosses months and leap years by
 * plain integer addition.
 */
#include "civil_date.h"

#include <cctype>

#include "util/calendar.h"

namespace demo {

int64_t days_from_civil(const CivilDate& d) { return ::days_from_civil(d.year, d.month, d.day); }

// Years are counted from 1 March, which puts the leap day last. Day 0 becomes 719468: era 4, year
// 369 of it, day 306, month index 10, hence 1 January 1970.
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  // Rounds down for negative numbers as well.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

CivilDate add_days(const CivilDate& d, int n) { return civil_from_days(days_from_civil(d) + n); }

std::optional<CivilDate> parse_yyyymmdd(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  const int v = std::stoi(text);
  const CivilDate d{v / 10000, v / 100 % 100, v % 100};
  if (d.year < 2000 || d.year > 2099) return std::nullopt;  // the files keep two year digits
  // civil_from_days yields real dates only, so 20260231 cannot come back unchanged.
  if (civil_from_days(days_from_civil(d)) != d) return std::nullopt;
  return d;
}

int yyyymmdd(const CivilDate& d) { return d.year * 10000 + d.month * 100 + d.day; }

std::tm to_tm(const CivilDate& d) {
  std::tm t{};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_isdst = -1;
  return t;
}

}  // namespace demo
