// Every allocation of one dialog set-up made to fail in turn, for every plug-in of the pack: the
// dialog ends Cancel or could not start, shows nothing but "Insufficient memory", and leaves the
// host's keys alone. Nothing is left allocated.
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

const char* const kPlugins[] = {
    "invert", "cutoff", "bright", "balance", "mono",   "swirl",   "punch",   "pinch",
    "mirror", "ripple", "zoom",   "stagger", "blur",   "sharp",   "average", "maximum",
    "median", "purg",   "impasto", "star",   "light",  "diffraction", "vignette"};

// Mirrorscope's and Light's action entries answer 1 whatever happened.
bool AnswersOne(const std::string& plugin) { return plugin == "mirror" || plugin == "light"; }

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
    std::string error;
    ASSERT_TRUE(fxhost::LoadPlugin(GetParam(), plugin_, error)) << error;
    ASSERT_TRUE(fxhost::OpenHostWindow(window_, error)) << error;
    ASSERT_TRUE(fxhost::DefaultKeys(plugin_, keys_, error)) << error;
    services_.echoMessages = false;
  }
  void TearDown() override {
    w16test::FailAllocation(0);
    fxhost::CloseHostWindow(window_);
    fxhost::UnloadPlugin(plugin_);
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
  long allocations_ = 0;  // made by the last request
};

TEST_P(AllocationSweep, EachAllocationOfADialogSetUpFailsInTurn) {
  const fxhost::Clip clip = fxhost::GeneratedClip(160, 120, 5);
  services_.clip = &clip;
  const std::string plugin = GetParam();
  const i16 cancelled = AnswersOne(plugin) ? 1 : 2;
  ASSERT_EQ(Edit(0), cancelled);
  const long allocations = allocations_;
  ASSERT_GT(allocations, 3);

  for (int k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
    const Live before;
    const i16 result = Edit(k);
    // Cancel, or the panes could not start (0); no memory for the parameter snapshot also
    // ends the dialog with 2.
    if (AnswersOne(plugin))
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
