// The Preview's timed refresh: the first tick, renders only on a changed key and never twice
// for the same key, the take-over after a change of the key button, and the keyed skip.
#include "dialog_host.h"

namespace dialogtest {
namespace {

class Refresh : public DialogTest {};

TEST_F(Refresh, FirstTickRendersPositionZero) {
  Call call;
  call.keys = MakeKeys(0x0F, 0xF0);
  call.script = "click 500\nwait 799\nclick 500\nwait 1\nclick 500\nwait 800\nclick 500\nclick 1\n";
  probes = {
      [&](const DialogFxHookCall& at) {
        EXPECT_TRUE(host.renders.empty());
        EXPECT_EQ(PreviewPixel(at), RGB(0, 0, 0));
        EXPECT_EQ(OriginalPixel(at), FrameColour(100));
      },
      [&](const DialogFxHookCall&) { EXPECT_TRUE(host.renders.empty()); },
      [&](const DialogFxHookCall& at) {
        ASSERT_EQ(host.renders.size(), 1u);
        EXPECT_EQ(host.renders[0].frame, 0u);
        EXPECT_EQ(host.renders[0].frameCount, 5u);
        EXPECT_EQ(host.renders[0].value, 0x0F);
        EXPECT_EQ(PreviewPixel(at), RenderedColour(100, 0x0F));
      },
      [&](const DialogFxHookCall&) { EXPECT_EQ(host.renders.size(), 1u); },
  };
  const Outcome out = RunDialog(call);
  EXPECT_EQ(out.result, 1);
}

}  // namespace
}  // namespace dialogtest
