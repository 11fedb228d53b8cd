#include "lightning/raw_strikes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lightning/piece_reader.h"
#include "lightning/raw_window.h"
#include "lightning/strike_line_parse.h"
#include "util/unique_fd.h"
#include "util/workers.h"

namespace {

using namespace strike_parse;

// The value of a line's minute text read as a number, or -1 when the text
// would not be twelve decimal digits. Twelve-digit texts compare byte-wise
// as their values do.
inline int64_t minute_value(const StrikeLine& l) {
  const int64_t year = int64_t{l.year} + 2000;
  if (year < 1000 || year > 9999 || static_cast<unsigned>(l.month) > 99 ||
      static_cast<unsigned>(l.day) > 99 || static_cast<unsigned>(l.hour) > 99 ||
      static_cast<unsigned>(l.minute) > 99)
    return -1;
  return (((year * 100 + l.month) * 100 + l.day) * 100 + l.hour) * 100 + l.minute;
}

struct Window {
  const char* from;  // datetime2
  const char* to;    // datetime1
  // When both ends are twelve digits, as every minute text is, the byte-wise
  // comparison of texts is that of their values.
  bool numeric = false;
  int64_t from_v = 0, to_v = 0;

  explicit Window(const RawWindow& w) : from(w.from), to(w.to) {
    numeric = twelve_digits(from, &from_v) && twelve_digits(to, &to_v);
  }
  static bool twelve_digits(const char* t, int64_t* v) {
    if (std::strlen(t) != 12) return false;
    *v = 0;
    for (int i = 0; i < 12; ++i) {
      if (!is_digit(t[i])) return false;
      *v = *v * 10 + (t[i] - '0');
    }
    return true;
  }
  // Whether the minute text of the line, whose minute_value is `v`, is
  // twelve digits and inside the window, both ends included; writes the
  // text into `minute` then.
  bool select(const StrikeLine& l, int64_t v, char minute[13]) const {
    if (numeric) {
      if (v < from_v || v > to_v) return false;
      return strike_minute_text(l, minute);
    }
    return strike_minute_text(l, minute) && std::strcmp(from, minute) <= 0 &&
           std::strcmp(minute, to) <= 0;
  }
};

void store(std::vector<LDATA>* out, const StrikeLine& l, const char* minute) {
  LDATA d;
  std::memcpy(d.datetime, minute, sizeof d.datetime);
  d.lat = l.lat;
  d.lon = l.lon;
  d.impact = l.impact;
  d.type = l.type;
  d.sensor = l.sensor;
  out->push_back(d);
}

constexpr size_t kMaxStrikes = static_cast<size_t>(INT_MAX);
constexpr size_t kReadBuffer = size_t{1} << 18;

// Whether the minute value `v` (see minute_value) lies on the day `day`
// (YYYYMMDD) once its clock rolls over: the fields of a damaged line can name
// another date, or a time past the day's end, that the file's name belies.
inline bool on_day(int64_t v, int64_t day) {
  return v >= 0 && v / 10000 == day && v % 10000 / 100 * 60 + v % 100 < 24 * 60;
}

// The selected strikes of the pieces `reader` hands out, appended to `out`.
// With kNewest, also raises *newest to the largest minute value (see
// minute_value) of the lines that convert all 17 fields and lie on the day
// file's own day `day` (on_day); without it, the picture's loop has nothing
// of that in it.
template <bool kNewest>
void read_pieces(PieceReader& reader, const Window& w, std::vector<LDATA>* out,
                 int64_t* newest = nullptr, int64_t day = 0) {
  char* begin;
  char* end;
  char minute[13];
  // A local copy, which the writes through char pointers cannot alias.
  int64_t best = kNewest ? *newest : -1;
  while (reader.next(&begin, &end)) {
    if (out->size() >= kMaxStrikes) break;
    // The piece as a C string: a NUL after it (the byte is put back); a NUL
    // inside it ends it earlier.
    const char kept = *end;
    *end = '\0';
    StrikeLine l;
    const char* p = begin;
    bool keep;
    if (parse_prefix(p, end, &l)) {
      // The minute decides first; the rest of a line outside the window
      // plays no part, but for a minute later than the newest so far (in a
      // file in time order, the first line of each minute), and then only
      // its layout.
      const int64_t v = minute_value(l);
      const bool inside = w.select(l, v, minute);
      bool later = false;
      if constexpr (kNewest) later = v > best && on_day(v, day);
      bool whole = false;
      if (inside) whole = parse_rest<false>(p, &l) || sscanf_line(begin, &l) == 17;
      else if (later) whole = parse_rest<false, false>(p, &l) || sscanf_line(begin, &l) == 17;
      keep = inside && whole;
      if (whole && later) best = v;
    } else {
      const bool whole = sscanf_line(begin, &l) == 17;
      keep = whole && w.select(l, minute_value(l), minute);
      if constexpr (kNewest)
        if (whole && on_day(minute_value(l), day)) best = std::max(best, minute_value(l));
    }
    *end = kept;
    if (keep) store(out, l, minute);
  }
  if constexpr (kNewest) *newest = best;
}

// Day files from this size on are parsed in parallel ranges of at least
// kMinRange bytes (a typical day is about 2 MB, a stormy one 10 to 20 MB):
// below it the threads cost about what they save.
constexpr off_t kParallelFrom = off_t{6} << 20;
constexpr off_t kMinRange = off_t{2} << 20;

// Reads one day file, of the day `day` (YYYYMMDD), into `out` (and *newest,
// when not null; see read_pieces).
void read_day_file(int fd, off_t size, int64_t day, const Window& w, std::vector<char>* buf,
                   std::vector<LDATA>* out, int64_t* newest) {
  if (out->size() >= kMaxStrikes) return;
  const int threads = size >= kParallelFrom ? worker_threads() : 1;
  const int ranges = static_cast<int>(std::min<off_t>(threads, size / kMinRange));
  if (ranges <= 1) {
    if (buf->empty()) buf->resize(kReadBuffer);
    PieceReader reader(fd, buf);
    if (newest) read_pieces<true>(reader, w, out, newest, day);
    else read_pieces<false>(reader, w, out);
    return;
  }
  // Ranges that start at line starts, each parsed on its own into its own
  // array, joined in file order: the strikes of a read from start to end.
  // The last range reads to the end, however far the file has grown. Each
  // range keeps its own newest minute too, the largest of them is the file's.
  std::vector<off_t> cut(static_cast<size_t>(ranges) + 1);
  cut[0] = 0;
  for (int k = 1; k < ranges; ++k)
    cut[static_cast<size_t>(k)] = std::max(cut[static_cast<size_t>(k) - 1],
                                           line_start_from(fd, size / ranges * k, size));
  cut[static_cast<size_t>(ranges)] = PieceReader::kToEnd;
  std::vector<std::vector<LDATA>> part(static_cast<size_t>(ranges));
  const int64_t newest_before = newest ? *newest : -1;
  std::vector<int64_t> part_newest(static_cast<size_t>(ranges), newest_before);
  run_on_workers(ranges, ranges, [&](int k, int /*worker*/) {
    std::vector<char> range_buf(kReadBuffer);
    const size_t i = static_cast<size_t>(k);
    PieceReader reader(fd, &range_buf, cut[i], cut[i + 1]);
    // A local array while parsing: the arrays' own fields side by side in
    // `part` would share a cache line between the threads.
    std::vector<LDATA> strikes;
    strikes.reserve(static_cast<size_t>((cut[i + 1] == PieceReader::kToEnd ? size : cut[i + 1]) -
                                        cut[i]) / 83 * 2);
    int64_t range_newest = newest_before;
    if (newest) read_pieces<true>(reader, w, &strikes, &range_newest, day);
    else read_pieces<false>(reader, w, &strikes);
    part[i] = std::move(strikes);
    part_newest[i] = range_newest;
  });
  if (newest) *newest = *std::max_element(part_newest.begin(), part_newest.end());
  for (const std::vector<LDATA>& p : part) {
    const size_t room = kMaxStrikes - out->size();
    out->insert(out->end(), p.begin(), p.begin() + static_cast<ptrdiff_t>(std::min(room, p.size())));
  }
}

// Asks for transparent huge pages in the aligned inside of a large array:
// a long window fills tens of MB, and a few large page faults cost less than
// thousands of small ones. Only advice; nothing changes if it is not taken.
void huge_pages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

std::vector<LDATA> ReadLightingRaw(const PARAM_INFO& var, const char* LGT_FILE, int* lcount,
                                   std::string* newest) {
  std::vector<LDATA> out;
  *lcount = 0;
  if (newest) newest->clear();

  const RawWindow rw = raw_strike_window(var);
  const Window w(rw);

  // The window's day files (walk_raw_day_files) are opened and measured
  // first, so that the array is sized once for them all: about 83 bytes a
  // line, room for twice that many strikes (beyond that, and beyond
  // kReserveCap, it grows geometrically).
  struct DayFile {
    UniqueFd file;
    off_t size = 0;
    int64_t day = 0;  // YYYYMMDD
  };
  std::vector<DayFile> days;
  off_t total = 0;
  walk_raw_day_files(rw, LGT_FILE, [&](const char* path, int64_t day) {
    UniqueFd file = open_fd(path, O_RDONLY);
    if (!file) return false;
    struct stat st {};
    const off_t size = ::fstat(file.get(), &st) == 0 && st.st_size > 0 ? st.st_size : 0;
    total += size;
    days.push_back({std::move(file), size, day});
    return true;
  });
  constexpr size_t kReserveCap = size_t{1} << 22;
  out.reserve(std::min(static_cast<size_t>(total / 83) * 2, kReserveCap));
  huge_pages(out.data(), out.capacity() * sizeof(LDATA));
  std::vector<char> buf;
  int64_t newest_v = -1;
  for (const DayFile& day : days)
    read_day_file(day.file.get(), day.size, day.day, w, &buf, &out, newest ? &newest_v : nullptr);

  *lcount = static_cast<int>(out.size());
  if (newest && newest_v >= 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%012lld", static_cast<long long>(newest_v));
    *newest = text;
  }
  return out;
}
