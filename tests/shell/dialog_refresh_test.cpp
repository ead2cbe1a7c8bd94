// The Preview's timed refresh: the first tick, renders only on a changed key and never twice
// for the same key, the take-over after a change of the key button, the keyed skip, and render
// failures at a tick.
#include <cstring>

#include "dialog_host.h"

namespace dialogtest {
namespace {

constexpr u8 kStart = 0x0F;
constexpr u8 kEnd = 0xF0;

class Refresh : public DialogTest {
 protected:
  Call Dialog(const std::string& script, const std::string& form = "plain") {
    Call call;
    call.form = form;
    call.keys = MakeKeys(kStart, kEnd);
    call.script = script;
    return call;
  }

  // Arms a failure before the tick that renders an edit: its message is shown, the Preview
  // keeps its last picture and the dialog goes on.
  void ExpectTickFailureShown(const std::function<void()>& arm, const std::string& message) {
    probes = {
        [&](const DialogFxHookCall&) { arm(); },
        [&](const DialogFxHookCall& at) {
          ASSERT_EQ(host.messages.size(), 1u);
          EXPECT_EQ(host.messages[0], message);
          // Not repainted; the snapshot is taken all the same, so the next tick is quiet.
          EXPECT_EQ(PreviewPixel(at), RenderedColour(100, kStart));
          EXPECT_EQ(at.state.snapshot[0], 42);
          host.renderStatus = nullptr;
        },
        [&](const DialogFxHookCall&) { EXPECT_EQ(host.messages.size(), 1u); },
    };
    EXPECT_EQ(RunDialog(Dialog("wait 800\ntype 210 42\nclick 500\nwait 800\nclick 500\n"
                               "wait 800\nclick 500\nclick 1\n"))
                  .result,
              1);
  }

  // A probe that expects `count` renders so far, the last of them with the value at the frame.
  Probe RendersSoFar(size_t count, u32 frame = 0, u8 value = 0) {
    return [this, count, frame, value](const DialogFxHookCall& at) {
      ASSERT_EQ(host.renders.size(), count);
      if (count == 0) return;
      EXPECT_EQ(host.renders.back().frame, frame);
      EXPECT_EQ(host.renders.back().value, value);
      EXPECT_EQ(PreviewPixel(at), RenderedColour(100 + frame, value));
    };
  }
};

TEST_F(Refresh, FirstTickRendersPositionZero) {
  probes = {
      [&](const DialogFxHookCall& at) {
        EXPECT_TRUE(host.renders.empty());
        EXPECT_EQ(PreviewPixel(at), RGB(0, 0, 0));  // black until the first tick
        EXPECT_EQ(OriginalPixel(at), FrameColour(100));
        EXPECT_EQ(at.state.dialog.firstTick, 1);
      },
      RendersSoFar(0),
      [&](const DialogFxHookCall& at) {
        ASSERT_EQ(host.renders.size(), 1u);
        EXPECT_EQ(host.renders[0].frameCount, 5u);
        EXPECT_EQ(host.renders[0].cursor, w16test::SystemCursor(IDC_WAIT));
        EXPECT_NE(w16test::CurrentCursor(), w16test::SystemCursor(IDC_WAIT));
        EXPECT_EQ(PreviewPixel(at), RenderedColour(100, kStart));
        EXPECT_EQ(at.state.dialog.firstTick, 0);
      },
      // The key has not changed since: no more renders.
      RendersSoFar(1, 0, kStart),
  };
  EXPECT_EQ(RunDialog(Dialog("click 500\nwait 799\nclick 500\nwait 1\nclick 500\n"
                             "wait 1600\nclick 500\nclick 1\n"))
                .result,
            1);
  // Only pane frames were fetched: both panes' first frame, nothing more.
  ASSERT_EQ(host.fetches.size(), 2u);
  for (const FrameRequest& f : host.fetches) {
    EXPECT_EQ(f.frame, 100u);
    EXPECT_TRUE(f.withHeader);
    EXPECT_EQ(f.width, 160);
    EXPECT_EQ(f.height, 118);
    EXPECT_EQ(f.bitCount, 24);
  }
  EXPECT_TRUE(host.otherActions.empty());  // no mask, no hand-back
  EXPECT_EQ(host.HookSaw(WM_TIMER), 0u);
}

TEST_F(Refresh, AnEditRendersAtTheNextTickOnce) {
  probes = {
      RendersSoFar(1, 0, kStart),
      // Typed, but not rendered before the tick.
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(at.state.edited[0], 42);
        EXPECT_EQ(host.renders.size(), 1u);
      },
      RendersSoFar(2, 0, 42),
      RendersSoFar(2, 0, 42),
      // The same value typed again changes nothing.
      RendersSoFar(2, 0, 42),
      RendersSoFar(3, 0, 7),
  };
  RunDialog(Dialog("wait 800\nclick 500\ntype 210 42\nclick 500\nwait 800\nclick 500\n"
                   "wait 2400\nclick 500\ntype 210 42\nwait 800\nclick 500\n"
                   "type 210 7\nwait 800\nclick 500\n"));
  EXPECT_EQ(host.fetches.size(), 2u);  // every render reused the cached frame
}

TEST_F(Refresh, ChangeOfKeyButtonIsTakenOverWithoutARender) {
  probes = {
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(at.state.dialog.startSelected, 0);
        EXPECT_EQ(at.state.dialog.resnapshotPending, 1);
        EXPECT_EQ(at.state.snapshot[0], 0x7F);
        EXPECT_EQ(at.state.edited[0], kEnd);
        EXPECT_EQ(at.state.startShown, 0);
      },
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(host.renders.size(), 1u);
        EXPECT_EQ(at.state.dialog.resnapshotPending, 0);
        EXPECT_EQ(std::memcmp(at.state.snapshot, at.state.edited, kDialogFxBlockSize), 0);
      },
      // The selected button clicked again: no shell state changes, the hook still hears it.
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(at.state.dialog.resnapshotPending, 0);
        EXPECT_EQ(at.state.snapshot[0], kEnd);
        EXPECT_EQ(host.HookSawCommand(IDC_END_KEY), 2u);
      },
  };
  RunDialog(Dialog("wait 800\nclick 9901\nclick 500\nwait 800\nclick 500\nclick 9901\n"
                   "wait 800\nclick 500\n"));
  // The shell noted the change before the hook heard of it and swapped the keys.
  const DialogFxHookCall* first = nullptr;
  for (const DialogFxHookCall& call : host.hookCalls) {
    if (call.msg == WM_COMMAND && call.wParam == IDC_END_KEY && first == nullptr) first = &call;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->state.dialog.startSelected, 0);
  EXPECT_EQ(first->state.dialog.resnapshotPending, 1);
  EXPECT_EQ(first->state.snapshot[0], 0x7F);
  EXPECT_EQ(first->state.edited[0], kStart);
}

