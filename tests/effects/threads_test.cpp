// Every plug-in gives the same bytes at every thread count: its default keys on pictures whose
// heights are no multiple of the band counts, one of them with rows that cross 64 KB
// boundaries, rendered with FX_THREADS=1, 2, 3 and unset (the machine's cores).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "effect_harness.h"
#include "win16/testing.h"

namespace {

const char* const kPlugins[] = {
    "invert", "cutoff", "bright", "balance", "mono",   "swirl",   "punch",   "pinch",
    "mirror", "ripple", "zoom",   "stagger", "blur",   "sharp",   "average", "maximum",
    "median", "purg",   "impasto", "star",   "light",  "diffraction", "vignette",
};

constexpr DWORD kClock = 0x5EED4321;  // the random effects seed from the clock

fxhost::Picture RenderWithThreads(const char* plugin, const char* threads, const fxhost::Picture& in) {
  if (threads) setenv("FX_THREADS", threads, 1);
  else unsetenv("FX_THREADS");
  w16test::SetCalendarSeconds(kClock);
  fxtest::EffectHost host(plugin);
  std::vector<u8> keys = host.DefaultKeys();
  fxhost::Picture out = host.Render(in, keys, 1, 3);
  unsetenv("FX_THREADS");
  return out;
}

class ThreadCounts : public testing::TestWithParam<const char*> {};

TEST_P(ThreadCounts, GiveTheBytesOfOneThread) {
  // 157 rows: prime, so no band count divides it; 701 x 61 at 24 bits: rows of 2104 bytes,
  // about 128 KB in all, so rows straddle two 64 KB boundaries.
  for (auto [width, height] : {std::pair{203, 157}, std::pair{701, 61}}) {
    const fxhost::Picture in = fxtest::PinnedPicture(width, height);
    const fxhost::Picture one = RenderWithThreads(GetParam(), "1", in);
    for (const char* threads : {"2", "3", static_cast<const char*>(nullptr)}) {
      const fxhost::Picture many = RenderWithThreads(GetParam(), threads, in);
      EXPECT_TRUE(many.bits == one.bits)
          << GetParam() << " at " << width << " x " << height << " with FX_THREADS="
          << (threads ? threads : "(cores)") << " differs from one thread";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, ThreadCounts, testing::ValuesIn(kPlugins),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
