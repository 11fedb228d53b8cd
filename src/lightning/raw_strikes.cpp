#include "lightning/raw_strikes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "util/calendar.h"

namespace {

// ---- Line parser -----------------------------------------------------------
// Accepts exactly the usual layout: integers of at most nine digits, decimals
// without hexadecimal, infinity or NaN forms, single blanks or runs of white
// space between the fields, '/' and ':' with nothing around them. For such a
// line every field is what scanf gives; anything else goes to scanf itself.

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline bool take_int(const char*& p, const char* end, int* v) {
  const char* q = p;
  bool neg = false;
  if (q < end && (*q == '+' || *q == '-')) {
    neg = *q == '-';
    ++q;
  }
  const char* digits = q;
  int value = 0;
  while (q < end && is_digit(*q)) {
    if (q - digits == 9) return false;
    value = value * 10 + (*q - '0');
    ++q;
  }
  if (q == digits) return false;
  *v = neg ? -value : value;
  p = q;
  return true;
}

template <bool kConvert>
inline bool take_float(const char*& p, const char* end, float* v) {
  const char* start = p;
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  int digits = 0;
  while (q < end && is_digit(*q)) ++q, ++digits;
  if (q < end && *q == '.') {
    ++q;
    while (q < end && is_digit(*q)) ++q, ++digits;
  }
  if (digits == 0) return false;
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* exp = q;
    while (q < end && is_digit(*q)) ++q;
    if (q == exp || q - exp > 4) return false;
  }
  if (q - start > 64) return false;
  if constexpr (kConvert) {
    const char* from = *start == '+' ? start + 1 : start;
    const auto r = std::from_chars(from, q, *v);
    if (r.ec != std::errc() || r.ptr != q) return false;
  }
  p = q;
  return true;
}

inline bool take_char(const char*& p, const char* end, char c) {
  if (p == end || *p != c) return false;
  ++p;
  return true;
}

// One or more white-space characters.
inline bool take_blank(const char*& p, const char* end) {
  if (p == end || !is_space(*p)) return false;
  do ++p;
  while (p < end && is_space(*p));
  return true;
}

// Fields 1 to 5 and the ':' before the seconds.
bool parse_prefix(const char*& p, const char* end, StrikeLine* l) {
  while (p < end && is_space(*p)) ++p;
  return take_int(p, end, &l->month) && take_char(p, end, '/') && take_int(p, end, &l->day) &&
         take_char(p, end, '/') && take_int(p, end, &l->year) && take_blank(p, end) &&
         take_int(p, end, &l->hour) && take_char(p, end, ':') && take_int(p, end, &l->minute) &&
         take_char(p, end, ':');
}

// Fields 6 to 17. Without kAll the unused decimals are checked, not converted.
template <bool kAll>
bool parse_rest(const char*& p, const char* end, StrikeLine* l) {
  if (!(take_float<kAll>(p, end, &l->sec) && take_blank(p, end) &&
        take_float<true>(p, end, &l->lat) && take_blank(p, end) &&
        take_float<true>(p, end, &l->lon) && take_blank(p, end) &&
        take_float<true>(p, end, &l->impact) && take_blank(p, end) &&
        take_int(p, end, &l->f10) && take_blank(p, end) &&
        take_float<kAll>(p, end, &l->f11) && take_blank(p, end) &&
        take_float<kAll>(p, end, &l->f12) && take_blank(p, end) &&
        take_float<kAll>(p, end, &l->f13) && take_blank(p, end) &&
        take_int(p, end, &l->f14) && take_blank(p, end) &&
        take_float<kAll>(p, end, &l->f15) && take_blank(p, end) &&
        take_int(p, end, &l->sensor) && take_blank(p, end)))
    return false;
  if (p == end) return false;
  l->type = *p;
  return true;
}

const char* text_end(const char* begin, const char* end) {
  const void* nul = std::memchr(begin, '\0', static_cast<size_t>(end - begin));
  return nul ? static_cast<const char*>(nul) : end;
}

int sscanf_line(const char* begin, const char* end, StrikeLine* l) {
  char small[1024];
  std::string large;
  const size_t n = static_cast<size_t>(end - begin);
  const char* text;
  if (n < sizeof small) {
    std::memcpy(small, begin, n);
    small[n] = '\0';
    text = small;
  } else {
    large.assign(begin, n);
    text = large.c_str();
  }
  return std::sscanf(text, kStrikeLineFormat, &l->month, &l->day, &l->year, &l->hour, &l->minute,
                     &l->sec, &l->lat, &l->lon, &l->impact, &l->f10, &l->f11, &l->f12, &l->f13,
                     &l->f14, &l->f15, &l->sensor, &l->type);
}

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
// line longer than 1023 characters comes in pieces of at most 1023.
class PieceReader {
 public:
  static constexpr size_t kPiece = 1023;
  PieceReader(int fd, std::vector<char>* buf) : fd_(fd), buf_(*buf) {}

