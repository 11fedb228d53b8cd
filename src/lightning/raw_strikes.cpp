#include "lightning/raw_strikes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "lightning/raw_window.h"
#include "util/calendar.h"
#include "util/workers.h"

namespace {

// ---- Line parser -----------------------------------------------------------
// Accepts exactly the usual layout: integers of at most nine digits, decimals
// without hexadecimal, infinity or NaN forms, single blanks or runs of white
// space between the fields, '/' and ':' with nothing around them. For such a
// line every field is what scanf gives; anything else goes to scanf itself.
// The text is a C string: every scan stops at its NUL, with no bounds test
// per character.

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline bool take_int(const char*& p, int* v) {
  const char* q = p;
  bool neg = false;
  if (*q == '+' || *q == '-') {
    neg = *q == '-';
    ++q;
  }
  const char* digits = q;
  int value = 0;
  while (is_digit(*q)) {
    if (q - digits == 9) return false;
    value = value * 10 + (*q - '0');
    ++q;
  }
  if (q == digits) return false;
  *v = neg ? -value : value;
  p = q;
  return true;
}

// Powers of ten that a float holds exactly.
constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr uint64_t kExactMantissa = uint64_t{1} << 24;

template <bool kConvert>
inline bool take_float(const char*& p, float* v) {
  const char* start = p;
  const char* q = p;
  bool neg = false;
  if (*q == '+' || *q == '-') {
    neg = *q == '-';
    ++q;
  }
  uint64_t m = 0;  // the digits as an integer, while it stays small
  int digits = 0, frac = 0;
  while (is_digit(*q)) {
    if (digits < 18) m = m * 10 + static_cast<unsigned>(*q - '0');
    ++q, ++digits;
  }
  if (*q == '.') {
    ++q;
    while (is_digit(*q)) {
      if (digits < 18) m = m * 10 + static_cast<unsigned>(*q - '0');
      ++q, ++digits, ++frac;
    }
  }
  if (digits == 0) return false;
  int exp10 = 0;
  if (*q == 'e' || *q == 'E') {
    ++q;
    bool eneg = false;
    if (*q == '+' || *q == '-') {
      eneg = *q == '-';
      ++q;
    }
    const char* exp = q;
    while (is_digit(*q)) {
      if (q - exp < 4) exp10 = exp10 * 10 + (*q - '0');
      ++q;
    }
    if (q == exp || q - exp > 4) return false;
    if (eneg) exp10 = -exp10;
  }
  if (q - start > 64) return false;
  if constexpr (kConvert) {
    // Both the mantissa and the power of ten are exact floats, so one IEEE
    // multiplication or division rounds the decimal value correctly, as
    // strtof does (float arithmetic without excess precision); other values
    // go through from_chars.
    const int net = exp10 - frac;
    if (FLT_EVAL_METHOD == 0 && digits <= 18 && m <= kExactMantissa && net >= -10 && net <= 10) {
      float f = static_cast<float>(m);
      if (net < 0) f /= kPow10[-net];
      else f *= kPow10[net];
      *v = neg ? -f : f;
    } else {
      const char* from = *start == '+' ? start + 1 : start;
      const auto r = std::from_chars(from, q, *v);
      if (r.ec != std::errc() || r.ptr != q) return false;
    }
  }
  p = q;
  return true;
}

inline bool take_char(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// One or more white-space characters.
inline bool take_blank(const char*& p) {
  if (!is_space(*p)) return false;
  do ++p;
  while (is_space(*p));
  return true;
}

// Fields 1 to 5 and the ':' before the seconds. The bytes before `end` may
// be read; the text itself ends at its NUL, at `end` or before.
bool parse_prefix(const char*& p, const char* end, StrikeLine* l) {
  while (is_space(*p)) ++p;
  // The common form "MM/DD/YY hh:mm:" with two digits in every field.
  if (end - p > 15) {
    const char* c = p;
    // Every test is made (bitwise, no branch per character).
    const auto d = [c](int i) -> unsigned { return is_digit(c[i]); };
    const auto is = [c](int i, char ch) -> unsigned { return c[i] == ch; };
    const bool two = (d(0) & d(1) & is(2, '/') & d(3) & d(4) & is(5, '/') & d(6) & d(7) &
                      is(8, ' ') & d(9) & d(10) & is(11, ':') & d(12) & d(13) & is(14, ':')) != 0;
    if (two) {
      auto v = [&](int i) { return (c[i] - '0') * 10 + (c[i + 1] - '0'); };
      l->month = v(0), l->day = v(3), l->year = v(6), l->hour = v(9), l->minute = v(12);
      p += 15;
      return true;
    }
  }
  return take_int(p, &l->month) && take_char(p, '/') && take_int(p, &l->day) &&
         take_char(p, '/') && take_int(p, &l->year) && take_blank(p) &&
         take_int(p, &l->hour) && take_char(p, ':') && take_int(p, &l->minute) &&
         take_char(p, ':');
}

// Fields 6 to 17. Without kAll the unused decimals are checked, not converted;
// without kUsed neither are latitude, longitude and impact (a line in this
// layout is one that scanf converts whole, whatever its values). Inlined
// into both reading loops, as it was into the picture's when it had one.
template <bool kAll, bool kUsed = true>
[[gnu::always_inline]] inline bool parse_rest(const char*& p, StrikeLine* l) {
  static_assert(kUsed || !kAll);
  if (!(take_float<kAll>(p, &l->sec) && take_blank(p) &&
        take_float<kUsed>(p, &l->lat) && take_blank(p) &&
        take_float<kUsed>(p, &l->lon) && take_blank(p) &&
        take_float<kUsed>(p, &l->impact) && take_blank(p) &&
        take_int(p, &l->f10) && take_blank(p) &&
        take_float<kAll>(p, &l->f11) && take_blank(p) &&
        take_float<kAll>(p, &l->f12) && take_blank(p) &&
        take_float<kAll>(p, &l->f13) && take_blank(p) &&
        take_int(p, &l->f14) && take_blank(p) &&
        take_float<kAll>(p, &l->f15) && take_blank(p) &&
        take_int(p, &l->sensor) && take_blank(p)))
    return false;
  if (*p == '\0') return false;
  l->type = *p;
  return true;
}

int sscanf_line(const char* text, StrikeLine* l) {
  return std::sscanf(text, kStrikeLineFormat, &l->month, &l->day, &l->year, &l->hour, &l->minute,
                     &l->sec, &l->lat, &l->lon, &l->impact, &l->f10, &l->f11, &l->f12, &l->f13,
                     &l->f14, &l->f15, &l->sensor, &l->type);
}

// A NUL-terminated copy of [begin, end), cut at a NUL inside.
class TextCopy {
 public:
  TextCopy(const char* begin, const char* end) {
    const size_t n = static_cast<size_t>(end - begin);
    if (n < sizeof small_) {
      std::memcpy(small_, begin, n);
      small_[n] = '\0';
      text_ = small_;
    } else {
      large_.assign(begin, n);
      text_ = large_.c_str();
    }
    end_ = text_ + std::strlen(text_);
  }
  const char* begin() const { return text_; }
  const char* end() const { return end_; }

 private:
  char small_[1024];
  std::string large_;
  const char* text_;
  const char* end_;
};

// ---- Day files -------------------------------------------------------------

struct Fd {
  int fd = -1;
  explicit Fd(const char* path) : fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Hands out the lines of a file as fgets with a 1024-byte buffer does: a
// line longer than 1023 characters comes in pieces of at most 1023. Reads
// the bytes [from, to) of the file (to the end when `to` is kToEnd). A piece
// never holds a line end but as its last byte, so every line start is a
// piece start: a range that starts at a line start gives the pieces a read
// of the whole file gives there.
class PieceReader {
 public:
  static constexpr size_t kPiece = 1023;
  static constexpr off_t kToEnd = -1;
  PieceReader(int fd, std::vector<char>* buf, off_t from = 0, off_t to = kToEnd)
      : fd_(fd), buf_(*buf), off_(from), to_(to) {}

  bool next(char** begin, char** end) {
    for (;;) {
      const size_t avail = len_ - pos_;
      const size_t lim = avail < kPiece ? avail : kPiece;
      char* s = buf_.data() + pos_;
      if (void* nl = std::memchr(s, '\n', lim)) {
        *begin = s;
        *end = static_cast<char*>(nl) + 1;
        pos_ += static_cast<size_t>(*end - s);
        return true;
      }
      if (lim == kPiece || (eof_ && avail > 0)) {
        *begin = s;
        *end = s + lim;
        pos_ += lim;
        return true;
      }
      if (eof_) return false;
      std::memmove(buf_.data(), s, avail);
      len_ = avail;
      pos_ = 0;
      // One byte stays free past the data for the NUL after a piece.
      size_t want = buf_.size() - 1 - len_;
      if (to_ != kToEnd && static_cast<off_t>(want) > to_ - off_) want = static_cast<size_t>(to_ - off_);
      // A whole file is read as a stream (any kind of file); a range needs
      // positioned reads.
      const bool whole = off_ == 0 && to_ == kToEnd;
      ssize_t n = 0;
      if (want > 0) {
        char* to = buf_.data() + len_;
        do n = whole ? ::read(fd_, to, want) : ::pread(fd_, to, want, off_);
        while (n < 0 && errno == EINTR);
      }
      if (n <= 0) {
        eof_ = true;
      } else {
        len_ += static_cast<size_t>(n);
        if (!whole) off_ += n;
      }
    }
  }

 private:
  int fd_;
  std::vector<char>& buf_;
  off_t off_, to_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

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
  // Whether the line's minute text is twelve digits and inside the window,
  // both ends included; writes the text into `minute` then.
  bool select(const StrikeLine& l, char minute[13]) const {
    if (numeric) {
      const int64_t year = int64_t{l.year} + 2000;
      if (year < 1000 || year > 9999 || static_cast<unsigned>(l.month) > 99 ||
          static_cast<unsigned>(l.day) > 99 || static_cast<unsigned>(l.hour) > 99 ||
          static_cast<unsigned>(l.minute) > 99)
        return false;
      const int64_t v = (((year * 100 + l.month) * 100 + l.day) * 100 + l.hour) * 100 + l.minute;
      if (v < from_v || v > to_v) return false;
      return strike_minute_text(l, minute);
    }
    return strike_minute_text(l, minute) && std::strcmp(from, minute) <= 0 &&
           std::strcmp(minute, to) <= 0;
  }
  // The same for a line whose minute_value is `v`.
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

// The selected strikes of the pieces `reader` hands out, appended to `out`.
void read_pieces(PieceReader& reader, const Window& w, std::vector<LDATA>* out) {
  char* begin;
  char* end;
  char minute[13];
  while (reader.next(&begin, &end)) {
    if (out->size() >= kMaxStrikes) return;
    // The piece as a C string: a NUL after it (the byte is put back); a NUL
    // inside it ends it earlier.
    const char kept = *end;
    *end = '\0';
    StrikeLine l;
    const char* p = begin;
    bool keep;
    if (parse_prefix(p, end, &l)) {
      // The minute decides first; the rest of a line outside the window
      // plays no part.
      keep = w.select(l, minute) &&
             (parse_rest<false>(p, &l) || sscanf_line(begin, &l) == 17);
    } else {
      keep = sscanf_line(begin, &l) == 17 && w.select(l, minute);
    }
    *end = kept;
    if (keep) store(out, l, minute);
  }
}

// Whether the minute value `v` (see minute_value) lies on the day `day`
// (YYYYMMDD) once its clock rolls over: the fields of a damaged line can name
// another date, or a time past the day's end, that the file's name belies.
inline bool on_day(int64_t v, int64_t day) {
  return v >= 0 && v / 10000 == day && v % 10000 / 100 * 60 + v % 100 < 24 * 60;
}

// read_pieces that also raises *newest to the largest minute value (see
// minute_value) of the lines that convert all 17 fields and lie on the day
// file's own day `day` (on_day). A loop of its own: the picture's reader
// stays as it is.
void read_pieces(PieceReader& reader, const Window& w, std::vector<LDATA>* out,
                 int64_t* newest, int64_t day) {
  char* begin;
  char* end;
  char minute[13];
  // A local copy, which the writes through char pointers cannot alias.
  int64_t best = *newest;
  while (reader.next(&begin, &end)) {
    if (out->size() >= kMaxStrikes) break;
    const char kept = *end;
    *end = '\0';
    StrikeLine l;
    const char* p = begin;
    bool keep;
    if (parse_prefix(p, end, &l)) {
      // The rest of a line outside the window is looked at only for a
      // minute later than the newest so far (in a file in time order, the
      // first line of each minute), and then only for its layout.
      const int64_t v = minute_value(l);
      const bool inside = w.select(l, v, minute);
      const bool later = v > best && on_day(v, day);
      bool whole = false;
      if (inside) whole = parse_rest<false>(p, &l) || sscanf_line(begin, &l) == 17;
      else if (later) whole = parse_rest<false, false>(p, &l) || sscanf_line(begin, &l) == 17;
      keep = inside && whole;
      if (whole && later) best = v;
    } else {
      const bool whole = sscanf_line(begin, &l) == 17;
      keep = whole && w.select(l, minute);
      if (whole && on_day(minute_value(l), day)) best = std::max(best, minute_value(l));
    }
    *end = kept;
    if (keep) store(out, l, minute);
  }
  *newest = best;
}

// Day files from this size on are parsed in parallel ranges of at least
// kMinRange bytes (a typical day is about 2 MB, a stormy one 10 to 20 MB):
// below it the threads cost about what they save.
constexpr off_t kParallelFrom = off_t{6} << 20;
constexpr off_t kMinRange = off_t{2} << 20;

// The first line start at or after `at`: the position after the first line
// end at or after at - 1; `size` when there is none before it.
off_t line_start_from(int fd, off_t at, off_t size) {
  if (at <= 0) return 0;
  char buf[4096];
  for (off_t off = at - 1; off < size;) {
    ssize_t n;
    do n = ::pread(fd, buf, sizeof buf, off);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return size;
    if (const void* nl = std::memchr(buf, '\n', static_cast<size_t>(n)))
      return off + (static_cast<const char*>(nl) - buf) + 1;
    off += n;
  }
  return size;
}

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
    if (newest) read_pieces(reader, w, out, newest, day);
    else read_pieces(reader, w, out);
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
    if (newest) read_pieces(reader, w, &strikes, &range_newest, day);
    else read_pieces(reader, w, &strikes);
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

bool parse_strike_line(const char* begin, const char* end, StrikeLine* out) {
  const TextCopy text(begin, end);
  const char* p = text.begin();
  return parse_prefix(p, text.end(), out) && parse_rest<true>(p, out);
}

int scan_strike_line(const char* begin, const char* end, StrikeLine* out) {
  const TextCopy text(begin, end);
  StrikeLine l;
  const char* p = text.begin();
  if (parse_prefix(p, text.end(), &l) && parse_rest<true>(p, &l)) {
    *out = l;
    return 17;
  }
  return sscanf_line(text.begin(), out);
}

bool strike_minute_text(const StrikeLine& l, char text[13]) {
  const long long year = static_cast<long long>(l.year) + 2000;
  text[0] = '\0';
  if (year < 1000 || year > 9999) return false;
  const int two[4] = {l.month, l.day, l.hour, l.minute};
  for (int v : two)
    if (v < 0 || v > 99) return false;
  int y = static_cast<int>(year);
  for (int i = 3; i >= 0; --i, y /= 10) text[i] = static_cast<char>('0' + y % 10);
  for (int k = 0; k < 4; ++k) {
    text[4 + 2 * k] = static_cast<char>('0' + two[k] / 10);
    text[5 + 2 * k] = static_cast<char>('0' + two[k] % 10);
  }
  text[12] = '\0';
  return true;
}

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
    std::unique_ptr<Fd> file;
    off_t size = 0;
    int64_t day = 0;  // YYYYMMDD
  };
  std::vector<DayFile> days;
  off_t total = 0;
  walk_raw_day_files(rw, LGT_FILE, [&](const char* path, int64_t day) {
    auto file = std::make_unique<Fd>(path);
    if (file->fd < 0) return false;
    struct stat st {};
    const off_t size = ::fstat(file->fd, &st) == 0 && st.st_size > 0 ? st.st_size : 0;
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
    read_day_file(day.file->fd, day.size, day.day, w, &buf, &out, newest ? &newest_v : nullptr);

  *lcount = static_cast<int>(out.size());
  if (newest && newest_v >= 0) {
    char text[24];
    std::snprintf(text, sizeof text, "%012lld", static_cast<long long>(newest_v));
    *newest = text;
  }
  return out;
}
