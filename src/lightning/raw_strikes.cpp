#include "lightning/raw_strikes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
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

// "00" to "99".
constexpr auto kTwoDigits = [] {
  std::array<std::array<char, 2>, 100> t{};
  for (int i = 0; i < 100; ++i)
    t[static_cast<size_t>(i)] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
  return t;
}();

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
  // twelve digits and inside the window, both ends included. Writes the text
  // into `minute` then, or, when the ends are numeric, leaves `minute` empty:
  // the text is that of the fields (minute_text).
  bool select(const StrikeLine& l, int64_t v, char minute[13]) const {
    if (numeric) {
      minute[0] = '\0';
      return v >= from_v && v <= to_v;
    }
    return strike_minute_text(l, minute) && std::strcmp(from, minute) <= 0 &&
           std::strcmp(minute, to) <= 0;
  }
  // The same for a kept line.
  bool select(const struct KeptLine& k) const;
};

// The minute text of a line whose minute_value is not -1 (the fields fit
// it): strike_minute_text's, written straight into the record (a text put
// together on the stack and copied would stall on the partial writes).
inline void minute_text(const StrikeLine& l, char text[13]) {
  const int year = l.year + 2000;
  const auto two = [](int v) { return kTwoDigits[static_cast<size_t>(v)].data(); };
  std::memcpy(text, two(year / 100), 2);
  std::memcpy(text + 2, two(year % 100), 2);
  std::memcpy(text + 4, two(l.month), 2);
  std::memcpy(text + 6, two(l.day), 2);
  std::memcpy(text + 8, two(l.hour), 2);
  std::memcpy(text + 10, two(l.minute), 2);
  text[12] = '\0';
}

// The strike of a line; `minute` is its text, or empty for minute_text's.
inline void fill(LDATA& d, const StrikeLine& l, const char* minute) {
  if (minute[0] != '\0') std::memcpy(d.datetime, minute, sizeof d.datetime);
  else minute_text(l, d.datetime);
  d.lat = l.lat;
  d.lon = l.lon;
  d.impact = l.impact;
  d.type = l.type;
  d.sensor = l.sensor;
}

constexpr size_t kMaxStrikes = static_cast<size_t>(INT_MAX);
constexpr size_t kReadBuffer = size_t{1} << 18;

// Where a reader puts the selected strikes: the strikes themselves when
// kept, and each one's cell when there is a cell function, worked out on
// the thread that parsed the line; `count` counts them either way. The
// cells are worked out in runs of strikes (of the kept array, or of a small
// batch held here), in a loop of projections alone: between the lines'
// parsing each cost twice as much.
struct StrikeSink {
  static constexpr size_t kBatch = 256;
  std::vector<LDATA>* strikes = nullptr;
  std::vector<int32_t>* cells = nullptr;
  StrikeCellOf cell_of = nullptr;
  size_t count = 0;
  size_t batched = 0;  // strikes in `batch` without their cells yet
  std::array<LDATA, kBatch> batch;

  StrikeSink() = default;
  StrikeSink(std::vector<LDATA>* s, std::vector<int32_t>* c, StrikeCellOf f) : strikes(s), cells(c), cell_of(f) {}

  void take(const StrikeLine& l, const char* minute) {
    ++count;
    if (strikes) {
      fill(strikes->emplace_back(), l, minute);
    } else if (cell_of) {
      fill(batch[batched], l, minute);
      if (++batched == kBatch) flush();
    }
  }
  // The cells of the strikes taken since the last flush.
  void flush() {
    if (!cell_of) return;
    const LDATA* from = batch.data();
    size_t n = batched;
    if (strikes) {
      n = strikes->size() - cells->size();
      from = strikes->data() + cells->size();
    }
    for (size_t i = 0; i < n; ++i) cells->push_back(cell_of(from[i]));
    batched = 0;
  }
};

// Whether the minute value `v` (see minute_value) lies on the day `day`
// (YYYYMMDD) once its clock rolls over: the fields of a damaged line can name
// another date, or a time past the day's end, that the file's name belies.
inline bool on_day(int64_t v, int64_t day) {
  return v >= 0 && v / 10000 == day && v % 10000 / 100 * 60 + v % 100 < 24 * 60;
}

