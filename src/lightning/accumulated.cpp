#include "lightning/accumulated.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "lightning/density_grid.h"
#include "lightning/grid_file.h"
#include "util/calendar.h"
#include "util/file_fault.h"

namespace {

const char* grid_role(char tmode) {
  switch (tmode) {
    case 'D': return "day grid";
    case 'M': return "month grid";
    default: return "year grid";
  }
}

}  // namespace

int lgt_data_read(const PARAM_INFO& var, int** grid, const char* FILE_NAME) {
  return lgt_data_read_each(var, grid, FILE_NAME, nullptr);
}

int lgt_data_read_each(const PARAM_INFO& var, int** grid, const char* FILE_NAME,
                       const std::function<void(const GridPeriod&)>& each) {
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

  std::vector<int32_t> cells(kGridFileCells);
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
    GridPeriod period;
    period.k = k;
    period.when = curTime;
    char path[1024];
    if (std::strftime(path, sizeof path, FILE_NAME, &curTime) != 0) {
      const GridFileRead r = read_grid_file(path, cells.data());
      period.status = r.status;
      // A period without a file is normal; anything else wrong is logged and
      // the whole cells the file delivered are still added.
      if (r.status != GridFileStatus::kComplete && r.status != GridFileStatus::kMissing) {
        const std::string why = std::string(grid_file_status_text(r.status)) +
                                (r.reason.empty() ? "" : ", " + r.reason);
        log_file_fault(grid_role(var.tmode), path, why.c_str());
      }
      if (r.status != GridFileStatus::kMissing && r.status != GridFileStatus::kUnreadable) {
        add_grid_cells(grid, cells.data(), r.cells);
        period.cells = cells.data();
        period.added = r.cells;
        fchk = 1;
      }
    }
    if (each) each(period);
  }
  return fchk;
}
