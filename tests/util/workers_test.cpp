#include "util/workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The consumes come in index order, each on the worker that produced its
// index, whatever the number of threads and however long the produces take
// (the early indices the slowest).
TEST(RunInOrder, ConsumesInIndexOrderOnTheProducingWorker) {
  for (int threads : {1, 2, 5, 16}) {
    constexpr int kN = 40;
    std::vector<int> produced_by(kN, -1), order;
    run_in_order(
        kN, threads,
        [&](int i, int worker) {
          if (i < 4) std::this_thread::sleep_for(std::chrono::milliseconds(4 - i));
          produced_by[static_cast<size_t>(i)] = worker;
        },
        [&](int i, int worker) {
          EXPECT_EQ(worker, produced_by[static_cast<size_t>(i)]) << i;
          order.push_back(i);
        });
    std::vector<int> expected(kN);
    for (int i = 0; i < kN; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order, expected) << threads << " threads";
  }
}

// A failure at index 5, in the produce or in the consume, ends the consumes
// there and is the one thrown, though a later index fails first in time.
TEST(RunInOrder, TheFirstFailureInIndexOrderStopsTheRest) {
  for (bool in_produce : {true, false}) {
    std::vector<int> consumed;
    std::string thrown;
    try {
      run_in_order(
          12, 4,
          [&](int i, int) {
            if (i == 5) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (i == 5 && in_produce) throw std::runtime_error("5");
            if (i == 7) throw std::runtime_error("7");
          },
          [&](int i, int) {
            if (i == 5) throw std::runtime_error("5");
            consumed.push_back(i);
          });
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, "5");
    EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2, 3, 4}));
  }
}

}  // namespace
