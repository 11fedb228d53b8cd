#include "storm_model.h"

#include <algorithm>
#include <cmath>

#include "random.h"

namespace demo {
namespace {

constexpr double kKmPerDegree = 111.2;
constexpr int kMinutesPerDay = 24 * 60;

// Where storm systems start: the land and the seas around the peninsula.
constexpr double kLon0 = 121.5, kLon1 = 132.5, kLat0 = 31.5, kLat1 = 41.5;
// Strikes per minute at the height of an ordinary cell, and the factor of a
// slow, intense cell.
constexpr double kRate0 = 30.0, kRate1 = 90.0, kIntense = 3.0;
// New cells per hour of a system's life, the share of marine systems and the
// share of a cell's strikes in its core.
constexpr double kCellsLo = 0.5, kCellsHi = 1.1, kMarine = 0.2, kCore = 0.8;
// A quasi-stationary system: how many a day, how much more often its cells
// form and how much more intense they are.
constexpr int kStalledMin = 3, kStalledMax = 4;
constexpr double kStalledCells = 1.6, kStalledRate = 2.0;
// Live weather: systems a day, at any hour, none stalled, their cells
// smaller and slower (so that a moving cell still paints its swath in the
// higher levels within an hour); the key that keeps its days apart from the
// sample days.
constexpr int kLiveMin = 22, kLiveMax = 26;
constexpr double kLiveCells = 1.5, kLiveRate = 1.0, kLiveRadius = 0.6, kLiveMotion = 0.6, kLiveIntense = 1.5;
constexpr uint64_t kLiveKey = 0x11FEULL;
// Where false detections fall.
constexpr double kNoiseLon0 = 120.0, kNoiseLon1 = 135.0, kNoiseLat0 = 30.0, kNoiseLat1 = 43.0;

struct Cell {
  double start_min;      // minutes since the system day's midnight
  double life_min;
  double peak_rate;      // strikes per minute at the height of the cell
  double radius_km;
  double x0_km, y0_km;   // start position relative to the system centre
  double u_kmh, v_kmh;   // drift, east and north
  double cloud_share;    // share of in-cloud strikes
};

struct System {
  double lon, lat, km_per_deg_lon;
  std::vector<Cell> cells;
};

// A unit vector in a random direction, drawn without trigonometry.
void random_direction(SplitMix64& rng, double* dx, double* dy) {
  for (;;) {
    const double a = rng.uniform(-1.0, 1.0), b = rng.uniform(-1.0, 1.0);
    const double r2 = a * a + b * b;
    if (r2 > 0.01 && r2 <= 1.0) {
      const double r = std::sqrt(r2);
      *dx = a / r;
      *dy = b / r;
      return;
    }
  }
}

uint64_t day_key(uint64_t seed, const CivilDate& day, Weather weather) {
  const uint64_t key = mix64(seed, static_cast<uint64_t>(yyyymmdd(day)));
  return weather == Weather::kLive ? mix64(key, kLiveKey) : key;
}

std::vector<System> systems_of_day(uint64_t seed, const CivilDate& day, Weather weather) {
  const bool live = weather == Weather::kLive;
  SplitMix64 rng(day_key(seed, day, weather));
  // The day's steering wind: westerly, varying from day to day.
  const double wind_u = rng.uniform(15.0, 40.0), wind_v = rng.uniform(-8.0, 15.0);
  const int count = live ? rng.range(kLiveMin, kLiveMax) : rng.range(7, 11);
  const int stalled_systems = live ? 0 : rng.range(kStalledMin, kStalledMax);
  std::vector<System> systems(static_cast<size_t>(count));
  for (System& s : systems) {
    // Afternoon convection over land; marine systems at any hour. New cells
    // keep forming along the system's line while it moves with the wind. A
    // quasi-stationary system (a stalled front) builds new cells over the
    // same ground for hours: its cores give the day's highest densities.
    const bool marine = rng.chance(kMarine);
    const bool stalled = &s - systems.data() < stalled_systems;
    // Live systems start spread evenly over the day, so that some are always under way.
    const double slot = static_cast<double>(&s - systems.data());
    const double start = live     ? (slot + rng.uniform()) * kMinutesPerDay / count
                         : marine ? rng.uniform(0.0, kMinutesPerDay)
                                  : 13.5 * 60 + rng.bell() * 75.0;
    const double drawn_life = stalled ? rng.uniform(240.0, 480.0) : rng.uniform(150.0, 420.0);
    const double life = live ? drawn_life + 90.0 : drawn_life;
    s.lon = rng.uniform(kLon0, kLon1);
    s.lat = rng.uniform(kLat0, kLat1);
    s.km_per_deg_lon = kKmPerDegree * std::cos(s.lat * 3.141592653589793 / 180.0);
    double ax, ay;  // axis of the line of cells
    random_direction(rng, &ax, &ay);
    const double length_km = stalled ? rng.uniform(15.0, 40.0) : rng.uniform(15.0, 50.0);
    const double motion = stalled ? rng.uniform(0.08, 0.2) : live ? kLiveMotion : 1.0;
    const double u = wind_u * rng.uniform(0.7, 1.3) * motion, v = wind_v * rng.uniform(0.7, 1.3) * motion;
    const double more = stalled ? kStalledCells : live ? kLiveCells : 1.0;
    const int cells = static_cast<int>(life / 60.0 * rng.uniform(kCellsLo, kCellsHi) * more) + 1;
    for (int i = 0; i < cells; ++i) {
      Cell c{};
      const double drawn = rng.uniform(0.0, life - 30.0);
      const double born = live && i == 0 ? 0.0 : drawn;  // a live system starts with a cell
      c.start_min = start + born;
      c.life_min = rng.uniform(30.0, 100.0);
      c.peak_rate = rng.uniform(kRate0, kRate1) * (live ? kLiveRate : 1.0);
      c.radius_km = rng.uniform(4.0, 9.0) * (live ? kLiveRadius : 1.0);
      const double along = rng.bell() * length_km, across = rng.bell() * 6.0;
      c.x0_km = u * born / 60.0 + along * ax - across * ay;
      c.y0_km = v * born / 60.0 + along * ay + across * ax;
      double drift = rng.uniform(0.9, 1.1);
      if (stalled) {
        c.peak_rate *= kStalledRate;
        c.radius_km *= 0.7;
      } else if (rng.chance(0.15)) {  // an intense cell: slow, or in live weather moving and less intense
        c.peak_rate *= live ? kLiveIntense : kIntense;
        c.life_min *= 1.5;
        if (!live) drift *= 0.3;
      }
      c.u_kmh = u * drift;
      c.v_kmh = v * drift;
      c.cloud_share = rng.uniform(0.3, 0.7);
      s.cells.push_back(c);
    }
  }
  return systems;
}

// Adds the strikes of the systems of one day whose times fall into the
// minutes [from_min, from_min + 1440) of that day, shifted by -from_min.
void add_strikes(uint64_t seed, const CivilDate& system_day, double from_min, Weather weather,
                 std::vector<Strike>* out) {
  const std::vector<System> systems = systems_of_day(seed, system_day, weather);
  uint64_t stream = 0;
  for (const System& s : systems) {
    for (const Cell& c : s.cells) {
      SplitMix64 rng(mix64(day_key(seed, system_day, weather), ++stream));
      const int minutes = static_cast<int>(std::ceil(c.life_min));
      for (int m = 0; m < minutes; ++m) {
        const double u = (m + 0.5) / c.life_min;
        const double bell = 4.0 * u * (1.0 - u);
        const double rate = c.peak_rate * bell * bell * rng.uniform(0.6, 1.4);
        const int n = static_cast<int>(rate + rng.uniform());
        const double radius = c.radius_km * (0.6 + 0.8 * u);
        for (int k = 0; k < n; ++k) {
          const double t_min = c.start_min + m + rng.uniform();
          const double hours = (t_min - c.start_min) / 60.0;
          // Core strikes cluster tightly; anvil strikes spread downwind.
          const bool core = rng.chance(kCore);
          const double sigma = core ? 0.45 * radius : 1.3 * radius;
          const double downwind = core ? 0.0 : 0.15 * radius;
          const double x = c.x0_km + c.u_kmh * hours + rng.bell() * sigma + downwind;
          const double y = c.y0_km + c.v_kmh * hours + rng.bell() * sigma;
          Strike st;
          const bool cloud = rng.chance(c.cloud_share);
          const double size = rng.uniform();
          st.type = cloud ? 'C' : 'G';
          if (cloud)
            st.impact = static_cast<float>((rng.chance(0.5) ? 1 : -1) * (2.0 + 12.0 * size * size));
          else if (rng.chance(0.85))
            st.impact = static_cast<float>(-(6.0 + 45.0 * size * size));
          else
            st.impact = static_cast<float>(10.0 + 70.0 * size * size);
          st.multiplicity = cloud ? 1 : rng.range(1, 5);
          st.lat = static_cast<float>(s.lat + y / kKmPerDegree);
          st.lon = static_cast<float>(s.lon + x / s.km_per_deg_lon);
          const double t_day = t_min - from_min;
          if (t_day < 0.0 || t_day >= kMinutesPerDay) continue;
          st.ms = std::min(kMsPerDay - 1, static_cast<int32_t>(t_day * 60000.0));
          out->push_back(st);
        }
      }
    }
  }
}

void sort_by_time(std::vector<Strike>* strikes) {
  std::stable_sort(strikes->begin(), strikes->end(),
                   [](const Strike& a, const Strike& b) { return a.ms < b.ms; });
}

struct NetworkTraits {
  uint64_t id;
  double ground_efficiency, cloud_efficiency;
  double position_error_km;
  int min_sensors, max_sensors;
  int false_per_day;
};

NetworkTraits traits(Network net) {
  if (net == Network::M) return {1, 0.93, 0.55, 0.35, 6, 24, 150};
  return {2, 0.85, 0.30, 1.1, 3, 14, 400};
}

void set_quality(SplitMix64& rng, const NetworkTraits& tr, double error_km, Strike* st) {
  st->semi_major = static_cast<float>(error_km * rng.uniform(1.0, 2.5));
  st->semi_minor = static_cast<float>(error_km * rng.uniform(0.4, 1.0));
  st->angle = static_cast<float>(rng.uniform(0.0, 180.0));
  st->sensors = rng.range(tr.min_sensors, tr.max_sensors);
  st->dof = std::max(1, st->sensors * 2 - 3);
  st->chi2 = static_cast<float>(rng.uniform(0.2, 3.0));
}

}  // namespace

std::vector<Strike> true_strikes(uint64_t seed, const CivilDate& day, Weather weather) {
  std::vector<Strike> strikes;
  add_strikes(seed, add_days(day, -1), kMinutesPerDay, weather, &strikes);  // storms carried past midnight
  add_strikes(seed, day, 0.0, weather, &strikes);
  sort_by_time(&strikes);
  return strikes;
}

std::vector<Strike> network_strikes(uint64_t seed, const CivilDate& day, Network net, Weather weather) {
  const NetworkTraits tr = traits(net);
  const uint64_t key = mix64(day_key(seed, day, weather), 0xD37EC7ULL + tr.id);
  SplitMix64 rng(key);
  std::vector<Strike> out;
  for (const Strike& truth : true_strikes(seed, day, weather)) {
    // Always the same draws per true strike, detected or not.
    const double detect = rng.uniform();
    const double north = rng.bell(), east = rng.bell(), gain = rng.bell();
    const int dt_ms = rng.range(-3, 3);
    Strike st = truth;
    set_quality(rng, tr, tr.position_error_km, &st);
    if (detect >= (truth.type == 'C' ? tr.cloud_efficiency : tr.ground_efficiency)) continue;
    const double km_per_deg_lon = kKmPerDegree * std::cos(truth.lat * 3.141592653589793 / 180.0);
    st.lat = static_cast<float>(truth.lat + north * tr.position_error_km / kKmPerDegree);
    st.lon = static_cast<float>(truth.lon + east * tr.position_error_km / km_per_deg_lon);
    st.impact = static_cast<float>(truth.impact * (1.0 + 0.08 * gain));
    st.ms = std::clamp(truth.ms + dt_ms, 0, kMsPerDay - 1);
    out.push_back(st);
  }
  SplitMix64 noise(mix64(key, 0xFA15EULL));
  for (int i = 0; i < tr.false_per_day; ++i) {
    Strike st;
    st.ms = static_cast<int32_t>(noise.uniform() * kMsPerDay);
    st.lat = static_cast<float>(noise.uniform(kNoiseLat0, kNoiseLat1));
    st.lon = static_cast<float>(noise.uniform(kNoiseLon0, kNoiseLon1));
    st.type = noise.chance(0.5) ? 'C' : 'G';
    st.impact = static_cast<float>((noise.chance(0.7) ? -1 : 1) * noise.uniform(2.0, 9.0));
    set_quality(noise, tr, 4.0 * tr.position_error_km, &st);
    st.sensors = tr.min_sensors;
    out.push_back(st);
  }
  sort_by_time(&out);
  return out;
}

}  // namespace demo
