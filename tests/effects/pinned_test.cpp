// Every effect's output, pinned: the fixed test picture rendered with fixed keys at fixed frame
// positions, compared with a checksum of the result's bytes. A change of any byte of any
// effect's output shows here; the effect's own tests say which arithmetic moved.
#include <gtest/gtest.h>

#include <ostream>

#include "effect_harness.h"

namespace {

struct PinnedCase {
  const char* plugin;
  const char* what;
  std::vector<u8> keys;  // empty: the plug-in's default keys
  int frame;
  int frameCount;
  uint32_t checksum;
};

const PinnedCase kCases[] = {
    {"invert", "default keys, one frame", {}, 0, 1, 0x8e242311u},
    {"invert", "any key word, frame 3 of 7", {0xFF, 0xFF, 0x01, 0x00}, 3, 7, 0x8e242311u},
};

void PrintTo(const PinnedCase& c, std::ostream* os) { *os << c.plugin << " (" << c.what << ")"; }

class Pinned : public testing::TestWithParam<PinnedCase> {};

TEST_P(Pinned, OutputMatchesItsChecksum) {
  const PinnedCase& c = GetParam();
  fxtest::EffectHost host(c.plugin);
  const std::vector<u8> keys = c.keys.empty() ? host.DefaultKeys() : c.keys;
  const fxhost::Picture out = host.Render(fxtest::PinnedPicture(), keys, c.frame, c.frameCount);
  const uint32_t sum = fxtest::Checksum(out.bits);
  EXPECT_EQ(sum, c.checksum) << c.plugin << ", " << c.what << ": checksum 0x" << std::hex << sum;
}

INSTANTIATE_TEST_SUITE_P(Effects, Pinned, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PinnedCase>& info) {
                           return std::string(info.param.plugin) + "_" +
                                  std::to_string(info.index);
                         });

}  // namespace
