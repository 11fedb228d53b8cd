#include "lightning/accumulated.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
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

int lgt_data_read_each(const PARAM_INFO& var, int** grid, const char* FILE_NAME,
                       const std::function<void(const GridPeriod&)>& each) {
  int fchk = 0;
  data_init(grid);
  const PeriodKind& kind = period_kind(var.tmode);

  tm curTime = grid_request_time(var);

  // Files are inflated on a few threads at once, each into a buffer of its
  // own, and added in period order, one at a time (a thread waits for its
  // turn): the saturating sums, the log lines and the calls of `each` come
  // in the order of a single thread. The periods go in batches, so that a
  // long series is never listed whole.
  struct Slot {
    GridPeriod period;
    char path[1024];
    bool named = false;
  };
  constexpr int64_t kBatch = 64;
  std::vector<Slot> batch;
  std::vector<HugeBuffer<int32_t>> buffers;
  std::mutex turn_mutex;
  std::condition_variable turn_changed;
  int64_t k = 0;
  while (k <= var.intv) {
    batch.clear();
    for (; k <= var.intv && static_cast<int64_t>(batch.size()) < kBatch; ++k) {
      if (k > 0 && kind.earlier) curTime = kind.earlier(curTime, -1);
      Slot& s = batch.emplace_back();
      s.period.k = k;
      s.period.when = curTime;
      s.named = std::strftime(s.path, sizeof s.path, FILE_NAME, &curTime) != 0;
    }
    const int n = static_cast<int>(batch.size());
    const int threads = n > 1 ? std::min(worker_threads(), n) : 1;
    if (buffers.size() < static_cast<size_t>(threads)) buffers.resize(static_cast<size_t>(threads));
    int turn = 0;
    bool stopped = false;  // a period failed: the ones after it are not added
    run_on_workers(n, threads, [&](int i, int worker) {
      Slot& s = batch[static_cast<size_t>(i)];
      HugeBuffer<int32_t>& cells = buffers[static_cast<size_t>(worker)];
      GridFileRead r;
      std::exception_ptr failure;
      try {
        if (s.named) {
          if (!cells) cells = HugeBuffer<int32_t>(kGridFileCells);
          r = read_grid_file(s.path, cells.data());
        }
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::unique_lock<std::mutex> lock(turn_mutex);
        turn_changed.wait(lock, [&] { return turn == i; });
      }
      // This thread's turn: no other touches the grid until it passes on.
      if (stopped) failure = nullptr;
      try {
        if (!stopped && !failure && s.named) {
          s.period.status = r.status;
          // A period without a file is normal; anything else wrong is
          // logged and the whole cells the file delivered are still added.
          if (r.status != GridFileStatus::kComplete && r.status != GridFileStatus::kMissing) {
            const std::string why = std::string(grid_file_status_text(r.status)) +
                                    (r.reason.empty() ? "" : ", " + r.reason);
            log_file_fault(kind.grid_role, s.path, why.c_str());
          }
          if (r.status != GridFileStatus::kMissing && r.status != GridFileStatus::kUnreadable) {
            add_grid_cells(grid, cells.data(), r.cells);
            s.period.cells = cells.data();
            s.period.added = r.cells;
            fchk = 1;
          }
        }
        if (!stopped && !failure && each) each(s.period);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      if (failure) stopped = true;
      {
        const std::lock_guard<std::mutex> lock(turn_mutex);
        ++turn;
      }
      turn_changed.notify_all();
      if (failure) std::rethrow_exception(failure);
    });
  }
  return fchk;
}
