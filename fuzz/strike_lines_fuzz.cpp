// Fuzz target: a raw strike day file. The first byte chooses the window
// (its length in minutes before 2019-03-31 12:00, and the sixfold
// composition); the rest is the day file, read for every day the window
// touches. Checks: each strike kept lies inside the window; the first lines
// scan exactly as sscanf scans them; counting the strikes stays inside the
// density grid (the sanitizers watch).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "lightning/density_grid.h"
#include "lightning/raw_strikes.h"
#include "support.h"

namespace {

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_fields(const StrikeLine& a, const StrikeLine& b) {
  return a.month == b.month && a.day == b.day && a.year == b.year && a.hour == b.hour &&
         a.minute == b.minute && same_bits(a.sec, b.sec) && same_bits(a.lat, b.lat) &&
         same_bits(a.lon, b.lon) && same_bits(a.impact, b.impact) && a.f10 == b.f10 &&
         same_bits(a.f11, b.f11) && same_bits(a.f12, b.f12) && same_bits(a.f13, b.f13) &&
         a.f14 == b.f14 && same_bits(a.f15, b.f15) && a.sensor == b.sensor && a.type == b.type;
}

// The parser against sscanf on the first lines, as the reader cuts them
// (at most 1023 bytes a piece).
void check_scanner(const char* text, size_t size) {
  const char* p = text;
  const char* end = text + size;
  for (int line = 0; line < 16 && p < end; ++line) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl + 1 : end;
    if (stop - p > 1023) stop = p + 1023;
    const std::string piece(p, stop);  // a NUL inside ends the C string, as for sscanf
    StrikeLine fast, slow;
    fast.sec = slow.sec = 0.25f;  // fields left unconverted keep their values
    fast.type = slow.type = 'q';
    const int nf = scan_strike_line(piece.data(), piece.data() + piece.size(), &fast);
    const int ns = std::sscanf(piece.c_str(), kStrikeLineFormat, &slow.month, &slow.day, &slow.year,
                               &slow.hour, &slow.minute, &slow.sec, &slow.lat, &slow.lon, &slow.impact,
                               &slow.f10, &slow.f11, &slow.f12, &slow.f13, &slow.f14, &slow.f15,
                               &slow.sensor, &slow.type);
    fuzz::require(nf == ns, "strike line: field count differs from sscanf");
    fuzz::require(same_fields(fast, slow), "strike line: fields differ from sscanf");
    StrikeLine hand;
    if (parse_strike_line(piece.data(), piece.data() + piece.size(), &hand))
      fuzz::require(ns == 17 && same_fields(hand, slow), "strike line: the hand-written path differs from sscanf");
    p = stop;
  }
}

std::string minute_text(time_t t) {
  tm u{};
  gmtime_r(&t, &u);
  char s[32];
  std::strftime(s, sizeof s, "%Y%m%d%H%M", &u);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DensityGrid grid;
  const fuzz::Input in = fuzz::split_head(data, size);
  check_scanner(reinterpret_cast<const char*>(in.data), in.size);

  // Every day of the window reads the same file.
  const std::string path = fuzz::scratch("LGT_QNV_day.asc");
  fuzz::write_file(path, in.data, in.size);
  PARAM_INFO var = fuzz::view(13);
  var.tmode = 'R';
  var.HH = 12;
  var.min = 0;
  var.comp_flg = (in.head & 0x80) ? 'T' : 'N';
  var.intv = (in.head & 0x7F) * 12;
  var.nDispX = var.nDispY = kGridAlloc;  // every cell is counted

  int lcount = -1;
  const std::vector<LDATA> strikes = ReadLightingRaw(var, path.c_str(), &lcount);
  fuzz::require(lcount == static_cast<int>(strikes.size()), "raw reader: count differs from the strikes kept");
  const time_t end = 1554033600;  // 2019-03-31 12:00 UTC
  const std::string to = minute_text(end);
  const std::string from = minute_text(end - 60 * static_cast<time_t>(var.intv) * (var.comp_flg == 'T' ? 6 : 1));
  for (const LDATA& s : strikes) {
    const std::string t(s.datetime, strnlen(s.datetime, sizeof s.datetime));
    fuzz::require(t.size() == 12 && t.find_first_not_of("0123456789") == std::string::npos,
                  "raw reader: a kept strike's minute is not twelve digits");
    fuzz::require(from <= t && t <= to, "raw reader: a kept strike lies outside the window");
  }
  if (lcount > 0) real_time_data_read(var, lcount, strikes.data(), grid.rows());
  return 0;
}
