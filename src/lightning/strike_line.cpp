/*
 * Turns one line of a raw strike day file into its seventeen fields, and writes a strike's minute
 * as a fixed-width text. Both parsing functions work on a NUL-terminated copy of the input, so
 * their scans can stop at the NUL. The scan tries the hand-written parser first and hands the same
 * copy to sscanf when that refuses.
 */
#include "lightning/strike_line.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "lightning/strike_line_parse.h"

using namespace strike_parse;

namespace {

// A NUL-terminated copy of [begin, end), cut at a NUL inside.
class TextCopy {
 public:
  TextCopy(const char* begin, const char* end) {
    const size_t n = static_cast<size_t>(end - begin);
    if (n < sizeof small_) {
      std::memcpy(small_, begin, n);
      // The NUL, and zeros where the line shapes' test reads past it.
      std::memset(small_ + n, 0, std::min(sizeof small_ - n, size_t{LineShapes::kSpan + 16}));
      text_ = small_;
      limit_ = small_ + sizeof small_;
    } else {
      large_.assign(begin, n);
      text_ = large_.c_str();
      // Nothing past a long text is promised readable, so the 64-byte shape test is never tried on
      // it.
      limit_ = text_;
    }
    end_ = text_ + std::strlen(text_);
  }
  const char* begin() const { return text_; }
  const char* end() const { return end_; }
  // The bytes before here may be read.
  const char* limit() const { return limit_; }

 private:
  char small_[1024];
  std::string large_;
  const char* text_;
  const char* end_;
  const char* limit_;
};

}  // namespace

bool parse_strike_line(const char* begin, const char* end, StrikeLine* out) {
  const TextCopy text(begin, end);
  const char* p = text.begin();
  return parse_prefix(p, text.end(), out) && parse_rest<true>(p, out);
}

int scan_strike_line(const char* begin, const char* end, StrikeLine* out) {
  const TextCopy text(begin, end);
  // A refused line may leave some fields written, so the attempt goes into a local and sscanf
  // starts from the caller's values.
  StrikeLine l;
  const char* p = text.begin();
  // The shapes of the lines this thread scanned before.
  static thread_local LineShapes shapes;
  if (parse_prefix(p, text.end(), &l) && shapes.parse_rest<true>(p, text.end(), text.limit(), &l)) {
    *out = l;
    return 17;
  }
  return sscanf_line(text.begin(), out);
}

bool strike_minute_text(const StrikeLine& l, char text[13]) {
  // Widened before the addition, so that an extreme year cannot overflow; 24 gives 2024.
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
