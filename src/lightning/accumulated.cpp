#include "lightning/accumulated.h"

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <thread>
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

  // The periods go in rounds of one period per thread: each thread inflates
  // its period's file into its own buffer; worker 0 logs and tells `each`
  // about the round's periods in order; then every thread adds the round's
  // grids, in period order, into its own band of rows, so that each cell's
  // saturating sum is the one of a single thread. A period that fails (no
  // memory) stops it and the ones after it; one whose `each` throws is still
  // added, the ones after it are not.
  std::vector<Slot> batch;
  std::vector<HugeBuffer<int32_t>> buffers;
  std::exception_ptr failure;
  bool stopped = false;
  const int most = worker_threads();
  for (int64_t k = 0; k <= var.intv && !stopped;) {
    list_periods(kind, FILE_NAME, var.intv, &k, &when, &batch);
    const int n = static_cast<int>(batch.size());
    const int threads = n > 1 ? std::min(most, n) : 1;
    if (buffers.size() < static_cast<size_t>(threads)) buffers.resize(static_cast<size_t>(threads));
    std::vector<std::exception_ptr> failed(static_cast<size_t>(threads));
    std::vector<char> adds(static_cast<size_t>(threads));
    int taking = 0;  // periods of the round to add, set by worker 0
    int bands = threads;
    std::barrier sync(threads);
    const auto work = [&](int w) {
      sync.arrive_and_wait();  // `bands` is known
      const int row_from = kGridSize * w / bands, row_to = kGridSize * (w + 1) / bands;
      for (int start = 0; start < n; start += bands) {
        const size_t mine = static_cast<size_t>(start + w);
        if (start + w < n && batch[mine].named) {
          try {
            HugeBuffer<int32_t>& cells = buffers[static_cast<size_t>(w)];
            if (!cells) cells = HugeBuffer<int32_t>(kGridFileCells);
            batch[mine].read = read_grid_file(batch[mine].path, cells.data());
          } catch (...) {
            failed[static_cast<size_t>(w)] = std::current_exception();
          }
        }
        sync.arrive_and_wait();
        if (w == 0) {
          taking = 0;
          for (int j = 0; j < bands && start + j < n; ++j) {
            const size_t i = static_cast<size_t>(j);
            if (failed[i]) {
              failure = failed[i];
              stopped = true;
              break;
            }
            try {
              Slot& slot = batch[static_cast<size_t>(start + j)];
              adds[i] = take_period(kind, &slot, buffers[i].data());
              if (adds[i]) fchk = 1;
              ++taking;
              if (each) each(slot.period);
            } catch (...) {
              failure = std::current_exception();
              stopped = true;
              break;
            }
          }
        }
        sync.arrive_and_wait();
        for (int j = 0; j < taking; ++j)
          if (adds[static_cast<size_t>(j)])
            add_grid_cell_rows(grid, buffers[static_cast<size_t>(j)].data(),
                               batch[static_cast<size_t>(start + j)].read.cells, row_from, row_to);
        sync.arrive_and_wait();
        if (stopped) break;
      }
    };
    // Threads that cannot be had leave the barrier before the work starts;
    // the bands are those of the threads that run.
    std::vector<std::thread> pool;
    for (int w = 1; w < threads; ++w) {
      try {
        pool.emplace_back(work, w);
      } catch (...) {
        break;
      }
    }
    bands = static_cast<int>(pool.size()) + 1;
    for (int w = bands; w < threads; ++w) sync.arrive_and_drop();
    work(0);
    for (std::thread& t : pool) t.join();
  }
  if (failure) std::rethrow_exception(failure);
  return fchk;
}
