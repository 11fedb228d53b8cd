// Stage benchmarks of the real-time path: strike line parsing, reading a
// day file, counting strikes into the grid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_data.h"
#include "lightning/density_grid.h"
#include "lightning/nrutil.h"
#include "lightning/raw_strikes.h"

namespace {

// Both the number of lines DayFile writes and the count the reader must return for them.
constexpr int kStrikes = 50000;

// Cuts one generated day into single lines, each keeping its newline. Every generated line ends in
// one, so the search for it does not fail.
std::vector<std::string> sample_lines() {
  const std::string day = bench::strike_day(1000, 13 * 60 + 30, 61);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < day.size()) {
    const size_t nl = day.find('\n', pos);
    lines.push_back(day.substr(pos, nl + 1 - pos));
    pos = nl + 1;
  }
  return lines;
}

// Cycles through 1000 different lines, so that the time is not that of one repeated input. The
// parser is given the line's begin and end.
void BM_StrikeLine_Hand(benchmark::State& state) {
  const std::vector<std::string> lines = sample_lines();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& l = lines[i++ % lines.size()];
    StrikeLine s;
    benchmark::DoNotOptimize(scan_strike_line(l.data(), l.data() + l.size(), &s));
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrikeLine_Hand);

// Parses the same lines as BM_StrikeLine_Hand, so the two rates compare directly; sscanf has to
// fill all 17 fields through the format.
void BM_StrikeLine_Sscanf(benchmark::State& state) {
  const std::vector<std::string> lines = sample_lines();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& l = lines[i++ % lines.size()];
    StrikeLine s;
    benchmark::DoNotOptimize(std::sscanf(l.c_str(), kStrikeLineFormat, &s.month, &s.day, &s.year,
                                         &s.hour, &s.minute, &s.sec, &s.lat, &s.lon, &s.impact,
                                         &s.f10, &s.f11, &s.f12, &s.f13, &s.f14, &s.f15, &s.sensor,
                                         &s.type));
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrikeLine_Sscanf);

// A day file of 50,000 strikes, all inside the 60-minute window.
struct DayFile {
  std::filesystem::path dir;
  std::string pattern;
  DayFile() {
    char tmpl[] = "/tmp/lgt_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "2012");
    // 61 minutes, because the window holds both its end minutes: 13:30 (minute 810) to 14:30
    // (minute 870). The temporary stream closes at the end of this statement, so the file is
    // complete before it is read.
    std::ofstream(dir / "2012/LGT_QNV_20120715.asc") << bench::strike_day(kStrikes, 13 * 60 + 30, 61);
    pattern = (dir / "%Y/LGT_QNV_%Y%m%d.asc").string();
  }
  ~DayFile() { std::filesystem::remove_all(dir); }
};

// A window ending at 2012-07-15 14:30 and reaching back 60 minutes. Other benchmarks change the
// date or length, which must stay in step with the files they write.
PARAM_INFO request() {
  PARAM_INFO var;
  var.YY = 2012, var.MM = 7, var.DD = 15, var.HH = 14, var.min = 30;
  var.intv = 60;
  var.comp_flg = 'N';
  var.nDispX = 600, var.nDispY = 640;
  return var;
}

void BM_ReadLightingRaw_50k(benchmark::State& state) {
  const DayFile file;
  const PARAM_INFO var = request();
  for (auto _ : state) {
    int lcount = 0;
    const std::vector<LDATA> strikes = ReadLightingRaw(var, file.pattern.c_str(), &lcount);
    if (lcount != kStrikes) state.SkipWithError("unexpected strike count");
    benchmark::DoNotOptimize(strikes.data());
  }
  state.SetItemsProcessed(state.iterations() * kStrikes);
}
BENCHMARK(BM_ReadLightingRaw_50k)->Unit(benchmark::kMillisecond);

