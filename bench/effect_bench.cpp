// Speed of one effect: its render routine through the pipeline (ApplyEffectToImage) and one
// whole clip-render call of the action entry, beside a plain copy of the same frame.
//
// The effect and the shell are linked into this program, so the routines are called directly;
// the host side is a small callback that serves one generated frame and a full mask.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_host.h"

namespace {

std::vector<u8> keys;

// Loads the frame of the given size and registers the shell context as a render call does.
void Prepare(int width, int height) {
  LoadBenchFrame(width, height);
  const u16 block = ThisPlugin().blockSize;
  keys.resize(2u * block);
  std::memcpy(keys.data(), kEffect.defaultParams, block);
  std::memcpy(keys.data() + block, kEffect.defaultParams, block);
  // Action 3 fills and registers the context and does nothing else.
  ZQPLUGINACTION(0, 0, 0, 3, 0, 0, 0, 1, 0, 0, keys.data(), &record);
  std::memcpy(editedParams, keys.data(), block);
  std::memcpy(otherParams, keys.data() + block, block);
  startShown = 1;
}

int64_t FrameBytes(const BITMAPINFOHEADER& h) {
  return (h.biWidth * 3 + 3) / 4 * 4 * int64_t{h.biHeight};
}

void Report(benchmark::State& state, int width, int height) {
  state.counters["MP/s"] = benchmark::Counter(double(width) * height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes(*host.source.ref.header));
}

void BM_Copy(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  Prepare(width, height);
  std::vector<u8> dst(FrameBytes(*host.source.ref.header));
  for (auto _ : state) {
    std::memcpy(dst.data(), host.source.ref.bits, dst.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  Report(state, width, height);
}

void BM_ApplyEffect(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  Prepare(width, height);
  BITMAPINFOHEADER dstHeader = *host.source.ref.header;
  std::vector<u8> dst(FrameBytes(dstHeader));
  const ShellContext* shell = Shell();
  for (auto _ : state) {
    const StatusCode status = ApplyEffectToImage(
        host.source.ref.header, host.source.ref.bits, &dstHeader, dst.data(), 0, 1,
        shell->paramSize, pluginInfo.depthFlags, shell->interpolate, shell->render);
    if (status > 1) state.SkipWithError("the render failed");
    benchmark::ClobberMemory();
  }
  Report(state, width, height);
}

void BM_PluginActionRender(benchmark::State& state) {
  const int width = int(state.range(0)), height = int(state.range(1));
  Prepare(width, height);
  for (auto _ : state) {
    if (ZQPLUGINACTION(0, 0, 0, PluginActionRender, 0, 0, 0, 1, 0, 0, keys.data(), &record) != 1)
      state.SkipWithError("the render call failed");
  }
  Report(state, width, height);
}

#ifdef FX_BENCH_FIRST_WORDS
// The whole render call at 1920 x 1080 with the first word of both keys set to the argument
// (the cell size or level of the area filters).
void BM_PluginActionRenderWord(benchmark::State& state) {
  Prepare(1920, 1080);
  const u16 word = u16(state.range(0));
  keys[0] = keys[ThisPlugin().blockSize] = u8(word & 0xFF);
  keys[1] = keys[ThisPlugin().blockSize + 1] = u8(word >> 8);
  for (auto _ : state) {
    if (ZQPLUGINACTION(0, 0, 0, PluginActionRender, 0, 0, 0, 1, 0, 0, keys.data(), &record) != 1)
      state.SkipWithError("the render call failed");
  }
  Report(state, 1920, 1080);
}

void FirstWords(benchmark::internal::Benchmark* b) {
  for (int word : {FX_BENCH_FIRST_WORDS}) b->Arg(word);
  b->Unit(benchmark::kMillisecond);
}
#endif

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Copy)->Name(FX_EFFECT_NAME "/copy")->Apply(Sizes);
BENCHMARK(BM_ApplyEffect)->Name(FX_EFFECT_NAME "/ApplyEffectToImage")->Apply(Sizes);
BENCHMARK(BM_PluginActionRender)->Name(FX_EFFECT_NAME "/ZQPLUGINACTION")->Apply(Sizes);

#ifdef FX_BENCH_FIRST_WORDS
BENCHMARK(BM_PluginActionRenderWord)->Name(FX_EFFECT_NAME "/ZQPLUGINACTION/1920x1080/word")->Apply(FirstWords);
#endif

BENCHMARK_MAIN();
