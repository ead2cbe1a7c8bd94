// The hand-back copy: streaming stores, in chunks taken by the calling thread and a small crew
// of copy threads. The crew starts on the first large copy and waits between copies: first
// polling for a short while, then asleep. Chunks are taken as threads come, so a thread that
// wakes late only takes fewer of them.
#include "host/frame_copy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <sys/mman.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fxhost {
namespace {

constexpr int kMaxCopyThreads = 8;
constexpr size_t kChunkBytes = size_t{256} << 10;
// Below this a copy stays in the calling thread: waking a thread would cost more than it saves.
constexpr size_t kSharedCopyBytes = size_t{1} << 20;
constexpr std::chrono::microseconds kPollTime{60};

int CopyThreads() {
  if (const char* text = std::getenv("FX_THREADS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && value >= 1) return static_cast<int>(std::min<long>(value, kMaxCopyThreads));
  }
  static const int cores = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned{kMaxCopyThreads}));
  return cores;
}

// One chunk of the copy, written with non-temporal stores where the processor has them.
void StreamBytes(u8* dst, const u8* src, size_t bytes) {
#if defined(__SSE2__)
  constexpr size_t kVector = sizeof(__m128i);
  size_t k = std::min(bytes, (kVector - reinterpret_cast<uintptr_t>(dst) % kVector) % kVector);
  if (k > 0) std::memcpy(dst, src, k);
  for (; k + 4 * kVector <= bytes; k += 4 * kVector) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + kVector));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 2 * kVector));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 3 * kVector));
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k + kVector), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k + 2 * kVector), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k + 3 * kVector), d);
  }
  _mm_sfence();
  if (k < bytes) std::memcpy(dst + k, src + k, bytes - k);
#else
  std::memcpy(dst, src, bytes);
#endif
}

// Returns once `word` no longer holds `old`: polls for kPollTime, then sleeps on it.
template <class T>
T AwaitChange(const std::atomic<T>& word, T old) {
  const auto until = std::chrono::steady_clock::now() + kPollTime;
  do {
    for (int k = 0; k < 64; ++k) {
      const T now = word.load(std::memory_order_acquire);
      if (now != old) return now;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
  } while (std::chrono::steady_clock::now() < until);
  for (;;) {
    const T now = word.load(std::memory_order_acquire);
    if (now != old) return now;
    word.wait(old, std::memory_order_acquire);
  }
}

class CopyCrew {
 public:
  ~CopyCrew() {
    AwaitIdle();
    stopping_.store(true, std::memory_order_release);
    Publish();
    for (std::thread& t : threads_) t.join();
  }

  void Copy(u8* dst, const u8* src, size_t bytes, int threads) {
    AwaitIdle();  // a thread may still hold the previous copy
    // A new thread waits for the next copy, not the last one.
    const unsigned last = generation_.load(std::memory_order_relaxed);
    while (static_cast<int>(threads_.size()) < threads - 1) threads_.emplace_back([this, last] { Work(last); });
    task_ = Task{dst, src, bytes, (bytes + kChunkBytes - 1) / kChunkBytes};
    nextChunk_.store(0, std::memory_order_relaxed);
    unfinished_.store(task_.chunks, std::memory_order_relaxed);
    holding_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
    Publish();
    Finish(CopyChunks(task_));
    for (size_t left; (left = unfinished_.load(std::memory_order_acquire)) != 0;) AwaitChange(unfinished_, left);
  }

 private:
  struct Task {
    u8* dst = nullptr;
    const u8* src = nullptr;
    size_t bytes = 0;
    size_t chunks = 0;
  };

  void Publish() {
    if (++generation_ == 0) ++generation_;
    generation_.notify_all();
  }

  void AwaitIdle() {
    for (int held; (held = holding_.load(std::memory_order_acquire)) != 0;) AwaitChange(holding_, held);
  }

  size_t CopyChunks(const Task& task) {
    size_t done = 0;
    for (size_t c; (c = nextChunk_.fetch_add(1, std::memory_order_relaxed)) < task.chunks; ++done) {
      const size_t first = c * kChunkBytes;
      StreamBytes(task.dst + first, task.src + first, std::min(kChunkBytes, task.bytes - first));
    }
    return done;
  }

  void Finish(size_t done) {
    if (done > 0 && unfinished_.fetch_sub(done, std::memory_order_acq_rel) == done) unfinished_.notify_one();
  }

  void Work(unsigned seen) {
    for (;;) {
      seen = AwaitChange(generation_, seen);
      if (stopping_.load(std::memory_order_acquire)) return;
      Finish(CopyChunks(task_));
      if (holding_.fetch_sub(1, std::memory_order_acq_rel) == 1) holding_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  Task task_;  // written only while no thread holds it
  std::atomic<unsigned> generation_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> nextChunk_{0};
  std::atomic<size_t> unfinished_{0};
  std::atomic<int> holding_{0};
};

}  // namespace

void PreferLargePages(void* buffer, size_t bytes) {
#if defined(MADV_HUGEPAGE)
  const uintptr_t from = RoundUpToLargePage(reinterpret_cast<uintptr_t>(buffer));
  const uintptr_t to = (reinterpret_cast<uintptr_t>(buffer) + bytes) / kLargePageBytes * kLargePageBytes;
  if (to <= from) return;
  void* start = reinterpret_cast<void*>(from);
  madvise(start, to - from, MADV_HUGEPAGE);
  // The pages the buffer has already are gathered at once (Linux 6.1 on; refused before).
  constexpr int kCollapse = 25;  // MADV_COLLAPSE, which older C libraries do not name
  madvise(start, to - from, kCollapse);
#else
  (void)buffer;
  (void)bytes;
#endif
}

void CopyFrameBytes(u8* dst, const u8* src, size_t bytes) {
  if (bytes == 0) return;
  const int threads = bytes < kSharedCopyBytes ? 1 : CopyThreads();
  if (threads <= 1) {
    StreamBytes(dst, src, bytes);
    return;
  }
  static CopyCrew crew;
  crew.Copy(dst, src, bytes, threads);
}

}  // namespace fxhost