// A whole day of 240,000 strikes, of which a 60-minute window keeps about
// 10,000: most lines are passed over after their minute.
void BM_ReadLightingRaw_FullDay(benchmark::State& state) {
  char tmpl[] = "/tmp/lgt_bench_XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  std::filesystem::create_directories(dir / "2012");
  // The date in the lines has to agree with the one in the file name. 240,000 strikes over 1440
  // minutes are about 167 a minute, so 61 minutes keep some 10,170.
  std::ofstream(dir / "2012/LGT_QNV_20120716.asc") << bench::strike_day(240000, 0, 1440, 716, "07/16/12");
  const std::string pattern = (dir / "%Y/LGT_QNV_%Y%m%d.asc").string();
  PARAM_INFO var = request();
  var.DD = 16;
  int lcount = 0;
  for (auto _ : state) {
    const std::vector<LDATA> strikes = ReadLightingRaw(var, pattern.c_str(), &lcount);
    benchmark::DoNotOptimize(strikes.data());
  }
  std::filesystem::remove_all(dir);
  state.counters["strikes"] = lcount;
  // The rate counts every line of the file, not just the strikes kept.
  state.SetItemsProcessed(state.iterations() * 240000);
}
BENCHMARK(BM_ReadLightingRaw_FullDay)->Unit(benchmark::kMillisecond);

// Windows of whole days, 25,000 strikes a day, every strike selected: the
// cost per day file should not grow with the number of days (up to the 100
// the reader visits at most; a request's window is capped lower).
struct ManyDays {
  static constexpr int kDays = 100;
  std::filesystem::path dir;
  std::string pattern;
  ManyDays() {
    char tmpl[] = "/tmp/lgt_bench_days_XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "2012");
    // Days back from 2012-07-10.
    for (int k = 0; k < kDays; ++k) {
      std::tm t{};
      // mktime turns a day of 0 or less into a date in an earlier month: k = 10 gives June 30, k =
      // 99 gives April 2. All stay in 2012, so one directory is enough. Noon keeps a daylight
      // saving shift from changing the date.
      t.tm_year = 112, t.tm_mon = 6, t.tm_mday = 10 - k, t.tm_hour = 12;
      std::mktime(&t);
      char name[64], text[16];
      std::strftime(name, sizeof name, "2012/LGT_QNV_%Y%m%d.asc", &t);
      std::strftime(text, sizeof text, "%m/%d/%y", &t);
      std::ofstream(dir / name) << bench::strike_day(25000, 0, 1440, 600u + static_cast<unsigned>(k), text);
    }
    pattern = (dir / "%Y/LGT_QNV_%Y%m%d.asc").string();
  }
  ~ManyDays() { std::filesystem::remove_all(dir); }
};

void BM_ReadLightingRaw_Days(benchmark::State& state) {
  // Static, so the 100 files are written once and shared by all window lengths and repeated calls.
  static const ManyDays days;
  const int n = static_cast<int>(state.range(0));
  PARAM_INFO var = request();
  var.YY = 2012, var.MM = 7, var.DD = 10, var.HH = 23, var.min = 59;
  // From 23:59 back to 00:00 of the first day, so exactly n files are covered: n = 1 gives 1439
  // minutes, n = 5 gives 7199, back to 00:00 on July 6.
  var.intv = n * 1440 - 1;
  int lcount = 0;
  for (auto _ : state) {
    const std::vector<LDATA> strikes = ReadLightingRaw(var, days.pattern.c_str(), &lcount);
    benchmark::DoNotOptimize(strikes.data());
  }
  if (lcount != n * 25000) state.SkipWithError("unexpected strike count");
  // The inverted rate is time per day file: 5 files read in 20 ms show as 4 ms.
  state.counters["per_day_file"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The largest argument must not exceed kDays, or the expected strike count is not reached.
BENCHMARK(BM_ReadLightingRaw_Days)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Arg(100)
    ->Unit(benchmark::kMillisecond);

// The file is read once before the loop, so only the counting into the grid is timed.
void BM_CountStrikes_50k(benchmark::State& state) {
  const DayFile file;
  const PARAM_INFO var = request();
  int lcount = 0;
  const std::vector<LDATA> strikes = ReadLightingRaw(var, file.pattern.c_str(), &lcount);
  int** grid = imatrix(0, kGridSize, 0, kGridSize);
  for (auto _ : state) {
    real_time_data_read(var, lcount, strikes.data(), grid);
    benchmark::DoNotOptimize(grid[440][350]);
  }
  free_imatrix(grid, 0, kGridSize, 0, kGridSize);
  state.SetItemsProcessed(state.iterations() * lcount);
}
BENCHMARK(BM_CountStrikes_50k)->Unit(benchmark::kMillisecond);

}  // namespace
