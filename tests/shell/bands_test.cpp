// Row bands: every row worked exactly once, in bands as the header promises, at every thread
// count; FX_THREADS=1 is one direct call in the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/bands.h"
#include "thread_count_suite.h"

namespace {

class RowBands : public fxtest::ThreadCountSuite {};

TEST_P(RowBands, EveryRowIsWorkedOnceInContiguousBands) {
  for (int rows : {1, 7, 23, 1081, 31999}) {
    const int bands = PlanRowBands(rows, 8);
    ASSERT_GE(bands, 1);
    ASSERT_LE(bands, std::max(1, rows / 8));
    std::vector<std::atomic<int>> hits(static_cast<size_t>(rows));
    std::vector<int> firstOfBand(static_cast<size_t>(bands), -1), countOfBand(static_cast<size_t>(bands), -1);
    ForEachRowBand(rows, bands, [&](int first, int count, int band) {
      firstOfBand[static_cast<size_t>(band)] = first;
      countOfBand[static_cast<size_t>(band)] = count;
      for (int r = first; r < first + count; ++r) hits[static_cast<size_t>(r)]++;
    });
    for (int r = 0; r < rows; ++r) ASSERT_EQ(hits[static_cast<size_t>(r)], 1) << "row " << r << " of " << rows;
    for (int k = 0; k < bands; ++k) {
      EXPECT_EQ(firstOfBand[static_cast<size_t>(k)], static_cast<int>(static_cast<long long>(rows) * k / bands));
      EXPECT_EQ(countOfBand[static_cast<size_t>(k)],
                static_cast<int>(static_cast<long long>(rows) * (k + 1) / bands) - firstOfBand[static_cast<size_t>(k)]);
    }
  }
}

TEST_P(RowBands, ManyRendersInARowReuseThePool) {
  const int bands = PlanRowBands(600, 8);
  for (int render = 0; render < 200; ++render) {
    // The pipeline wakes the workers ahead of a render, sometimes right after the last run.
    for (int wake = 0; wake < render % 3; ++wake) WakeRowBandWorkers();
    std::atomic<long> sum{0};
    ForEachRowBand(600, bands, [&](int first, int count, int) {
      for (int r = first; r < first + count; ++r) sum += r;
    });
    ASSERT_EQ(sum.load(), 599L * 600 / 2);
  }
  EndRowBandWorkers();  // and they start again on the next render
  WakeRowBandWorkers();  // nothing to wake
  std::atomic<int> rows{0};
  ForEachRowBand(600, bands, [&](int, int count, int) { rows += count; });
  EXPECT_EQ(rows.load(), 600);
}

// Workers that have gone to sleep between renders are woken again, and every band of a run can
// be in progress at once: the caller wakes two workers and each wakes two more, so a band that
// waits for all the others only returns when the wake-up reached the last worker.
TEST(RowBandsWorkers, AllBandsRunAtOnceAfterTheWorkersSlept) {
  setenv("FX_THREADS", "7", 1);
  for (int render = 0; render < 3; ++render) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int bands = PlanRowBands(700, 8);
    ASSERT_EQ(bands, 7);
    std::atomic<int> started{0};
    std::atomic<int> rows{0};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ForEachRowBand(700, bands, [&](int, int count, int) {
      ++started;
      while (started.load() < bands && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
      rows += count;
    });
    ASSERT_EQ(started.load(), bands) << "render " << render;
    ASSERT_EQ(rows.load(), 700);
    EXPECT_LT(std::chrono::steady_clock::now(), giveUp) << "not every band ran at once";
  }
  unsetenv("FX_THREADS");
}

// More bands than threads (effects whose rows differ in cost ask for several bands a thread):
// the bands are shared among FX_THREADS threads, never more, however many were started before.
TEST(RowBandsWorkers, MoreBandsThanThreadsUseOnlyTheThreadsAllowed) {
  unsetenv("FX_THREADS");
  ForEachRowBand(640, PlanRowBands(640, 8), [](int, int, int) {});  // the pool at its largest
  for (const char* threads : {"2", "3"}) {
    setenv("FX_THREADS", threads, 1);
    const int allowed = std::atoi(threads);
    std::mutex lock;
    std::set<std::thread::id> seen;
    std::atomic<int> rows{0};
    ForEachRowBand(640, 4 * allowed + 1, [&](int, int count, int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      rows += count;
      const std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(rows.load(), 640);
    EXPECT_LE(static_cast<int>(seen.size()), allowed) << "FX_THREADS=" << threads;
  }
  unsetenv("FX_THREADS");
}

INSTANTIATE_TEST_SUITE_P(Threads, RowBands, fxtest::ThreadCounts(), fxtest::ThreadCountName);

TEST(RowBandsOneThread, IsOneDirectCallOnTheCallingThread) {
  setenv("FX_THREADS", "1", 1);
  EXPECT_EQ(PlanRowBands(1080, 8), 1);
  int calls = 0;
  const std::thread::id caller = std::this_thread::get_id();
  ForEachRowBand(1080, PlanRowBands(1080, 8), [&](int first, int count, int band) {
    ++calls;
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 1080);
    EXPECT_EQ(band, 0);
  });
  EXPECT_EQ(calls, 1);
  unsetenv("FX_THREADS");
}

TEST(RowBandsPlan, FollowsTheThreadCountAndTheSmallestBand) {
  setenv("FX_THREADS", "4", 1);
  EXPECT_EQ(PlanRowBands(1080, 8), 4);
  EXPECT_EQ(PlanRowBands(20, 8), 2);
  EXPECT_EQ(PlanRowBands(5, 8), 1);
  EXPECT_EQ(PlanRowBands(0, 8), 1);
  setenv("FX_THREADS", "junk", 1);  // not a number: the machine's cores
  EXPECT_GE(PlanRowBands(100000, 1), 1);
  unsetenv("FX_THREADS");
}

}  // namespace
