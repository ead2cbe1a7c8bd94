// Invert's output, pinned: the fixed test picture rendered with fixed keys at fixed frame
// positions, compared with a checksum of the result's bytes (each effect's test file pins its
// own output the same way). A change of any byte shows here; the effect's own tests say which
// arithmetic moved.
#include <gtest/gtest.h>

#include "effect_harness.h"

namespace {

using fxtest::PinnedCase;

const PinnedCase kCases[] = {
    {"invert", "default keys, one frame", {}, 0, 1, 0x8e242311u},
    {"invert", "any key word, frame 3 of 7", {0xFF, 0xFF, 0x01, 0x00}, 3, 7, 0x8e242311u},
};

using fxtest::PinnedOutput;
INSTANTIATE_TEST_SUITE_P(Effects, PinnedOutput, testing::ValuesIn(kCases),
                         fxtest::PinnedCaseName);

}  // namespace