  bool next(const char** begin, const char** end) {
    for (;;) {
      const size_t avail = len_ - pos_;
      const size_t lim = avail < kPiece ? avail : kPiece;
      const char* s = buf_.data() + pos_;
      if (const void* nl = std::memchr(s, '\n', lim)) {
        *begin = s;
        *end = static_cast<const char*>(nl) + 1;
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
      ssize_t n;
      do n = ::read(fd_, buf_.data() + len_, buf_.size() - len_);
      while (n < 0 && errno == EINTR);
      if (n <= 0) eof_ = true;
      else len_ += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  std::vector<char>& buf_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

struct Window {
  char from[1024];  // datetime2
  char to[1024];    // datetime1
  bool contains(const char* minute) const {
    return std::strcmp(from, minute) <= 0 && std::strcmp(minute, to) <= 0;
  }
};

void store(std::vector<LDATA>* out, const StrikeLine& l, const char* minute) {
  LDATA& d = out->emplace_back();
  std::memcpy(d.datetime, minute, sizeof d.datetime);
  d.lat = l.lat;
  d.lon = l.lon;
  d.impact = l.impact;
  d.type = l.type;
  d.sensor = l.sensor;
}

void read_day_file(int fd, const Window& w, std::vector<char>* buf, std::vector<LDATA>* out) {
  PieceReader reader(fd, buf);
  const char* begin;
  const char* end;
  char minute[13];
  while (reader.next(&begin, &end)) {
    if (out->size() >= static_cast<size_t>(INT_MAX)) return;
    end = text_end(begin, end);
    StrikeLine l;
    const char* p = begin;
    if (parse_prefix(p, end, &l)) {
      // The minute decides first; the rest of a line outside the window
      // plays no part.
      if (!strike_minute_text(l, minute) || !w.contains(minute)) continue;
      if (!parse_rest<false>(p, end, &l) && sscanf_line(begin, end, &l) != 17) continue;
    } else {
      if (sscanf_line(begin, end, &l) != 17) continue;
      if (!strike_minute_text(l, minute) || !w.contains(minute)) continue;
    }
    store(out, l, minute);
  }
}

}  // namespace

bool parse_strike_line(const char* begin, const char* end, StrikeLine* out) {
  end = text_end(begin, end);
  const char* p = begin;
  return parse_prefix(p, end, out) && parse_rest<true>(p, end, out);
}

int scan_strike_line(const char* begin, const char* end, StrikeLine* out) {
  end = text_end(begin, end);
  StrikeLine l;
  const char* p = begin;
  if (parse_prefix(p, end, &l) && parse_rest<true>(p, end, &l)) {
    *out = l;
    return 17;
  }
  return sscanf_line(begin, end, out);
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

std::vector<LDATA> ReadLightingRaw(const PARAM_INFO& var, const char* LGT_FILE, int* lcount) {
  std::vector<LDATA> out;
  *lcount = 0;

  // The window, from the request minute back by intv (six times intv with T).
  char request[64];
  std::snprintf(request, sizeof request, "%04d%02d%02d%02d%02d", var.YY, var.MM, var.DD, var.HH,
                var.min);
  const tm T = getConvStrToDateTime(request);
  const tm E = getIncMin(T, 0);
  long long back = static_cast<long long>(var.intv) * (var.comp_flg == 'T' ? 6 : 1);
  if (back > INT_MAX) back = INT_MAX;
  if (back < -INT_MAX) back = -INT_MAX;
  const tm S = getIncMin(T, static_cast<int>(-back));
  Window w{};
  char date1[1024] = {}, date2[1024] = {};
  std::strftime(w.to, sizeof w.to, "%Y%m%d%H%M", &E);
  std::strftime(date1, sizeof date1, "%Y%m%d", &E);
  std::strftime(w.from, sizeof w.from, "%Y%m%d%H%M", &S);
  std::strftime(date2, sizeof date2, "%Y%m%d", &S);

  // Day files from the end day back, at most 100 days, until one dated on or
  // before the start day has been read. Each calendar day is visited once.
  tm base = T;
  strptime(date1, "%Y%m%d", &base);
  std::vector<char> buf;
  for (int d = 0; d >= -99; --d) {
    const tm D = getIncCalendarDay(base, d);
    char filedate[1024], path[4096];
    if (std::strftime(filedate, sizeof filedate, "%Y%m%d", &D) == 0) continue;
    if (std::strftime(path, sizeof path, LGT_FILE, &D) == 0) continue;
    Fd file(path);
    if (file.fd < 0) continue;
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && st.st_size > 0) {
      // About 83 bytes a line; room for twice that many strikes.
      const size_t guess = static_cast<size_t>(st.st_size / 83) * 2;
      const size_t cap = size_t{1} << 22;
      out.reserve(out.size() + (guess < cap ? guess : cap));
    }
    if (buf.empty()) buf.resize(size_t{1} << 18);
    read_day_file(file.fd, w, &buf, &out);
    if (std::strcmp(filedate, date2) <= 0) break;
  }

  *lcount = static_cast<int>(out.size());
  return out;
}
