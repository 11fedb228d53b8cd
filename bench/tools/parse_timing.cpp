// Times the strike line parser and the raw reader of day files, so that two
// commits' readers can be compared: build this program in each commit's tree
// (it uses only what every version of the reader has: the inline parser of
// lightning/strike_line_parse.h and ReadLightingRaw) and run the two builds
// in turn, pinned to the same cores.
//
//   lgt_parse_timing parse FILE REPS
//     the parser alone, as the raw reader calls it for a line of the window
//     (parse_prefix, then parse_rest<false>, through the line shapes where
//     the reader has them), over every line of FILE, the lines in memory
//     each ended by a NUL as the reader ends them
//   lgt_parse_timing read PATTERN YYYYMMDDhhmm MINUTES LINES REPS
//     the whole read, ReadLightingRaw of the real-time window of MINUTES
//     before the minute, from the day files of the strftime PATTERN (pieces,
//     parse, store); LINES is the files' number of lines, to give a line's
//     share (LGT_THREADS as in a request)
//
// Prints the median and the lowest of REPS rounds, in ns a line: wall time
// and CPU time of the process. The instructions a line come from callgrind
// (no hardware counters needed): run it with --collect-atstart=no
// --toggle-collect='*timed_round*' and divide the total by REPS x lines.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "lightning/raw_strikes.h"
#include "lightning/strike_line_parse.h"

namespace strike_parse {
class LineShapes;
}

namespace {

double now_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The lines of a day file, each with its newline and a NUL after it.
struct Lines {
  std::string text;
  std::vector<size_t> begin, end;
};

bool load_lines(const char* path, Lines* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  const std::string file = s.str();
  size_t pos = 0;
  while (pos < file.size()) {
    size_t nl = file.find('\n', pos);
    nl = nl == std::string::npos ? file.size() : nl + 1;
    out->begin.push_back(out->text.size());
    out->text.append(file, pos, nl - pos);
    out->end.push_back(out->text.size());
    out->text.push_back('\0');
    pos = nl;
  }
  // Bytes past the last line that the parser may read, as a reader's buffer has.
  out->text.append(128, '\0');
  return true;
}

// A sum of what the parser gives, so that none of it is left out.
struct Tally {
  long lines = 0;
  double values = 0;
};

// A reader with line shapes (strike_parse::LineShapes) parses the rest of
// a line through them; an older one has parse_rest alone.
template <class T, class = void>
struct Complete : std::false_type {};
template <class T>
struct Complete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

template <class Shapes>
[[gnu::always_inline]] inline void parse_lines(const Lines& lines, Tally* t, Shapes* shapes) {
  using namespace strike_parse;
  const char* text = lines.text.data();
  const char* limit = text + lines.text.size();
  for (size_t i = 0; i < lines.begin.size(); ++i) {
    const char* p = text + lines.begin[i];
    const char* end = text + lines.end[i];
    StrikeLine l;
    bool whole;
    if constexpr (Complete<Shapes>::value)
      whole = parse_prefix(p, end, &l) && shapes->template parse_rest<false>(p, end, limit, &l);
    else
      whole = parse_prefix(p, end, &l) && parse_rest<false>(p, &l);
    if (whole) {
      ++t->lines;
      t->values += static_cast<double>(l.lat + l.lon + l.impact) + l.minute + l.sensor + l.type;
    }
  }
}

template <class Shapes = strike_parse::LineShapes>
[[gnu::noinline]] void timed_round_parse(const Lines& lines, Tally* t) {
  if constexpr (Complete<Shapes>::value) {
    Shapes shapes;
    parse_lines(lines, t, &shapes);
  } else {
    parse_lines<Shapes>(lines, t, nullptr);
  }
}

[[gnu::noinline]] void timed_round_read(const PARAM_INFO& var, const char* pattern, Tally* t) {
  int count = 0;
  const std::vector<LDATA> strikes = ReadLightingRaw(var, pattern, &count);
  t->lines += count;
  if (!strikes.empty()) t->values += strikes.back().lat;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int usage() {
  std::fprintf(stderr,
               "usage: lgt_parse_timing parse FILE REPS\n"
               "       lgt_parse_timing read PATTERN YYYYMMDDhhmm MINUTES LINES REPS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  Lines lines;
  PARAM_INFO var;
  const char* pattern = nullptr;
  long per_round = 0;
  int reps = 0;
  if (mode == "parse" && argc == 4) {
    if (!load_lines(argv[2], &lines)) {
      std::fprintf(stderr, "lgt_parse_timing: cannot read %s\n", argv[2]);
      return 1;
    }
    per_round = static_cast<long>(lines.begin.size());
    reps = std::atoi(argv[3]);
  } else if (mode == "read" && argc == 7 && std::strlen(argv[3]) == 12) {
    pattern = argv[2];
    int f[5];
    if (std::sscanf(argv[3], "%4d%2d%2d%2d%2d", &f[0], &f[1], &f[2], &f[3], &f[4]) != 5) return usage();
    var.YY = f[0], var.MM = f[1], var.DD = f[2], var.HH = f[3], var.min = f[4];
    var.intv = std::atoi(argv[4]);
    var.comp_flg = 'N';
    var.nDispX = 600, var.nDispY = 640;
    per_round = std::atol(argv[5]);
    reps = std::atoi(argv[6]);
  } else {
    return usage();
  }
  if (reps < 1 || per_round < 1) return usage();
  std::vector<double> wall, cpu;
  Tally t;
  for (int r = 0; r < reps; ++r) {
    const double w0 = now_ns(CLOCK_MONOTONIC), c0 = now_ns(CLOCK_PROCESS_CPUTIME_ID);
    if (pattern) timed_round_read(var, pattern, &t);
    else timed_round_parse(lines, &t);
    cpu.push_back((now_ns(CLOCK_PROCESS_CPUTIME_ID) - c0) / static_cast<double>(per_round));
    wall.push_back((now_ns(CLOCK_MONOTONIC) - w0) / static_cast<double>(per_round));
  }
  std::printf("%s lines=%ld taken=%ld wall_median=%.2f wall_min=%.2f cpu_median=%.2f cpu_min=%.2f check=%g\n",
              mode.c_str(), per_round, t.lines / reps, median(wall),
              *std::min_element(wall.begin(), wall.end()), median(cpu),
              *std::min_element(cpu.begin(), cpu.end()), t.values);
  return 0;
}
