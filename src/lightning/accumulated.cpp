#include "lightning/accumulated.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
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

// Checks what the period's file delivered: a period without a file is
// normal; anything else wrong is logged, and the whole cells the file
// delivered are still to be added. True when there are cells to add.
bool take_period(const PeriodKind& kind, Slot* s, const int32_t* cells) {
  if (!s->named) return false;
  const GridFileRead& r = s->read;
  s->period.status = r.status;
  if (r.status != GridFileStatus::kComplete && r.status != GridFileStatus::kMissing) {
    const std::string why =
        std::string(grid_file_status_text(r.status)) + (r.reason.empty() ? "" : ", " + r.reason);
    log_file_fault(kind.grid_role, s->path, why.c_str());
  }
  if (r.status == GridFileStatus::kMissing || r.status == GridFileStatus::kUnreadable) return false;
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

  // Each thread inflates one period's file at a time into its own buffer,
  // the periods handed out in order, and adds it band by band of rows; a
  // band takes the periods in period order (each band's turn passes from
  // one period to the next), so that each cell's saturating sum is the one
  // of a single thread while the bands of consecutive periods are added at
  // once. At its turn in the first band a period is logged and `each` told
  // about it, in period order, one at a time. A period that fails (no
  // memory) stops it and the ones after it; one whose `each` throws is
  // still added, the ones after it are not.
  std::vector<Slot> batch;
  std::vector<HugeBuffer<int32_t>> buffers;
  std::exception_ptr failure;
  bool stopped = false;  // read and written at the first band's turn
  const int most = worker_threads();
  for (int64_t k = 0; k <= var.intv && !stopped;) {
    list_periods(kind, FILE_NAME, var.intv, &k, &when, &batch);
    const int n = static_cast<int>(batch.size());
    const int threads = n > 1 ? std::min(most, n) : 1;
    if (buffers.size() < static_cast<size_t>(threads)) buffers.resize(static_cast<size_t>(threads));
    const int bands = threads;
    // The period whose turn it is in each band.
    const std::unique_ptr<std::atomic<int>[]> turn(new std::atomic<int>[static_cast<size_t>(bands)]);
    for (int b = 0; b < bands; ++b) turn[static_cast<size_t>(b)].store(0);
    run_on_workers(n, threads, [&](int i, int worker) {
      Slot& s = batch[static_cast<size_t>(i)];
      HugeBuffer<int32_t>& cells = buffers[static_cast<size_t>(worker)];
      std::exception_ptr failed;
      if (s.named) {
        try {
          if (!cells) cells = HugeBuffer<int32_t>(kGridFileCells);
          s.read = read_grid_file(s.path, cells.data());
        } catch (...) {
          failed = std::current_exception();
        }
      }
      bool add = false;
      for (int b = 0; b < bands; ++b) {
        std::atomic<int>& t = turn[static_cast<size_t>(b)];
        for (int now = t.load(std::memory_order_acquire); now != i; now = t.load(std::memory_order_acquire))
          t.wait(now, std::memory_order_acquire);
        if (b == 0 && !stopped) {
          if (failed) {
            failure = failed;
            stopped = true;
          } else {
            try {
              add = take_period(kind, &s, cells.data());
              if (add) fchk = 1;
              if (each) each(s.period);
            } catch (...) {
              failure = std::current_exception();
              stopped = true;
            }
          }
        }
        if (add)
          add_grid_cell_rows(grid, cells.data(), s.read.cells, kGridSize * b / bands,
                             kGridSize * (b + 1) / bands);
        t.store(i + 1, std::memory_order_release);
        t.notify_all();
      }
    });
  }
  if (failure) std::rethrow_exception(failure);
  return fchk;
}
