// Speed of one tone effect under the keys that change its cost: one whole clip-render call of
// the action entry per key set at 1920 x 1080, beside a plain copy of the same frame. Threshold
// in Master and in channel mode (steps), Brightness & Contrast with one brightness, with one
// contrast and with a curve per channel (look-ups), Color Balance at its neutral default
// (tables that keep every byte) and with three values, Monochrome with its grey tint and with
// a coloured one.
//
// The effect and the shell are linked into this program, so the routines are called directly;
// the host side is a small callback that serves one generated frame and a full mask.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_host.h"

namespace {

struct KeySet {
  std::string name;
  std::function<void(std::vector<u8>&)> change;  // turns the default block into the key
};

void Put16(std::vector<u8>& block, size_t at, int v) {
  block[at] = u8(v & 0xFF);
  block[at + 1] = u8((v >> 8) & 0xFF);
}

struct EffectCases {
  const char* library;
  std::vector<KeySet> keys;
};

const std::vector<EffectCases> kCases = {
    {"cutoff",
     {{"master", [](std::vector<u8>&) {}},
      {"channels", [](std::vector<u8>& b) { b = {3, 0, 128, 40, 120, 230, 0}; }}}},
    {"bright",
     {{"master", [](std::vector<u8>&) {}},
      {"contrast",
       [](std::vector<u8>& b) {
         Put16(b, 6, -30);  // master brightness
         Put16(b, 16, 45);  // master contrast
       }},
      {"channels",
       [](std::vector<u8>& b) {
         Put16(b, 6 + 2 * 1, 30);    // red brightness
         Put16(b, 16 + 2 * 3, -40);  // blue contrast
         Put16(b, 36 + 2 * 2, 180);  // green gamma position
       }}}},
    {"balance",
     {{"neutral", [](std::vector<u8>&) {}},
      {"threeValues",
       [](std::vector<u8>& b) {
         Put16(b, 12, 40);
         Put16(b, 14, -30);
         Put16(b, 16, 90);
       }}}},
    {"mono",
     {{"grey", [](std::vector<u8>&) {}},
      {"orange", [](std::vector<u8>& b) { b = {255, 128, 0, 0}; }}}},
};

constexpr int kWidth = 1920, kHeight = 1080;

void Prepare() {
  static bool loaded = false;
  if (loaded) return;
  LoadBenchFrame(kWidth, kHeight);
  loaded = true;
}

constexpr int64_t kFrameBytes = (int64_t{kWidth} * 3 + 3) / 4 * 4 * kHeight;

void Copy(benchmark::State& state) {
  Prepare();
  std::vector<u8> dst(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), host.source.ref.bits, dst.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void Render(benchmark::State& state, KeySet set) {
  Prepare();
  // One key, Start and End alike.
  std::vector<u8> block(static_cast<const u8*>(kEffect.defaultParams),
                        static_cast<const u8*>(kEffect.defaultParams) + ThisPlugin().blockSize);
  set.change(block);
  if (block.size() != ThisPlugin().blockSize) {
    state.SkipWithError("a key of another size than the block");
    return;
  }
  std::vector<u8> keys = block;
  keys.insert(keys.end(), block.begin(), block.end());
  // Action 3 fills and registers the context and does nothing else.
  ZQPLUGINACTION(0, 0, 0, 3, 0, 0, 0, 1, 0, 0, keys.data(), &record);
  for (auto _ : state) {
    if (ZQPLUGINACTION(0, 0, 0, PluginActionRender, 0, 0, 0, 1, 0, 0, keys.data(), &record) != 1)
      state.SkipWithError("the render call failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string at = "/" + std::to_string(kWidth) + "x" + std::to_string(kHeight);
  for (const EffectCases& effect : kCases) {
    if (std::strcmp(effect.library, FX_EFFECT_NAME) != 0) continue;
    benchmark::RegisterBenchmark((std::string(FX_EFFECT_NAME) + "/copy" + at).c_str(), Copy)
        ->Unit(benchmark::kMillisecond);
    for (const KeySet& set : effect.keys) {
      benchmark::RegisterBenchmark((std::string(FX_EFFECT_NAME) + "/" + set.name + at).c_str(), Render, set)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