TEST_F(Refresh, TakeOverStaysArmedWhenTheSwappedKeyMatchesTheMark) {
  // The End key differs from the Start key only in byte 0, which is 0x7F: after the switch
  // the snapshot (Start with the mark) equals the End key, so the take-over stays armed and
  // absorbs the next real change.
  Call call = Dialog("wait 800\ndrag 231 2\nclick 9901\nwait 800\nclick 500\ntype 210 20\n"
                     "wait 800\nclick 500\nwait 800\nclick 500\n"
                     "type 210 21\nwait 800\nclick 500\n");
  std::memcpy(call.keys.data() + kDialogFxBlockSize, call.keys.data(), kDialogFxBlockSize);
  call.keys[kDialogFxBlockSize] = 0x7F;
  const u8 atTwo = static_cast<u8>(kStart + (0x7F - kStart) * 2 / 4);
  probes = {
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(at.state.dialog.resnapshotPending, 1);
        EXPECT_EQ(host.renders.size(), 2u);
      },
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(at.state.dialog.resnapshotPending, 0);
        EXPECT_EQ(at.state.snapshot[0], 20);
      },
      RendersSoFar(2, 2, atTwo),
      RendersSoFar(3, 2, static_cast<u8>(kStart + (21 - kStart) * 2 / 4)),
  };
  RunDialog(call);
}

TEST_F(Refresh, KeyedEffectsSkipTheFrameTheEditedKeyCannotChange) {
  probes = {
      // The last frame shows the End key alone: a Start edit is not rendered there, at any tick.
      RendersSoFar(2, 4, kEnd),
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(host.renders.size(), 2u);
        EXPECT_NE(std::memcmp(at.state.snapshot, at.state.edited, kDialogFxBlockSize), 0);
      },
      // With End selected the first edit after the take-over renders it.
      RendersSoFar(3, 4, 99),
      // Frame 0 shows the Start key alone: End edits wait there.
      RendersSoFar(4, 0, 42),
      RendersSoFar(4, 0, 42),
      // Elsewhere every edit renders.
      RendersSoFar(5, 2, 42 + (98 - 42) * 2 / 4),
      RendersSoFar(6, 2, 42 + (90 - 42) * 2 / 4),
  };
  RunDialog(Dialog("wait 800\ndrag 231 4\nclick 500\ntype 210 42\nwait 2400\nclick 500\n"
                   "click 9901\nwait 800\ntype 210 99\nwait 800\nclick 500\n"
                   "drag 231 0\nclick 500\ntype 210 98\nwait 1600\nclick 500\n"
                   "drag 231 2\nclick 500\ntype 210 90\nwait 800\nclick 500\n"));
}

TEST_F(Refresh, UnkeyedEffectsRenderEveryFrame) {
  probes = {
      RendersSoFar(2, 4, kEnd),
      RendersSoFar(3, 4, kEnd),  // the Start edit is rendered at the last frame
  };
  RunDialog(Dialog("wait 800\ndrag 231 4\nclick 500\ntype 210 42\nwait 800\nclick 500\n",
                   "defaultkeys"));
}

TEST_F(Refresh, RangeMessageOfARenderIsShownAndTheDialogStaysOpen) {
  ExpectTickFailureShown([&] { host.renderStatus = [] { return StatusCode{330}; }; },
                         "The value must be within the range (0..255).");
}

TEST_F(Refresh, NoMemoryForARenderIsShownAndTheDialogStaysOpen) {
  ExpectTickFailureShown([] { w16test::FailAllocation(1); },
                         "Insufficient memory. Please close other programs to free up system "
                         "resources.");
}

}  // namespace
}  // namespace dialogtest
