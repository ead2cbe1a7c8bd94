// Speed of one light effect under the keys that change its cost: one whole clip-render call of
// the action entry per key set at 1920 x 1080, beside a plain copy of the same frame. Star with
// one and ten stars, Light with one and ten lights, Diffraction with two and twenty branches,
// Vignette with each shape.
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
  std::string name;
  std::vector<u8> block;  // one key; Start and End alike
};

void Put16(std::vector<u8>& out, int v) {
  out.push_back(u8(v & 0xFF));
  out.push_back(u8((v >> 8) & 0xFF));
}
void Put32(std::vector<u8>& out, u32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
}

// Star: `count` default stars spread over the picture.
std::vector<u8> Stars(int count) {
  std::vector<u8> b;
  Put16(b, count);
  Put16(b, 0);
  for (int k = 0; k < 10; ++k) {
    if (k >= count) {
      b.insert(b.end(), 16, 0);
      continue;
    }
    Put32(b, 0x00FAFAC8);
    for (u8 v : {36, 38, 78, 2, 70, 8}) b.push_back(v);
    Put16(b, 0);
    Put16(b, count == 1 ? 400 : 80 + 70 * k);
    Put16(b, count == 1 ? 400 : 720 - 65 * k);
  }
  return b;
}

// Light: `count` lights with the default record, aimed at points spread over the picture.
std::vector<u8> Lights(int count) {
  std::vector<u8> b;
  Put16(b, count);
  Put16(b, 0);
  Put16(b, 2);
  Put32(b, 0);
  for (int k = 0; k < 10; ++k) Put32(b, k < count ? 0x00C8C8FF : 0);
  for (int k = 0; k < 10; ++k) {
    const bool used = k < count;
    for (int v : {25, 220, 15, 2, 0}) Put16(b, used ? v : 0);
    Put16(b, !used ? 0 : count == 1 ? 400 : 100 + 70 * k);
    Put16(b, !used ? 0 : count == 1 ? 400 : 150 + 55 * k);
  }
  return b;
}

// Diffraction: the default figure with `branches` branches.
std::vector<u8> Branches(int branches) {
  std::vector<u8> b;
  for (int v : {branches, 0, 40, 5, 30, 70, 0, 400, 400}) Put16(b, v);
  return b;
}

std::vector<u8> Vignette(int shape) {
  std::vector<u8> b;
  Put16(b, 50);
  Put16(b, shape);
  Put32(b, 0x00C06432);
  return b;
}

struct EffectCases {
  const char* library;
  std::vector<KeySet> keys;
};

const std::vector<EffectCases> kCases = {
    {"star", {{"oneStar", Stars(1)}, {"tenStars", Stars(10)}}},
    {"light", {{"oneLight", Lights(1)}, {"tenLights", Lights(10)}}},
    {"diffraction", {{"twoBranches", Branches(2)}, {"sixBranches", Branches(6)}, {"twentyBranches", Branches(20)}}},
    {"vignette",
     {{"ellipse", Vignette(0)}, {"circle", Vignette(1)}, {"square", Vignette(2)}, {"rectangle", Vignette(3)}}},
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
  std::vector<u8> keys = set.block;
  keys.insert(keys.end(), set.block.begin(), set.block.end());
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
    if (effect.keys.front().block.size() != ThisPlugin().blockSize) return 1;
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
