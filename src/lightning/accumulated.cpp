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

namespace {

// One period of the series in flight: its file, how reading it went, the
// cells it was read into, and how far it has come.
struct Slot {
  enum class Stage { kFree, kReading, kRead, kTaken };
  GridPeriod period;
  char path[1024];
  bool named = false;
  GridFileRead read;
  HugeBuffer<int32_t>* cells = nullptr;  // one of its reading thread's buffers
  bool* cells_busy = nullptr;
  std::exception_ptr failed;  // reading it failed (no memory)
  bool add = false;           // decided at its turn in the first band
  Stage stage = Stage::kFree;
};

// Checks what the period's file delivered: a period without a file is
// normal; anything else wrong is logged, and the whole cells the file
// delivered are still to be added. True when there are cells to add.
bool take_period(const PeriodKind& kind, Slot* s) {
  if (!s->named) return false;
  const GridFileRead& r = s->read;
  s->period.status = r.status;
  if (r.status != GridFileStatus::kComplete && r.status != GridFileStatus::kMissing) {
    const std::string why =
        std::string(grid_file_status_text(r.status)) + (r.reason.empty() ? "" : ", " + r.reason);
    log_file_fault(kind.grid_role, s->path, why.c_str());
  }
  if (r.status == GridFileStatus::kMissing || r.status == GridFileStatus::kUnreadable) return false;
  s->period.cells = s->cells->data();
  s->period.added = r.cells;
  return true;
}

// Grids a thread may hold read: with two, a thread whose period is read
// while an earlier one is still being inflated goes on to the next file
// instead of waiting (inflating takes longer for some files than others).
constexpr int kBuffersPerThread = 2;
// A series shorter than this many periods a thread takes one buffer a
// thread: the second's fresh pages cost more than reading on saves there.
constexpr int64_t kReadOnFrom = 4;

// One thread's buffers. A thread inflates into its own only: into buffers
// that other threads had inflated into, inflating took a fifth longer.
struct ThreadBuffers {
  HugeBuffer<int32_t> cells[kBuffersPerThread];
  bool busy[kBuffersPerThread] = {};
};

// lgt_data_read_each over the grid's rows [0, rows) only.
int read_periods(const PARAM_INFO& var, int** grid, const char* FILE_NAME,
                 const std::function<void(const GridPeriod&)>& each, int rows) {
  data_init(grid);
  rows = std::clamp(rows, 0, kGridSize);
  if (var.intv < 0) return 0;
  const PeriodKind& kind = period_kind(var.tmode);
  const int64_t n = int64_t{var.intv} + 1;

  // Every thread does whatever is due: adding a read period's cells into a
  // band of the rows asked for (split over those rows, so that every thread
  // adds a share), or else reading the next period's file into a free
  // buffer of its own. Each band takes the periods in period order, one at a time,
  // so that each cell's saturating sum is the one of a single thread while
  // the bands of several periods are added at once. At its turn in the
  // first band a period is logged and `each` told about it, in period
  // order, one at a time; the other bands take it after that. A buffer is
  // free again once every band has taken its period; as many periods are in
  // flight as there are buffers at most, so the ring of slots never runs
  // over one still in flight. A period that fails (no memory) stops it and
  // the ones after it; one whose `each` throws is still added, the ones
  // after it are not.
  const int threads = n > 1 ? static_cast<int>(std::min<int64_t>(worker_threads(), n)) : 1;
  const int bands = threads;
  const int buffers = n >= kReadOnFrom * threads ? kBuffersPerThread : 1;  // a thread's
  std::vector<Slot> slots(static_cast<size_t>(threads * buffers));
  std::vector<ThreadBuffers> own(static_cast<size_t>(threads));
  int64_t completed = 0;  // periods every band has taken
  const auto slot = [&](int64_t k) -> Slot& { return slots[static_cast<size_t>(k % static_cast<int64_t>(slots.size()))]; };
  std::vector<int64_t> band_next(static_cast<size_t>(bands), 0);  // the period each band takes next
  std::vector<char> band_busy(static_cast<size_t>(bands), 0);
  int64_t listed = 0;  // periods handed out for reading
  tm when = grid_request_time(var);
  bool stopped = false;
  std::exception_ptr failure;
  int fchk = 0;
  std::mutex mutex;
  std::condition_variable changed;

  const auto due_band = [&]() {
    for (int b = 0; b < bands; ++b) {
      const int64_t k = band_next[static_cast<size_t>(b)];
      if (band_busy[static_cast<size_t>(b)] || k >= listed) continue;
      if (slot(k).stage == (b == 0 ? Slot::Stage::kRead : Slot::Stage::kTaken)) return b;
    }
    return -1;
  };

  run_on_workers(threads, threads, [&](int, int worker) {
    ThreadBuffers& mine = own[static_cast<size_t>(worker)];
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (const int b = due_band(); b >= 0) {
        band_busy[static_cast<size_t>(b)] = 1;
        Slot& s = slot(band_next[static_cast<size_t>(b)]);
        lock.unlock();
        // `stopped`, `failure` and `fchk` are written by the first band's
        // holder only (`stopped` under the lock, since the reading side
        // looks at it).
        bool stop = false;
        if (b == 0) {
          s.add = false;
          if (!stopped && s.failed) {
            failure = s.failed;
            stop = true;
          } else if (!stopped) {
            try {
              s.add = take_period(kind, &s);
              if (s.add) fchk = 1;
              if (each) each(s.period);
            } catch (...) {
              failure = std::current_exception();
              stop = true;
            }
          }
        }
        if (s.add)
          add_grid_cell_rows(grid, s.cells->data(), s.read.cells, rows * b / bands, rows * (b + 1) / bands);
        lock.lock();
        if (stop) stopped = true;
        if (b == 0) s.stage = Slot::Stage::kTaken;
        band_busy[static_cast<size_t>(b)] = 0;
        ++band_next[static_cast<size_t>(b)];
        const int64_t done = *std::min_element(band_next.begin(), band_next.end());
        for (; completed < done; ++completed)
          if (bool* busy = slot(completed).cells_busy) *busy = false;
        changed.notify_all();
        continue;
      }
      int free_buffer = 0;
      while (free_buffer < buffers && mine.busy[free_buffer]) ++free_buffer;
      if (!stopped && listed < n && free_buffer < buffers) {
        const int64_t k = listed++;
        Slot& s = slot(k);
        s.cells = &mine.cells[free_buffer];
        s.cells_busy = &mine.busy[free_buffer];
        mine.busy[free_buffer] = true;
        if (k > 0 && kind.earlier) when = kind.earlier(when, -1);
        s.period = GridPeriod{};
        s.period.k = k;
        s.period.when = when;
        s.named = std::strftime(s.path, sizeof s.path, FILE_NAME, &when) != 0;
        s.read = GridFileRead{};
        s.failed = nullptr;
        s.stage = Slot::Stage::kReading;
        lock.unlock();
        if (s.named) {
          try {
            if (!*s.cells) *s.cells = HugeBuffer<int32_t>(kGridFileCells);
            s.read = read_grid_file(s.path, s.cells->data(), static_cast<size_t>(rows) * kGridSize);
          } catch (...) {
            s.failed = std::current_exception();
          }
        }
        lock.lock();
        s.stage = Slot::Stage::kRead;
        changed.notify_all();
        continue;
      }
      bool finished = stopped || listed == n;
      for (const int64_t next : band_next) finished = finished && next == listed;
      if (finished) return;
      changed.wait(lock);
    }
  });
  if (failure) std::rethrow_exception(failure);
  return fchk;
}

}  // namespace

int lgt_data_read(const PARAM_INFO& var, int** grid, const char* FILE_NAME, int rows) {
  return read_periods(var, grid, FILE_NAME, nullptr, rows);
}

int lgt_data_read_each(const PARAM_INFO& var, int** grid, const char* FILE_NAME,
                       const std::function<void(const GridPeriod&)>& each) {
  return read_periods(var, grid, FILE_NAME, each, kGridSize);
}
