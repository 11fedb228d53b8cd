#pragma once
// A few worker threads for the heavy stages of one request (inflating grid
// files, parsing large day files). The deployment bounds them with the
// environment variable LGT_THREADS (1 to kMaxWorkers; 1 keeps every request
// on its own thread); by default a request uses the machine's cores, at
// most kDefaultWorkers.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

inline constexpr int kDefaultWorkers = 4;
inline constexpr int kMaxWorkers = 16;

inline int worker_threads() {
  if (const char* s = std::getenv("LGT_THREADS"); s && *s) {
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (*end == '\0' && n >= 1) return static_cast<int>(std::min<long>(n, kMaxWorkers));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores), 1, kDefaultWorkers);
}

// Calls fn(index, worker) for every index in [0, n), each once, on at most
// `threads` threads, the caller's among them (worker 0). Indices are handed
// out in increasing order. An exception thrown by fn stops the hand-out and
// is thrown again here once every thread has ended.
template <class Fn>
void run_on_workers(int n, int threads, Fn&& fn) {
  threads = std::clamp(threads, 1, std::max(1, n));
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&](int worker) {
    for (;;) {
      const int k = next.fetch_add(1);
      if (k >= n) return;
      try {
        fn(k, worker);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next.store(n);
      }
    }
  };
  std::vector<std::thread> pool;
  try {
    for (int w = 1; w < threads; ++w) pool.emplace_back(work, w);
  } catch (...) {
    // No more threads to be had: the ones started and this one do the work.
  }
  work(0);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// An in-order pipeline over run_on_workers: produce(index, worker) for every
// index in [0, n) on at most `threads` threads, each followed on its thread
// by consume(index, worker), the consumes in increasing order of index, one
// at a time (a thread waits for its turn). So produce runs in parallel, and
// what consume does (a sum, a log line, a callback) comes in the order of a
// single thread. After an exception from either for some index, no consume
// follows for the later ones; that exception, the first in index order, is
// thrown again here once every thread has ended.
template <class Produce, class Consume>
void run_in_order(int n, int threads, Produce&& produce, Consume&& consume) {
  std::mutex turn_mutex;
  std::condition_variable turn_changed;
  int turn = 0;
  bool stopped = false;  // read and written only by the thread whose turn it is
  run_on_workers(n, threads, [&](int i, int worker) {
    std::exception_ptr failure;
    try {
      produce(i, worker);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::unique_lock<std::mutex> lock(turn_mutex);
      turn_changed.wait(lock, [&] { return turn == i; });
    }
    if (stopped) {
      failure = nullptr;
    } else if (!failure) {
      try {
        consume(i, worker);
      } catch (...) {
        failure = std::current_exception();
      }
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
