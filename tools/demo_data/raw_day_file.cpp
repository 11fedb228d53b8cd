/*
 * Formats strikes as fixed-width text lines and reads the time back from the last of them.
 * last_line_ms undoes the time part of raw_line, which is how the live feed finds its place in a
 * file.
 */
#include "raw_day_file.h"

#include <cstdio>

namespace demo {

std::string raw_line(const CivilDate& day, const Strike& s) {
  // For ms = 45296789, sec is 45296 and the line shows 12:34:56.789.
  const int32_t sec = s.ms / 1000;
  char buf[160];
  const int n = std::snprintf(
      buf, sizeof buf,
      "%02d/%02d/%02d %02d:%02d:%02d.%03d %8.4f %9.4f %7.1f %2d %5.2f %5.2f %5.1f %3d %6.2f %3d %c\n",
      day.month, day.day, day.year - 2000, sec / 3600, sec / 60 % 60, sec % 60,
      static_cast<int>(s.ms % 1000), static_cast<double>(s.lat), static_cast<double>(s.lon),
      static_cast<double>(s.impact), s.multiplicity, static_cast<double>(s.semi_major),
      static_cast<double>(s.semi_minor), static_cast<double>(s.angle), s.dof,
      static_cast<double>(s.chi2), s.sensors, s.type);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string raw_lines(const CivilDate& day, const std::vector<Strike>& strikes) {
  std::string text;
  // A line takes 87 characters when no field outgrows its width, so this normally avoids
  // reallocation.
  text.reserve(strikes.size() * 88);
  for (const Strike& s : strikes) text += raw_line(day, s);
  return text;
}

int32_t last_line_ms(const std::string& text) {
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) return -1;
  const size_t begin = end == 0 ? 0 : text.rfind('\n', end - 1);
  const std::string line = text.substr(begin == std::string::npos ? 0 : begin + 1);
  int mo, d, y, h, mi, s, ms;
  // Reading the fraction as an integer works because raw_line pads it to three digits: ".045"
  // gives 45.
  if (std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%d.%d", &mo, &d, &y, &h, &mi, &s, &ms) != 7)
    return -1;
  return ((h * 60 + mi) * 60 + s) * 1000 + ms;
}

}  // namespace demo
