// Speed of one warp effect under the keys that change its cost: one whole clip-render call of
// the action entry per key set, at 1920 x 1080 and, where the shape of the picture matters, on
// long narrow frames, beside a plain copy of the same frame.
//
// The effect and the shell are linked into this program, so the routines are called directly;
// the host side is a small callback that serves one generated frame and a full mask.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_host.h"

namespace {

struct KeySet {
  const char* name;
  std::vector<i16> words;  // one key; Start and End alike
};

struct FrameSize {
  int width, height;
};

struct EffectCases {
  const char* library;
  std::vector<KeySet> keys;
  std::vector<FrameSize> sizes;
};

// A Throw Stone key of `count` stones spread over the picture.
std::vector<i16> Stones(int count, i16 range, i16 level) {
  std::vector<i16> words{i16(count), 0};
  for (int k = 0; k < 10; ++k) {
    const bool used = k < count;
    words.insert(words.end(), {used ? range : i16(0), used ? level : i16(0), 0, i16(100 + 70 * k),
                               i16(150 + 55 * k)});
  }
  return words;
}

const FrameSize kHd{1920, 1080};

const std::vector<EffectCases> kCases = {
    {"swirl", {{"twist280", {280, 1}}, {"twist1", {1, 1}}, {"twist720ccw", {720, 0}}}, {kHd}},
    {"punch", {{"factor100", {100}}, {"factor1", {1}}, {"factor50", {50}}}, {kHd}},
    {"pinch", {{"factor100", {100}}, {"factor1", {1}}, {"factor50", {50}}}, {kHd}},
    {"mirror",
     {{"default", {0, 40, 0, 400, 400}},
      {"radius100angle30", {30, 100, 0, 400, 400}},
      {"radius5corner", {45, 5, 0, 0, 0}},
      {"radius3", {45, 3, 0, 400, 400}},
      {"radius1", {45, 1, 0, 400, 400}}},
     {kHd}},
    {"ripple",
     {{"default", Stones(1, 80, 40)},
      {"tenStones", Stones(10, 80, 40)},
      {"tenStonesLevel20", Stones(10, 100, 20)},
      {"oneStoneRange100Level90", Stones(1, 100, 90)}},
     {kHd}},
    {"zoom",
     {{"light20", {1, 20}}, {"camera20", {0, 20}}, {"light100", {1, 100}}, {"camera100", {0, 100}}},
     {kHd, {3, 31999}, {1000, 3}}},
    {"stagger", {{"toRight", {2}}, {"toLeft", {1}}}, {kHd}},
};

void Prepare(const FrameSize& size) { LoadBenchFrame(size.width, size.height); }

std::vector<u8> KeyPair(const KeySet& set) {
  const u16 block = ThisPlugin().blockSize;
  std::vector<u8> keys(2u * block, 0);
  for (size_t w = 0; w < set.words.size() && 2 * w + 1 < block; ++w) {
    for (int half = 0; half < 2; ++half) {
      keys[half * block + 2 * w] = u8(set.words[w] & 0xFF);
      keys[half * block + 2 * w + 1] = u8(u16(set.words[w]) >> 8);
    }
  }
  return keys;
}

int64_t FrameBytes(const FrameSize& s) { return (int64_t{s.width} * 3 + 3) / 4 * 4 * s.height; }

// The time of one call per pixel of the frame, in nanoseconds.
void Report(benchmark::State& state, const FrameSize& s) {
  state.counters["ns/pixel"] = benchmark::Counter(
      double(s.width) * s.height / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Copy(benchmark::State& state, FrameSize size) {
  Prepare(size);
  std::vector<u8> dst(FrameBytes(size));
  for (auto _ : state) {
    std::memcpy(dst.data(), host.source.ref.bits, dst.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  Report(state, size);
}

void Render(benchmark::State& state, FrameSize size, KeySet set) {
  Prepare(size);
  std::vector<u8> keys = KeyPair(set);
  // Action 3 fills and registers the context and does nothing else.
  ZQPLUGINACTION(0, 0, 0, 3, 0, 0, 0, 1, 0, 0, keys.data(), &record);
  for (auto _ : state) {
    if (ZQPLUGINACTION(0, 0, 0, PluginActionRender, 0, 0, 0, 1, 0, 0, keys.data(), &record) != 1)
      state.SkipWithError("the render call failed");
  }
  Report(state, size);
}

}  // namespace

int main(int argc, char** argv) {
  for (const EffectCases& effect : kCases) {
    if (std::strcmp(effect.library, FX_EFFECT_NAME) != 0) continue;
    for (const FrameSize& size : effect.sizes) {
      const std::string at = "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
      benchmark::RegisterBenchmark((std::string(FX_EFFECT_NAME) + "/copy" + at).c_str(), Copy, size)
          ->Unit(benchmark::kMillisecond);
      for (const KeySet& set : effect.keys) {
        benchmark::RegisterBenchmark((std::string(FX_EFFECT_NAME) + "/" + set.name + at).c_str(), Render,
                                     size, set)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
