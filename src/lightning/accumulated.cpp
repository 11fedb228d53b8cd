#include "lightning/accumulated.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lightning/density_grid.h"
#include "lightning/grid_file.h"
#include "params/period_kind.h"
#include "util/file_fault.h"
#include "util/huge_buffer.h"
#include "util/workers.h"

tm grid_request_time(const PARAM_INFO& var) {
  tm t{};
  const int64_t year = int64_t{var.YY} - 1900;
  t.tm_year = year < INT32_MIN ? INT32_MIN : static_cast<int>(year);
  t.tm_mon = var.MM - 1;
  t.tm_mday = var.DD;
  t.tm_hour = var.HH;
  t.tm_min = var.min;
  t.tm_sec = 0;
  t.tm_isdst = -1;
  return t;
}

int lgt_data_read(const PARAM_INFO& var, int** grid, const char* FILE_NAME) {
  return lgt_data_read_each(var, grid, FILE_NAME, nullptr);
}

namespace {

// One period of a batch: its file, and how reading it went.
struct Slot {
  GridPeriod period;
  char path[1024];
  bool named = false;
  GridFileRead read;
};

// The next periods of the series, from the k-th on, at most kBatch of them:
// the periods go in batches, so that a long series is never listed whole.
constexpr int64_t kBatch = 64;
void list_periods(const PeriodKind& kind, const char* pattern, int64_t last, int64_t* k, tm* when,
                  std::vector<Slot>* batch) {
  batch->clear();
  for (; *k <= last && static_cast<int64_t>(batch->size()) < kBatch; ++*k) {
    if (*k > 0 && kind.earlier) *when = kind.earlier(*when, -1);
    Slot& s = batch->emplace_back();
    s.period.k = *k;
    s.period.when = *when;
    s.named = std::strftime(s.path, sizeof s.path, pattern, when) != 0;
  }
}

// Adds what the period's file delivered into the grid. A period without a
// file is normal; anything else wrong is logged and the whole cells the file
// delivered are still added. True when cells were added.
bool add_period(const PeriodKind& kind, Slot* s, const int32_t* cells, int** grid) {
  if (!s->named) return false;
  const GridFileRead& r = s->read;
  s->period.status = r.status;
  if (r.status != GridFileStatus::kComplete && r.status != GridFileStatus::kMissing) {
    const std::string why =
        std::string(grid_file_status_text(r.status)) + (r.reason.empty() ? "" : ", " + r.reason);
    log_file_fault(kind.grid_role, s->path, why.c_str());
  }
  if (r.status == GridFileStatus::kMissing || r.status == GridFileStatus::kUnreadable) return false;
  add_grid_cells(grid, cells, r.cells);
  s->period.cells = cells;
  s->period.added = r.cells;
  return true;
}

}  // namespace

int lgt_data_read_each(const PARAM_INFO& var, int** grid, const char* FILE_NAME,
                       const std::function<void(const GridPeriod&)>& each) {
  int fchk = 0;
  data_init(grid);
  const PeriodKind& kind = period_kind(var.tmode);
  tm when = grid_request_time(var);

  // Files are inflated on a few threads at once, each into a buffer of its
  // own (the worker's), and added in period order (run_in_order): the
  // saturating sums, the log lines and the calls of `each` come in the order
  // of a single thread. A period that fails stops the ones after it.
  std::vector<Slot> batch;
  std::vector<HugeBuffer<int32_t>> buffers;
  for (int64_t k = 0; k <= var.intv;) {
    list_periods(kind, FILE_NAME, var.intv, &k, &when, &batch);
    const int n = static_cast<int>(batch.size());
    const int threads = n > 1 ? std::min(worker_threads(), n) : 1;
    if (buffers.size() < static_cast<size_t>(threads)) buffers.resize(static_cast<size_t>(threads));
    run_in_order(
        n, threads,
        [&](int i, int worker) {
          Slot& s = batch[static_cast<size_t>(i)];
          if (!s.named) return;
          HugeBuffer<int32_t>& cells = buffers[static_cast<size_t>(worker)];
          if (!cells) cells = HugeBuffer<int32_t>(kGridFileCells);
          s.read = read_grid_file(s.path, cells.data());
        },
        [&](int i, int worker) {
          Slot& s = batch[static_cast<size_t>(i)];
          if (add_period(kind, &s, buffers[static_cast<size_t>(worker)].data(), grid)) fchk = 1;
          if (each) each(s.period);
        });
  }
  return fchk;
}
