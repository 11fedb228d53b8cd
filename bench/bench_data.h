#pragma once
// Synthetic strike data shared by the stage benchmarks and the data-tree
// generator: day-file lines in the networks' layout, strikes in storm
// clusters over the grid's domain.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace bench {

// One day-file line of the day "MM/DD/YY" at hh:mm:ss.sss.
inline std::string strike_line(int hh, int mm, double sec, double lat, double lon, double impact,
                               int sensors, char type, const char* day = "07/15/12") {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %02d:%02d:%06.3f %8.4f %9.4f %7.1f 0 0.3 0.2 1.4 12 0.5 %d %c\n",
                day, hh, mm, sec, lat, lon, impact, sensors, type);
  return buf;
}

// `n` strikes spread over the minutes [first_minute, first_minute + minutes)
// of the day, in time order, around a few storm centres.
inline std::string strike_day(int n, int first_minute, int minutes, unsigned seed = 715,
                              const char* day = "07/15/12") {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> spread(0.0, 0.35);
  constexpr int kStorms = 12;
  double clat[kStorms], clon[kStorms];
  for (int s = 0; s < kStorms; ++s) {
    clat[s] = 32.0 + 10.0 * u(rng);
    clon[s] = 121.0 + 10.0 * u(rng);
  }
  std::string out;
  out.reserve(static_cast<size_t>(n) * 80);
  for (int i = 0; i < n; ++i) {
    const double t = first_minute + minutes * (i + u(rng)) / n;
    const int minute = static_cast<int>(t);
    const double sec = (t - minute) * 60.0;
    const int s = static_cast<int>(u(rng) * kStorms) % kStorms;
    const double impact = (u(rng) - 0.7) * 80.0;
    out += strike_line(minute / 60, minute % 60, sec, clat[s] + spread(rng), clon[s] + spread(rng),
                       impact, 3 + static_cast<int>(u(rng) * 20), u(rng) < 0.8 ? 'G' : 'C', day);
  }
  return out;
}

// A full-size terrain file: 1440 rows of 1440 little-endian 16-bit heights,
// hills and basins of which about half lie above 0.
inline std::string terrain_heights() {
  std::string out;
  out.reserve(1440u * 1440u * 2u);
  for (int r = 0; r < 1440; ++r)
    for (int c = 0; c < 1440; ++c) {
      const auto h = static_cast<int>(900.0 * std::sin(c / 97.0) * std::cos(r / 131.0) + 60.0);
      const auto u = static_cast<unsigned>(h) & 0xFFFFu;
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    }
  return out;
}

}  // namespace bench
