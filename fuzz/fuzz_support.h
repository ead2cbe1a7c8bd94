// What the fuzz targets share: reading the input, a generator seeded from it, the counts of
// everything a plug-in may leave behind, and the installed plug-in the target drives.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/plugin.h"
#include "win16/testing.h"

namespace fxfuzz {

// Reads the fuzzer's bytes front to back; past the end every read gives 0.
struct Reader {
  const u8* data;
  size_t size;
  size_t pos = 0;

  u8 Byte() { return pos < size ? data[pos++] : 0; }
  u16 Word16() { return static_cast<u16>(Byte() | Byte() << 8); }
  u32 Word32() {
    u32 v = 0;
    for (int k = 0; k < 4; ++k) v |= u32{Byte()} << (8 * k);
    return v;
  }
  size_t Left() const { return size - (pos < size ? pos : size); }
  const u8* Rest() const { return data + (pos < size ? pos : size); }
};

// xorshift32, seeded from the input, for the bytes of large pictures and masks: the same input
// always gives the same bytes.
struct Rng {
  u32 state;
  explicit Rng(u32 seed) : state(seed ? seed : 0x9E3779B9u) {}
  u32 Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  u32 Below(u32 n) { return n ? Next() % n : 0; }
};

inline u32 Fnv1a(const u8* data, size_t size) {
  u32 h = 2166136261u;
  for (size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 16777619u;
  return h;
}

// Everything a request may allocate and must give back.
struct LiveCounts {
  long global = w16test::LiveGlobalBlocks();
  long local = w16test::LiveLocalBlocks();
  long gdi = w16test::LiveGdiObjects();
  long dcs = w16test::LiveDCs();
};

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

// Aborts naming what a request left allocated.
inline void ExpectNothingLeft(const LiveCounts& before, const char* request) {
  const LiveCounts after;
  const struct {
    const char* what;
    long before, after;
  } counts[] = {{"global blocks", before.global, after.global},
                {"local blocks", before.local, after.local},
                {"GDI objects", before.gdi, after.gdi},
                {"device contexts", before.dcs, after.dcs}};
  for (const auto& c : counts) {
    if (c.before != c.after)
      Fail(std::string(request) + " left " + std::to_string(c.after - c.before) + " " + c.what);
  }
}

// The plug-in this target drives (FX_FUZZ_PLUGIN), loaded once from the build's plug-in folder
// (or FX_PLUGIN_DIR).
inline const fxhost::Plugin& ThePlugin() {
  static const fxhost::Plugin plugin = [] {
    if (!std::getenv("FX_PLUGIN_DIR")) w16test::SetModulePath(FX_PLUGIN_DIR);
    fxhost::Plugin p;
    std::string error;
    if (!fxhost::LoadPlugin(FX_FUZZ_PLUGIN, p, error)) Fail(error);
    return p;
  }();
  return plugin;
}

}  // namespace fxfuzz

// The plug-in is loaded before fuzzing starts, so that libFuzzer sees its coverage from the
// first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fxfuzz::ThePlugin();
  return 0;
}
