#pragma once
// Synthetic thunderstorms over the map domain and what the two lightning
// networks report of them.
//
// A day holds a few storm systems, each a group of cells that grow, drift
// with the day's steering wind and decay. Land systems start mostly in the
// afternoon and marine ones at any hour, which gives the daily cycle. Three or
// four systems a day stall and keep building new, stronger cells over the
// same ground: their cores hold hundreds of strikes per grid cell. Every
// strike of a cell is one true strike; each network detects a true strike
// with its own efficiency and places it with its own position error, and adds
// a few false detections of its own. Everything follows from the seed.
#include <cstdint>
#include <vector>

#include "civil_date.h"

namespace demo {

enum class Network { M, P };

// The generated sample days, or the feeder's live weather.
enum class Weather { kSampleDays, kLive };

struct Strike {
  int32_t ms = 0;           // milliseconds since midnight of the day, local time
  float lat = 0, lon = 0;   // degrees
  float impact = 0;         // peak current, kA, signed
  char type = 'G';          // 'G' cloud-to-ground, 'C' in-cloud
  int32_t multiplicity = 1;
  float semi_major = 0, semi_minor = 0, angle = 0;  // error ellipse, km and degrees
  int32_t dof = 0;          // degrees of freedom of the location fit
  float chi2 = 0;
  int32_t sensors = 0;
};

inline constexpr int32_t kMsPerDay = 24 * 60 * 60 * 1000;

// Every true strike of the day, in time order.
std::vector<Strike> true_strikes(uint64_t seed, const CivilDate& day,
                                 Weather weather = Weather::kSampleDays);
// What the network reports for the day, in time order.
std::vector<Strike> network_strikes(uint64_t seed, const CivilDate& day, Network net,
                                    Weather weather = Weather::kSampleDays);

}  // namespace demo