// The date of the day `day` (YYYYMMDD) as a line begins with it,
// "MM/DD/YY ", when that day lies before the window's first day: such a line
// reads as a minute of that day (year YY + 2000), before the window, so it
// is never selected. False for days of the window, and for years outside
// 2000 to 2099, which no two-digit year gives.
bool before_window_prefix(const Window& w, int64_t day, char prefix[10]) {
  if (!w.numeric || day >= w.from_v / 10000) return false;
  const int64_t year = day / 10000;
  if (year < 2000 || year > 2099) return false;
  const auto two = [](int64_t v) { return kTwoDigits[static_cast<size_t>(v)].data(); };
  std::memcpy(prefix, two(day / 100 % 100), 2);
  prefix[2] = '/';
  std::memcpy(prefix + 3, two(day % 100), 2);
  prefix[5] = '/';
  std::memcpy(prefix + 6, two(year - 2000), 2);
  prefix[8] = ' ';
  prefix[9] = '\0';
  return true;
}

// The selected strikes of the pieces `reader` hands out from the day file
// of `day` (YYYYMMDD), appended to `out`. With kNewest, also raises *newest
// to the largest minute value (see minute_value) of the lines that convert
// all 17 fields and lie on the file's own day (on_day); without it, the
// picture's loop has nothing of that in it, and in a file of a day before
// the window (the walk's last, when the window's first day has none) the
// lines that begin with the file's own date are passed over unparsed.
template <bool kNewest>
void read_pieces(PieceReader& reader, const Window& w, StrikeSink* out, int64_t day,
                 int64_t* newest = nullptr) {
  char* begin;
  char* end;
  char minute[13];
  char prefix[10];
  const bool skip = !kNewest && before_window_prefix(w, day, prefix);
  // A local copy, which the writes through char pointers cannot alias.
  int64_t best = kNewest ? *newest : -1;
  LineShapes shapes;
  while (reader.next(&begin, &end)) {
    if (out->count >= kMaxStrikes) break;
    if (skip && end - begin >= 9 && std::memcmp(begin, prefix, 9) == 0) continue;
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
      if (inside) whole = shapes.parse_rest<false>(p, end, reader.limit(), &l) || sscanf_line(begin, &l) == 17;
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
    if (keep) out->take(l, minute);
  }
  out->flush();
  if constexpr (kNewest) *newest = best;
}

// Day files from this size on are parsed in parallel ranges of at least
// kMinRange bytes (a typical day is about 2 MB, a stormy one 10 to 20 MB):
// below it the threads cost about what they save.
constexpr off_t kParallelFrom = off_t{6} << 20;
constexpr off_t kMinRange = off_t{2} << 20;
// The day files of a window of several are cut into ranges of about this
// size, so that the threads' shares come out about even (14 equal files on
// four threads: 4, 4, 3 and 3 of them whole).
constexpr off_t kWindowRange = off_t{1} << 20;

// One stretch of a day file parsed on its own: the bytes [from, to) of the
// file `fd` (to the end when `to` is PieceReader::kToEnd) of the day `day`
// (YYYYMMDD), `bytes` of them when the file was measured.
struct Stretch {
  int fd;
  off_t from, to, bytes;
  int64_t day;
};

// The stretches of a day file of `size` bytes, appended to `out`: the whole
// file, or with more than one thread, from kParallelFrom on or when it is one
// of several files (`several`), ranges that start at line starts (the last
// one reads to the end, however far the file has grown).
void cut_day_file(int fd, off_t size, int64_t day, int threads, bool several, std::vector<Stretch>* out) {
  int ranges = size >= kParallelFrom ? static_cast<int>(std::min<off_t>(threads, size / kMinRange)) : 1;
  if (several && threads > 1)
    ranges = std::max(ranges, static_cast<int>(std::min<off_t>((size + kWindowRange / 2) / kWindowRange, 64)));
  if (ranges <= 1) {
    out->push_back({fd, 0, PieceReader::kToEnd, size, day});
    return;
  }
  off_t from = 0;
  for (int k = 1; k <= ranges; ++k) {
    const off_t to = k == ranges ? PieceReader::kToEnd
                                 : std::max(from, line_start_from(fd, size / ranges * k, size));
    out->push_back({fd, from, to, (k == ranges ? size : to) - from, day});
    from = to;
  }
}

using CellCount = std::function<void(const int32_t* cells, size_t n)>;

