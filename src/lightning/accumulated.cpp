#include "lightning/accumulated.h"

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "lightning/density_grid.h"
#include "util/calendar.h"
#include "util/numeric.h"

namespace {

constexpr int kRowBytes = kGridSize * 4;
constexpr unsigned kGzBuffer = 1u << 17;  // fewer, larger reads than zlib's 8 KB

struct GzFile {
  gzFile f;
  explicit GzFile(const char* path) : f(gzopen(path, "rb")) {}
  ~GzFile() {
    if (f) gzclose(f);
  }
  GzFile(const GzFile&) = delete;
  GzFile& operator=(const GzFile&) = delete;
};

// Adds the rows the file delivers: whole rows, then the whole cells of a
// last partial row. A short file or a read error adds nothing beyond that.
void add_file(gzFile f, int** grid, int32_t* row) {
  for (int j = 0; j < kGridSize; ++j) {
    const int n = gzread(f, row, kRowBytes);
    if (n <= 0) return;
    const int cells = n / 4;
    int* cell = grid[j];
    for (int i = 0; i < cells; ++i) {
      int32_t v = row[i];
      if constexpr (std::endian::native == std::endian::big) v = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(v)));
      cell[i] = add_sat_i32(cell[i], v);
    }
    if (n < kRowBytes) return;
  }
}

}  // namespace

int lgt_data_read(const PARAM_INFO& var, int** grid, const char* FILE_NAME) {
  int fchk = 0;
  data_init(grid);

  tm curTime{};
  const int64_t year = int64_t{var.YY} - 1900;
  curTime.tm_year = year < INT32_MIN ? INT32_MIN : static_cast<int>(year);
  curTime.tm_mon = var.MM - 1;
  curTime.tm_mday = var.DD;
  curTime.tm_hour = var.HH;
  curTime.tm_min = var.min;
  curTime.tm_sec = 0;
  curTime.tm_isdst = -1;

  int32_t row[kGridSize];
  for (int64_t k = 0; k <= var.intv; ++k) {
    if (k > 0) {
      switch (var.tmode) {
        // Calendar days, so that each day is visited once across a
        // daylight-saving change.
        case 'D': curTime = getIncCalendarDay(curTime, -1); break;
        case 'M': curTime = getIncMonth(curTime, -1); break;
        case 'Y': curTime = getIncYear(curTime, -1); break;
        default: break;
      }
    }
    char path[1024];
    if (std::strftime(path, sizeof path, FILE_NAME, &curTime) == 0) continue;
    GzFile file(path);
    if (!file.f) continue;
    gzbuffer(file.f, kGzBuffer);
    add_file(file.f, grid, row);
    fchk = 1;
  }
  return fchk;
}
