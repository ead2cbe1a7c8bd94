// Every allocation of one clip render, and of one dialog set-up, made to fail in turn, for every
// plug-in of the pack. A render either hands back the picture it would have rendered anyway
// (an allocation it can do without), or the tone engine's picture that nothing was written to,
// or no frame at all after "Insufficient memory" (the host's own frame is the first block and
// ends the request on the host's side, before the plug-in is called). A dialog ends Cancel or could not start, shows nothing
// but "Insufficient memory", and leaves the host's keys alone. Nothing is left allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/clip.h"
#include "host/plugin.h"
#include "host/session.h"
#include "win16/testing.h"

namespace {

constexpr char kNoMemory[] =
    "Insufficient memory. Please close other programs to free up system resources.";
// The same, as the clip render shows it when its result picture cannot be had: through a
// 64-byte buffer.
const std::string kNoMemoryShort = std::string(kNoMemory).substr(0, 63);

const char* const kPlugins[] = {
    "invert", "cutoff", "bright", "balance", "mono",   "swirl",   "punch",   "pinch",
    "mirror", "ripple", "zoom",   "stagger", "blur",   "sharp",   "average", "maximum",
    "median", "purg",   "impasto", "star",   "light",  "diffraction", "vignette"};

// The tone engine's renders write nothing and report done when their tables cannot be had.
bool WritesNothingWithoutTables(const std::string& plugin) {
  return plugin == "bright" || plugin == "balance" || plugin == "cutoff";
}

// Mirrorscope's action entry answers 1 whatever happened, Light's after any dialog.
bool RenderAnswersOne(const std::string& plugin) { return plugin == "mirror"; }
bool EditAnswersOne(const std::string& plugin) { return plugin == "mirror" || plugin == "light"; }

struct Live {
  long global = w16test::LiveGlobalBlocks();
  long local = w16test::LiveLocalBlocks();
  long gdi = w16test::LiveGdiObjects();
  long dcs = w16test::LiveDCs();
};

void ExpectNothingLeft(const Live& before, const std::string& what) {
  const Live after;
  EXPECT_EQ(after.global, before.global) << what << ": global blocks left";
  EXPECT_EQ(after.local, before.local) << what << ": local blocks left";
  EXPECT_EQ(after.gdi, before.gdi) << what << ": GDI objects left";
  EXPECT_EQ(after.dcs, before.dcs) << what << ": device contexts left";
}

class AllocationSweep : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    w16test::ResetUser();
    // Stagger and Oil Paint seed from the clock: a pinned clock gives every render of the
    // sweep the same random sequence, however slowly the renders run.
    w16test::SetCalendarSeconds(0x5EED1234);
    std::string error;
    ASSERT_TRUE(fxhost::LoadPlugin(GetParam(), plugin_, error)) << error;
    ASSERT_TRUE(fxhost::OpenHostWindow(window_, error)) << error;
    ASSERT_TRUE(fxhost::DefaultKeys(plugin_, keys_, error)) << error;
    services_.echoMessages = false;
  }
  void TearDown() override {
    w16test::FailAllocation(0);
    w16test::UseRealCalendar();
    fxhost::CloseHostWindow(window_);
    fxhost::UnloadPlugin(plugin_);
  }

  // Frame 1 of 3 with the default keys, with the k-th allocation failing (0: none); returns the
  // action's status.
  i16 Render(int k) {
    fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer(keys_);
    services_.messages.clear();
    services_.calls.clear();
    w16test::FailAllocation(k);
    const fxhost::FrameOutcome outcome = fxhost::RenderFrame(plugin_, window_, services_, keys, 1, 25);
    allocations_ = w16test::AllocationCount();
    w16test::FailAllocation(0);
    EXPECT_TRUE(fxhost::GuardIntact(keys));
    failure_ = outcome.failure;
    return outcome.status;
  }

  // The dialog on a generated clip: one preview tick, then Cancel.
  i16 Edit(int k) {
    EXPECT_EQ(w16test::SetScript("wait 800\nclick 2\n"), "");
    fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer(keys_);
    services_.messages.clear();
    w16test::FailAllocation(k);
    const i16 result = fxhost::EditRequest(plugin_, window_, services_, keys, false, 25);
    allocations_ = w16test::AllocationCount();
    w16test::FailAllocation(0);
    w16test::ClearScript();
    EXPECT_TRUE(fxhost::GuardIntact(keys));
    EXPECT_EQ(fxhost::Keys(keys), keys_) << "the keys changed on Cancel";
    EXPECT_EQ(w16test::ActiveDialog(), 0) << "the dialog is still open";
    return result;
  }

  fxhost::Plugin plugin_;
  fxhost::HostWindow window_;
  fxhost::HostServices services_;
  std::vector<u8> keys_;
  std::string failure_;
  long allocations_ = 0;  // made by the last request
};

// 160 x 140 pixels of 24 bits: rows of 480 bytes, so the host's frame and the result picture
// each have a row across a 64 KB boundary, and the row tables make private copies.
TEST_P(AllocationSweep, EachAllocationOfARenderFailsInTurn) {
  const fxhost::Clip clip = fxhost::GeneratedClip(160, 140, 3);
  services_.clip = &clip;
  ASSERT_EQ(Render(0), 1) << failure_;
  const std::vector<u8> rendered = services_.result.bits;
  const long allocations = allocations_;
  ASSERT_GT(allocations, 3);

  const std::string plugin = GetParam();
  for (int k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
    const Live before;
    const i16 status = Render(k);
    if (k == 1) {
      // The host's frame: the host gives up before the plug-in is asked.
      EXPECT_FALSE(failure_.empty());
      EXPECT_TRUE(services_.calls.empty());
    } else if (services_.resultCount == 1) {
      EXPECT_EQ(status, 1);
      EXPECT_TRUE(services_.messages.empty());
      const bool blank = std::all_of(services_.result.bits.begin(), services_.result.bits.end(),
                                     [](u8 b) { return b == 0; });
      EXPECT_TRUE(services_.result.bits == rendered || (WritesNothingWithoutTables(plugin) && blank))
          << "a frame handed back that is neither the rendered one nor blank";
    } else {
      EXPECT_EQ(status, RenderAnswersOne(plugin) ? 1 : 0);
      EXPECT_EQ(services_.resultCount, 0);
      ASSERT_EQ(services_.messages.size(), 1u);
      EXPECT_TRUE(services_.messages[0] == kNoMemory || services_.messages[0] == kNoMemoryShort)
          << services_.messages[0];
    }
    ExpectNothingLeft(before, "the render");
  }
}

TEST_P(AllocationSweep, EachAllocationOfADialogSetUpFailsInTurn) {
  const fxhost::Clip clip = fxhost::GeneratedClip(160, 120, 5);
  services_.clip = &clip;
  const std::string plugin = GetParam();
  const i16 cancelled = EditAnswersOne(plugin) ? 1 : 2;
  ASSERT_EQ(Edit(0), cancelled);
  const long allocations = allocations_;
  ASSERT_GT(allocations, 3);

  for (int k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
    const Live before;
    const i16 result = Edit(k);
    // Cancel, or the panes could not start (0); no memory for the parameter snapshot also
    // ends the dialog with 2.
    if (EditAnswersOne(plugin))
      EXPECT_EQ(result, 1);
    else
      EXPECT_TRUE(result == 2 || result == 0) << "the dialog returned " << result;
    EXPECT_LE(services_.messages.size(), 1u);
    for (const std::string& m : services_.messages) EXPECT_EQ(m, kNoMemory);
    ExpectNothingLeft(before, "the dialog");
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, AllocationSweep, testing::ValuesIn(kPlugins),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