// Parses the stretches on up to `threads` threads, each into its own
// arrays, and appends the arrays to `out`'s in order: the strikes (and
// cells) of one read of the files from start to end, one after the other.
// With `count` (cells without strikes), each stretch's cells go there as
// soon as it is parsed, in whatever order the stretches end. Each stretch
// keeps its own newest minute too (when `newest` is not null); the largest
// of them is the files'.
void read_stretches(const std::vector<Stretch>& stretches, int threads, const Window& w,
                    StrikeSink* out, int64_t* newest, const CellCount* count) {
  // A stretch's consume runs on the thread that parsed it, so each thread
  // keeps one buffer and one set of arrays (emptied once appended) for all
  // of its stretches: one thread's arrays side by side would share cache
  // lines. Each thread's record has cache lines of its own too: the array's
  // end moves with every strike stored, and a neighbour's on the same line
  // made every thread's parse half as fast again.
  struct alignas(64) Worker {
    std::vector<char> buf;
    std::vector<LDATA> strikes;
    std::vector<int32_t> cells;
    StrikeSink sink;
    int64_t newest = -1;
  };
  std::vector<Worker> workers(static_cast<size_t>(std::max(1, threads)));
  const auto produce = [&](int k, int worker) {
    const Stretch& s = stretches[static_cast<size_t>(k)];
    Worker& my = workers[static_cast<size_t>(worker)];
    if (my.buf.empty()) my.buf.resize(kReadBuffer);
    PieceReader reader(s.fd, &my.buf, s.from, s.to);
    const size_t room = static_cast<size_t>(s.bytes) / 83 * 2;
    my.sink.strikes = out->strikes ? &my.strikes : nullptr;
    my.sink.cells = out->cell_of ? &my.cells : nullptr;
    my.sink.cell_of = out->cell_of;
    my.sink.count = 0;
    my.strikes.clear();
    my.cells.clear();
    if (out->strikes) my.strikes.reserve(room);
    if (out->cell_of) my.cells.reserve(room);
    my.newest = -1;
    if (newest) read_pieces<true>(reader, w, &my.sink, s.day, &my.newest);
    else read_pieces<false>(reader, w, &my.sink, s.day);
  };
  // The stretch's strikes and cells taken up, up to kMaxStrikes in all: the
  // first ones taken up, whose order is that of the stretches in order.
  const auto consume = [&](int, int worker) {
    Worker& my = workers[static_cast<size_t>(worker)];
    if (out->count >= kMaxStrikes) return;
    if (newest) *newest = std::max(*newest, my.newest);
    const size_t n = std::min(kMaxStrikes - out->count, my.sink.count);
    out->count += n;
    const auto append = [n](auto* to, const auto& from) {
      to->insert(to->end(), from.begin(), from.begin() + static_cast<ptrdiff_t>(n));
    };
    if (count) {
      if (n > 0) (*count)(my.cells.data(), n);
      return;
    }
    if (out->strikes) append(out->strikes, my.strikes);
    if (out->cell_of) append(out->cells, my.cells);
  };
  if (!count) {
    run_in_order(static_cast<int>(stretches.size()), threads, produce, consume);
    return;
  }
  std::mutex one_at_a_time;
  run_on_workers(static_cast<int>(stretches.size()), threads, [&](int k, int worker) {
    produce(k, worker);
    const std::lock_guard<std::mutex> hold(one_at_a_time);
    consume(k, worker);
  });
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

// ---- Day files kept between requests ---------------------------------------

// A line (a piece, as the readers see it) that converts all 17 fields: its
// strike, with the minute text when it has one, and its minute value.
struct KeptLine {
  LDATA d;
  int64_t v;
  int32_t cell;  // the keeping's cell_of, when it has one
  bool has_minute;
};

bool Window::select(const KeptLine& k) const {
  if (!k.has_minute) return false;
  if (numeric) return k.v >= from_v && k.v <= to_v;
  return std::strcmp(from, k.d.datetime) <= 0 && std::strcmp(k.d.datetime, to) <= 0;
}

// The whole lines of a day file, parsed once, up to `parsed_to` bytes (the
// end of its last whole piece: a line end, or a piece of full length).
struct KeptFile {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t parsed_to = 0;
  std::vector<KeptLine> lines;
  uint64_t used = 0;
  size_t bytes() const { return lines.capacity() * sizeof(KeptLine); }
};

struct KeptDays {
  size_t budget = 0;  // 0: nothing kept
  StrikeCellOf cell_of = nullptr;
  uint64_t clock = 0;
  std::map<std::string, KeptFile> files;
  std::vector<char> buf;  // the read buffer, kept for the next file
  std::mutex mutex;
};

KeptDays& kept_days() {
  static KeptDays kept;
  return kept;
}

// The piece [begin, end) parsed as read_pieces parses a line (the bytes
// before `limit` may be read): false when it does not convert all 17 fields.
bool parse_kept(char* begin, char* end, const char* limit, LineShapes* shapes, KeptLine* k) {
  const char kept = *end;
  *end = '\0';
  StrikeLine l;
  const char* p = begin;
  bool whole;
  if (parse_prefix(p, end, &l)) {
    // The minute of the prefix, as read_pieces takes it.
    k->v = minute_value(l);
    k->has_minute = strike_minute_text(l, k->d.datetime);
    whole = shapes->parse_rest<false>(p, end, limit, &l) || sscanf_line(begin, &l) == 17;
  } else {
    whole = sscanf_line(begin, &l) == 17;
    k->v = minute_value(l);
    k->has_minute = whole && strike_minute_text(l, k->d.datetime);
  }
  *end = kept;
  if (!whole) return false;
  k->d.lat = l.lat;
  k->d.lon = l.lon;
  k->d.impact = l.impact;
  k->d.type = l.type;
  k->d.sensor = l.sensor;
  return true;
}

// The lines of one day file, from the kept ones and the file's bytes past
// them: the whole pieces are kept, a last piece cut short by the file's end
// goes to `tail` (it may grow into a longer line).
const KeptFile& kept_day_file(KeptDays& kept, const std::string& path, int fd, std::vector<KeptLine>* tail) {
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  KeptFile& f = kept.files[path];
  if (!known || f.dev != st.st_dev || f.ino != st.st_ino || st.st_size < f.parsed_to) {
    f = KeptFile();
    f.dev = known ? st.st_dev : 0;
    f.ino = known ? st.st_ino : 0;
  }
  f.used = ++kept.clock;
  if (kept.buf.empty()) kept.buf.resize(kReadBuffer);
  PieceReader reader(fd, &kept.buf, f.parsed_to);
  LineShapes shapes;
  char* begin;
  char* end;
  while (reader.next(&begin, &end)) {
    const size_t n = static_cast<size_t>(end - begin);
    const bool whole_piece = end[-1] == '\n' || n == PieceReader::kPiece;
    KeptLine k;
    const bool line = parse_kept(begin, end, reader.limit(), &shapes, &k);
    k.cell = line && kept.cell_of ? kept.cell_of(k.d) : -1;
    if (whole_piece) {
      f.parsed_to += static_cast<off_t>(n);
      if (line) f.lines.push_back(k);
    } else if (line) {
      tail->push_back(k);
    }
  }
  // Over the budget, the files used longest ago go (never this one).
  size_t total = 0;
  for (const auto& [name, other] : kept.files) total += other.bytes();
  while (total > kept.budget && kept.files.size() > 1) {
    auto oldest = kept.files.end();
    for (auto it = kept.files.begin(); it != kept.files.end(); ++it)
      if (&it->second != &f && (oldest == kept.files.end() || it->second.used < oldest->second.used)) oldest = it;
    if (oldest == kept.files.end()) break;
    total -= oldest->second.bytes();
    kept.files.erase(oldest);
  }
  return f;
}

}  // namespace

