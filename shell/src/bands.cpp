// The module's worker pool behind RunRowBands: threads started on the first render that asks
// for more than one band, parked on a condition variable between renders, ended by the
// module's exit routine. One render at a time uses the pool; a second caller while it is busy
// (or a band that asks for bands of its own) works its bands in its own thread.
#include "shell/bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxThreads = 64;

// Threads a render may use: FX_THREADS when it is a number 1..64, else the machine's cores.
int WantedThreads() {
  if (const char* text = std::getenv("FX_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 1) return static_cast<int>(std::min<long>(value, kMaxThreads));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxThreads));
}

struct Job {
  RowBandProc proc = nullptr;
  void* context = nullptr;
  int rows = 0;
  int bands = 0;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<std::thread> threads;
  bool stopping = false;
  unsigned generation = 0;

  // The render in progress; written under the mutex only while no worker holds a copy.
  Job job;
  std::atomic<int> nextBand{0};
  int unfinished = 0;  // bands not yet done
  int working = 0;     // workers holding a copy of the job
};

Pool* pool = nullptr;  // ended by EndRowBandWorkers; never destroyed at process exit
std::atomic<bool> poolBusy{false};

void RunBand(const Job& job, int band) {
  const int first = static_cast<int>(static_cast<long long>(job.rows) * band / job.bands);
  const int last = static_cast<int>(static_cast<long long>(job.rows) * (band + 1) / job.bands);
  job.proc(job.context, first, last - first, band);
}

// Takes bands until none are left; returns how many this thread did.
int WorkBands(const Job& job, std::atomic<int>& nextBand) {
  int worked = 0;
  for (int band; (band = nextBand.fetch_add(1, std::memory_order_relaxed)) < job.bands; ++worked)
    RunBand(job, band);
  return worked;
}

void WorkerLoop(Pool* p) {
  unsigned seen = 0;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(p->mutex);
      p->wake.wait(lock, [&] { return p->stopping || p->generation != seen; });
      if (p->stopping) return;
      seen = p->generation;
      job = p->job;
      ++p->working;
    }
    const int worked = WorkBands(job, p->nextBand);
    std::lock_guard<std::mutex> lock(p->mutex);
    p->unfinished -= worked;
    --p->working;
    if (p->unfinished == 0 && p->working == 0) p->done.notify_all();
  }
}

Pool& StartedPool(int threads) {
  if (pool == nullptr) pool = new Pool;
  // Grows to the largest count asked for; workers never outnumber the threads - 1.
  while (static_cast<int>(pool->threads.size()) < threads - 1)
    pool->threads.emplace_back(WorkerLoop, pool);
  return *pool;
}

void RunSerially(const Job& job) {
  for (int band = 0; band < job.bands; ++band) RunBand(job, band);
}

}  // namespace

int PlanRowBands(int rows, int minRows) {
  const int threads = WantedThreads();
  if (threads <= 1 || rows <= 0) return 1;
  const int byRows = rows / std::max(minRows, 1);
  return std::max(1, std::min(threads, byRows));
}

void RunRowBands(int rows, int bands, RowBandProc proc, void* context) {
  if (bands <= 1 || rows <= 0) {
    proc(context, 0, rows, 0);
    return;
  }
  const Job job{proc, context, rows, bands};
  bool expected = false;
  if (!poolBusy.compare_exchange_strong(expected, true)) {
    RunSerially(job);
    return;
  }
  Pool& p = StartedPool(std::min(bands, kMaxThreads));
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    // A worker that woke late for the previous render may still hold its job.
    p.done.wait(lock, [&] { return p.working == 0; });
    p.job = job;
    p.nextBand.store(0, std::memory_order_relaxed);
    p.unfinished = bands;
    ++p.generation;
  }
  p.wake.notify_all();
  const int worked = WorkBands(job, p.nextBand);
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    p.unfinished -= worked;
    p.done.wait(lock, [&] { return p.unfinished == 0; });
  }
  poolBusy.store(false);
}

void EndRowBandWorkers() {
  if (pool == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stopping = true;
  }
  pool->wake.notify_all();
  for (std::thread& t : pool->threads) t.join();
  delete pool;
  pool = nullptr;
}
