// The module's worker pool behind RunRowBands: threads started on the first render that asks
// for more than one band and ended by the module's exit routine. One render at a time uses the
// pool; a second caller while it is busy (or a band that asks for bands of its own) works its
// bands in its own thread.
//
// Each worker waits on a word of its own. The caller of a band run calls the first two workers
// and every worker, as it starts, calls two more, so that the cost of waking sleeping threads
// is spread over the threads instead of falling on the caller. A worker that has just finished
// polls its word for a short while before it sleeps: the next band run of the same render (the
// mask pass after the effect, say) usually follows within microseconds.
//
// Bands are taken from a counter that carries its run's generation, so a worker that wakes late
// for a run that is over takes nothing, and the caller never waits for it: a run waits only
// for the bands that were taken.
#include "shell/bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr int kMaxThreads = 64;
// How long a worker, or the caller waiting for the last band, polls before it sleeps.
constexpr std::chrono::microseconds kPollTime{60};
constexpr int kPollsPerClockRead = 64;

int MachineCores() {
  static const int cores = [] {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(std::min<unsigned>(count, kMaxThreads));
  }();
  return cores;
}

// Threads a render may use: FX_THREADS when it is a number 1..64, else the machine's cores.
int WantedThreads() {
  if (const char* text = std::getenv("FX_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 1) return static_cast<int>(std::min<long>(value, kMaxThreads));
  }
  return MachineCores();
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Returns once `word` no longer holds `old`: polls for kPollTime, then sleeps on it.
template <class T>
T AwaitChange(const std::atomic<T>& word, T old) {
  const auto until = std::chrono::steady_clock::now() + kPollTime;
  for (;;) {
    for (int k = 0; k < kPollsPerClockRead; ++k) {
      const T now = word.load(std::memory_order_acquire);
      if (now != old) return now;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  for (;;) {
    const T now = word.load(std::memory_order_acquire);
    if (now != old) return now;
    word.wait(old, std::memory_order_acquire);
  }
}

struct Job {
  RowBandProc proc = nullptr;
  void* context = nullptr;
  int rows = 0;
  int bands = 0;
  int called = 0;  // workers called for this job: 0 .. called - 1
};

// Call words only grow (modulo 2^32): a call never takes back a later one.
bool IsLater(unsigned a, unsigned b) { return static_cast<int>(a - b) > 0; }

struct Worker {
  std::atomic<unsigned> call{0};  // the latest call: a band run's generation, or a wake-up's
  std::thread thread;
};

// The band run in progress, as the workers read it: `stamp` is its generation, 0 while the
// caller writes the fields. A reader that sees the same stamp before and after reading has
// read one run whole.
struct RunRecord {
  std::atomic<unsigned> stamp{0};
  std::atomic<RowBandProc> proc{nullptr};
  std::atomic<void*> context{nullptr};
  std::atomic<int> rows{0};
  std::atomic<int> bands{0};
  std::atomic<int> called{0};
};

struct Pool {
  // Filled in order and never moved, so that a worker passing a call on may read it while the
  // caller starts more workers.
  std::unique_ptr<Worker> workers[kMaxThreads - 1];
  std::atomic<int> workerCount{0};
  std::atomic<bool> stopping{false};
  unsigned generation = 0;  // the caller's count of calls

  RunRecord run;
  std::atomic<uint64_t> nextBand{0};  // the run's generation (high half) and its next band
  std::atomic<int> unfinished{0};     // bands of the run not yet done
};

Pool* pool = nullptr;  // ended by EndRowBandWorkers; never destroyed at process exit
std::atomic<bool> poolBusy{false};

void RunBand(const Job& job, int band) {
  const int first = static_cast<int>(static_cast<long long>(job.rows) * band / job.bands);
  const int last = static_cast<int>(static_cast<long long>(job.rows) * (band + 1) / job.bands);
  job.proc(job.context, first, last - first, band);
}

// The next band of run `generation`, or -1 when that run has none left (or is over).
int TakeBand(Pool& p, unsigned generation, int bands) {
  uint64_t word = p.nextBand.load(std::memory_order_relaxed);
  for (;;) {
    const int band = static_cast<int>(word & 0xFFFFFFFFu);
    if (static_cast<unsigned>(word >> 32) != generation || band >= bands) return -1;
    if (p.nextBand.compare_exchange_weak(word, word + 1, std::memory_order_relaxed)) return band;
  }
}

// Works bands of the run until none are left; the last band done tells the caller.
void WorkBands(Pool& p, const Job& job, unsigned generation) {
  int worked = 0;
  for (int band; (band = TakeBand(p, generation, job.bands)) >= 0; ++worked) RunBand(job, band);
  if (worked > 0 && p.unfinished.fetch_sub(worked, std::memory_order_acq_rel) == worked)
    p.unfinished.notify_one();
}

// The record is written and read in one total order (sequentially consistent), so a reader
// that sees the same non-zero stamp before and after its reads saw no write in between.
void PublishRun(Pool& p, const Job& job, unsigned generation) {
  RunRecord& r = p.run;
  r.stamp.store(0);
  r.proc.store(job.proc);
  r.context.store(job.context);
  r.rows.store(job.rows);
  r.bands.store(job.bands);
  r.called.store(job.called);
  p.unfinished.store(job.bands);
  p.nextBand.store(uint64_t{generation} << 32);
  r.stamp.store(generation);
}

// The run in progress (or the last one) and its generation.
unsigned ReadRun(const Pool& p, Job& job) {
  const RunRecord& r = p.run;
  for (;;) {
    const unsigned before = r.stamp.load();
    job = Job{r.proc.load(), r.context.load(), r.rows.load(), r.bands.load(), r.called.load()};
    if (before != 0 && r.stamp.load() == before) return before;
    CpuRelax();
  }
}

void CallWorker(Pool& p, int index, unsigned word) {
  std::atomic<unsigned>& call = p.workers[index]->call;
  unsigned old = call.load(std::memory_order_relaxed);
  while (IsLater(word, old) && !call.compare_exchange_weak(old, word, std::memory_order_release)) {
  }
  call.notify_one();
}

// The two workers that the caller (parent -1) or worker `parent` calls, of the first `called`.
void CallChildren(Pool& p, int parent, int called, unsigned word) {
  for (int child = 2 * parent + 2; child < 2 * parent + 4 && child < called; ++child)
    CallWorker(p, child, word);
}

// The next call's word; never 0, the word of a worker that was never called.
unsigned NextGeneration(Pool& p) {
  if (++p.generation == 0) ++p.generation;
  return p.generation;
}

void WorkerLoop(Pool* p, Worker* self, int index) {
  unsigned seen = 0;
  for (;;) {
    seen = AwaitChange(self->call, seen);
    if (p->stopping.load(std::memory_order_acquire)) return;
    Job job;
    const unsigned generation = p->run.stamp.load() == 0 ? 0 : ReadRun(*p, job);
    if (generation != seen) {
      // A wake-up ahead of a render, or a call for a run that is over: passed on, and then the
      // worker polls for the next run.
      CallChildren(*p, index, p->workerCount.load(std::memory_order_acquire), seen);
      continue;
    }
    CallChildren(*p, index, job.called, seen);
    WorkBands(*p, job, generation);
  }
}

Pool& StartedPool(int threads) {
  if (pool == nullptr) pool = new Pool;
  // Grows to the largest count asked for; workers never outnumber the threads - 1.
  for (int count; (count = pool->workerCount.load(std::memory_order_relaxed)) < threads - 1;) {
    pool->workers[count] = std::make_unique<Worker>();
    Worker* w = pool->workers[count].get();
    w->thread = std::thread(WorkerLoop, pool, w, count);
    pool->workerCount.store(count + 1, std::memory_order_release);
  }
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
  bool expected = false;
  if (!poolBusy.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    RunSerially(Job{proc, context, rows, bands, 0});
    return;
  }
  // More bands than threads are taken by the threads as they come free: the calling thread and
  // at most FX_THREADS - 1 workers.
  const int threads = std::min(bands, WantedThreads());
  Pool& p = StartedPool(threads);
  const Job job{proc, context, rows, bands, std::min(threads - 1, p.workerCount.load(std::memory_order_relaxed))};
  const unsigned generation = NextGeneration(p);
  PublishRun(p, job, generation);
  CallChildren(p, -1, job.called, generation);

  WorkBands(p, job, generation);
  for (int left; (left = p.unfinished.load(std::memory_order_acquire)) != 0;) AwaitChange(p.unfinished, left);
  poolBusy.store(false, std::memory_order_release);
}

void WakeRowBandWorkers() {
  if (pool == nullptr || WantedThreads() <= 1) return;
  bool expected = false;
  if (!poolBusy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
  CallChildren(*pool, -1, pool->workerCount.load(std::memory_order_relaxed), NextGeneration(*pool));
  poolBusy.store(false, std::memory_order_release);
}

void EndRowBandWorkers() {
  if (pool == nullptr) return;
  pool->stopping.store(true, std::memory_order_release);
  const unsigned generation = NextGeneration(*pool);
  const int count = pool->workerCount.load(std::memory_order_relaxed);
  for (int k = 0; k < count; ++k) CallWorker(*pool, k, generation);
  for (int k = 0; k < count; ++k) pool->workers[k]->thread.join();
  delete pool;
  pool = nullptr;
}