RawRead read_raw_window(const PARAM_INFO& var, const char* LGT_FILE, const RawWants& wants) {
  RawRead r;
  const RawWindow rw = raw_strike_window(var);
  const Window w(rw);
  StrikeSink sink(wants.strikes ? &r.strikes : nullptr, wants.cell_of ? &r.cells : nullptr, wants.cell_of);
  int64_t newest_v = -1;
  const bool count = wants.cell_of && !wants.strikes && wants.count_cells;
  // Room for `n` strikes (and cells) at once, at least twice the room there
  // was: geometrically over several files.
  size_t room = 0;
  const auto make_room = [&](size_t n) {
    if (n <= room) return;
    room = std::max(n, 2 * room);
    if (sink.strikes) r.strikes.reserve(room);
    if (sink.cell_of) r.cells.reserve(room);
  };

  // The window's day files (walk_raw_day_files) are opened and measured
  // first, so that the arrays are sized once for them all: about 83 bytes a
  // line, room for twice that many strikes (beyond that, and beyond
  // kReserveCap, they grow geometrically).
  struct DayFile {
    UniqueFd file;
    off_t size = 0;
    int64_t day = 0;  // YYYYMMDD
  };
  std::vector<DayFile> days;
  off_t total = 0;
  if (KeptDays& kept = kept_days(); kept.budget > 0) {
    // A long-running program's kept lines, each day file's read on from
    // where its kept part ends; their cells are the kept ones when the
    // keeping works them out with the same function.
    const std::lock_guard<std::mutex> hold(kept.mutex);
    const bool kept_cells = sink.cell_of && sink.cell_of == kept.cell_of;
    walk_raw_day_files(rw, LGT_FILE, [&](const char* path, int64_t day) {
      UniqueFd file = open_fd(path, O_RDONLY);
      if (!file) return false;
      std::vector<KeptLine> tail;
      const KeptFile& f = kept_day_file(kept, path, file.get(), &tail);
      const std::vector<KeptLine>* const parts[] = {&f.lines, &tail};
      make_room(sink.count + f.lines.size() + tail.size());
      for (const std::vector<KeptLine>* lines : parts)
        for (const KeptLine& k : *lines) {
          if (wants.newest && on_day(k.v, day)) newest_v = std::max(newest_v, k.v);
          if (sink.count < kMaxStrikes && w.select(k)) {
            ++sink.count;
            if (sink.strikes) r.strikes.push_back(k.d);
            if (sink.cell_of) r.cells.push_back(kept_cells ? k.cell : sink.cell_of(k.d));
          }
        }
      return true;
    });
  } else {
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
    make_room(std::min(static_cast<size_t>(total / 83) * 2, kReserveCap));
    huge_pages(r.strikes.data(), r.strikes.capacity() * sizeof(LDATA));
    huge_pages(r.cells.data(), r.cells.capacity() * sizeof(int32_t));
    // One stretch, the common window of one small day file, is read straight
    // into the arrays; several (more day files, or ranges of a large one) are
    // parsed at once.
    const int threads = worker_threads();
    std::vector<Stretch> stretches;
    for (const DayFile& d : days)
      cut_day_file(d.file.get(), d.size, d.day, threads, days.size() > 1, &stretches);
    if (stretches.size() == 1 || threads == 1) {
      std::vector<char> buf(kReadBuffer);
      for (const Stretch& s : stretches) {
        if (sink.count >= kMaxStrikes) break;
        PieceReader reader(s.fd, &buf);
        if (wants.newest) read_pieces<true>(reader, w, &sink, s.day, &newest_v);
        else read_pieces<false>(reader, w, &sink, s.day);
      }
    } else {
      read_stretches(stretches, threads, w, &sink, wants.newest ? &newest_v : nullptr,
                     count ? &wants.count_cells : nullptr);
    }
  }
  // The cells read on one thread, or from the kept lines, counted in one run.
  if (count && !r.cells.empty()) {
    wants.count_cells(r.cells.data(), r.cells.size());
    r.cells = {};
  }

  r.count = sink.count;
  if (wants.newest && newest_v >= 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%012lld", static_cast<long long>(newest_v));
    r.newest = text;
  }
  return r;
}

std::vector<LDATA> ReadLightingRaw(const PARAM_INFO& var, const char* LGT_FILE, int* lcount,
                                   std::string* newest) {
  RawRead r = read_raw_window(var, LGT_FILE, {true, newest != nullptr, nullptr, nullptr});
  *lcount = static_cast<int>(r.count);
  if (newest) *newest = std::move(r.newest);
  return std::move(r.strikes);
}

void keep_raw_strikes_between_requests(size_t budget_bytes, StrikeCellOf cell_of) {
  KeptDays& kept = kept_days();
  const std::lock_guard<std::mutex> hold(kept.mutex);
  if (kept.cell_of != cell_of) kept.files.clear();
  kept.cell_of = cell_of;
  kept.budget = budget_bytes;
  if (budget_bytes == 0) kept.files.clear();
}
