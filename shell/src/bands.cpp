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
#include "shell/bands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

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

struct Pool {
  // Filled in order and never moved, so that a worker passing a wake-up on may read it while
  // the caller starts more workers.
  std::unique_ptr<Worker> workers[kMaxThreads - 1];
  std::atomic<int> workerCount{0};
  std::atomic<bool> stopping{false};
  unsigned generation = 0;  // the caller's count of calls

  // The band run in progress; written only while no worker holds it (working == 0).
  Job job;
  std::atomic<unsigned> runGeneration{0};  // the call word of that run
  std::atomic<int> nextBand{0};
  std::atomic<int> unfinished{0};  // bands not yet done
  std::atomic<int> working{0};     // called workers that have not yet let go of the job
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

// Waits until every worker called for the last run has let go of it.
void AwaitWorkersIdle(Pool& p) {
  for (int held; (held = p.working.load(std::memory_order_acquire)) != 0;) AwaitChange(p.working, held);
}

// The next call's word; never 0, the word of a worker that was never called.
unsigned NextGeneration(Pool& p) {
  if (++p.generation == 0) ++p.generation;
  return p.generation;
}

void FinishBands(Pool& p, int worked) {
  if (worked > 0 && p.unfinished.fetch_sub(worked, std::memory_order_acq_rel) == worked)
    p.unfinished.notify_one();
}

void WorkerLoop(Pool* p, Worker* self, int index) {
  unsigned seen = 0;
  for (;;) {
    seen = AwaitChange(self->call, seen);
    if (p->stopping.load(std::memory_order_acquire)) return;
    if (seen != p->runGeneration.load(std::memory_order_acquire)) {
      // A wake-up ahead of a render: passed on, and then the worker polls for the first run.
      CallChildren(*p, index, p->workerCount.load(std::memory_order_acquire), seen);
      continue;
    }
    const Job job = p->job;
    CallChildren(*p, index, job.called, seen);
    FinishBands(*p, WorkBands(job, p->nextBand));
    if (p->working.fetch_sub(1, std::memory_order_acq_rel) == 1) p->working.notify_all();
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
  if (pool != nullptr) AwaitWorkersIdle(*pool);  // a worker may still hold the previous run
  Pool& p = StartedPool(std::min(bands, kMaxThreads));
  const int called = std::min(bands - 1, p.workerCount.load(std::memory_order_relaxed));
  p.job = Job{proc, context, rows, bands, called};
  p.nextBand.store(0, std::memory_order_relaxed);
  p.unfinished.store(bands, std::memory_order_relaxed);
  p.working.store(called, std::memory_order_relaxed);
  const unsigned generation = NextGeneration(p);
  p.runGeneration.store(generation, std::memory_order_relaxed);
  CallChildren(p, -1, called, generation);

  FinishBands(p, WorkBands(p.job, p.nextBand));
  for (int left; (left = p.unfinished.load(std::memory_order_acquire)) != 0;) AwaitChange(p.unfinished, left);
  poolBusy.store(false, std::memory_order_release);
}

void WakeRowBandWorkers() {
  if (pool == nullptr || WantedThreads() <= 1) return;
  bool expected = false;
  if (!poolBusy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
  // Workers still holding the last run are awake already; a wake-up must not overtake a run.
  if (pool->working.load(std::memory_order_acquire) == 0)
    CallChildren(*pool, -1, pool->workerCount.load(std::memory_order_relaxed), NextGeneration(*pool));
  poolBusy.store(false, std::memory_order_release);
}

void EndRowBandWorkers() {
  if (pool == nullptr) return;
  // Every worker has let go of the last run before it is told to stop.
  AwaitWorkersIdle(*pool);
  pool->stopping.store(true, std::memory_order_release);
  const unsigned generation = NextGeneration(*pool);
  const int count = pool->workerCount.load(std::memory_order_relaxed);
  for (int k = 0; k < count; ++k) CallWorker(*pool, k, generation);
  for (int k = 0; k < count; ++k) pool->workers[k]->thread.join();
  delete pool;
  pool = nullptr;
}
