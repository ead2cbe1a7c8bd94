// The shell's controls of the effect dialog: frame sliders and time codes, the play loops and
// what stops them, a one-frame clip, and the messages the shell keeps from the hook.
#include "dialog_host.h"
#include "hostlibs/pk3dui.h"

namespace dialogtest {
namespace {

// Scripts a simulated user through the effect dialog and checks what the frame sliders, play
// buttons, palettes and message filtering do to the dialog's state and to the host's records. A
// test fills in `probes`, builds a Call with Dialog() and hands it to RunDialog; the script's
// `click 500` steps let the probes look at the open dialog, one after another. Probes must
// therefore be set before the run, while whole-run records such as fetches, renders and hook calls
// can also be read after it. Clip position n is fetched as frame 100 + n throughout.
constexpr u8 kStart = 0x0F;
constexpr u8 kEnd = 0xF0;

// Linear interpolation between the two keys, truncated to a whole number: frame 3 of 5 gives 15 +
// 225 * 3 / 4 = 183, and the last frame gives exactly kEnd. It divides by frameCount - 1, so it
// needs at least two frames; the one-frame test writes its values out instead.
u8 ValueAt(u32 frame, u32 frameCount) {
  return static_cast<u8>(kStart + (kEnd - kStart) * static_cast<long>(frame) / (frameCount - 1));
}

class Controls : public DialogTest {
 protected:
  // Starts from keys that differ, so a render at the wrong position shows up as a wrong value.
  // With the defaults the clip has positions 0 to 4 and counts time at 25 frames per second.
  Call Dialog(const std::string& script, u32 frameCount = 5, u16 tvStandard = 0) {
    Call call;
    call.keys = MakeKeys(kStart, kEnd);
    call.frameCount = frameCount;
    call.tvStandard = tvStandard;
    call.script = script;
    return call;
  }

  // Skips the first two fetches by default, because opening the dialog already makes two; what
  // remains was caused by the script.
  std::vector<u32> FetchedFrames(size_t from = 2) const {
    std::vector<u32> frames;
    for (size_t k = from; k < host.fetches.size(); ++k) frames.push_back(host.fetches[k].frame);
    return frames;
  }

  // Asks the slider control itself, so a test can tell the thumb's position from the position held
  // in the dialog's state.
  static LRESULT MoverPosition(const DialogFxHookCall& at, int id) {
    return SendDlgItemMessage(at.hDlg, id, PKM_MOVER_GETPOS, 0, 0);
  }
};

TEST_F(Controls, OriginalSliderShowsEveryPositionOfADrag) {
  // At 30 frames per second frame 40 is 00:00:01:10; at 25, 00:00:01:15.
  for (u16 standard : {1, 0}) {
    SCOPED_TRACE(standard);
    // Both rounds share one host, so the fetches of the first would otherwise be counted in the
    // second.
    ClearRecords();
    probes = {[&](const DialogFxHookCall& at) {
      EXPECT_EQ(at.state.dialog.originalPos, 40u);
      // Only the divisor changes: 40 is 30 + 10 at standard 1 and 25 + 15 at standard 0.
      EXPECT_EQ(Text(at, IDC_ORIGINAL_TIMECODE), standard == 1 ? "00:00:01:10" : "00:00:01:15");
      EXPECT_EQ(Text(at, IDC_PREVIEW_TIMECODE), "00:00:00:00");
      EXPECT_EQ(OriginalPixel(at), FrameColour(140));
    }};
    RunDialog(Dialog("drag 230 1 2 40\nclick 500\n", 100, standard));
    // One fetch per notification, the final one included; no render.
    EXPECT_EQ(FetchedFrames(), (std::vector<u32>{101, 102, 140}));
    EXPECT_TRUE(host.renders.empty());
    EXPECT_EQ(host.HookSawCommand(IDC_ORIGINAL_SLIDER), 0u);
  }
}

TEST_F(Controls, PreviewSliderRendersOnlyTheFinalPosition) {
  probes = {
      [&](const DialogFxHookCall& at) {
        // Positions 1 and 2 moved the time code only; 3, the final one, was fetched and
        // rendered under the wait cursor.
        EXPECT_EQ(Text(at, IDC_PREVIEW_TIMECODE), "00:00:00:03");
        EXPECT_EQ(at.state.dialog.previewPos, 3u);
        EXPECT_EQ(FetchedFrames(), std::vector<u32>{103});
        // The first render came from the timer during `wait 800`, before the drag; the drag added
        // just one, for position 3.
        ASSERT_EQ(host.renders.size(), 2u);
        EXPECT_EQ(host.renders[1].frame, 3u);
        EXPECT_EQ(host.renders[1].value, ValueAt(3, 5));
        EXPECT_EQ(host.renders[1].cursor, w16test::SystemCursor(IDC_WAIT));
        EXPECT_EQ(PreviewPixel(at), RenderedColour(103, ValueAt(3, 5)));
        // A cleared flag means the fetched frame is current, which is why the next probe finds a
        // new render without a new fetch.
        EXPECT_EQ(Value(at.state.preview.refetch), 0);
        EXPECT_EQ(Text(at, IDC_ORIGINAL_TIMECODE), "00:00:00:00");
      },
      // A tick after an edit renders the cached frame of position 3 again.
      [&](const DialogFxHookCall& at) {
        EXPECT_EQ(FetchedFrames(), std::vector<u32>{103});
        ASSERT_EQ(host.renders.size(), 3u);
        // Typing 32 replaced the Start value, so ValueAt no longer applies: 32 + 208 * 3 / 4 =
        // 188.
        const u8 value = static_cast<u8>(32 + (kEnd - 32) * 3 / 4);
        EXPECT_EQ(host.renders[2].value, value);
        EXPECT_EQ(PreviewPixel(at), RenderedColour(103, value));
      },
  };
  RunDialog(Dialog("wait 800\ndrag 231 1 2 3\nclick 500\ntype 210 32\nwait 800\nclick 500\n"));
  EXPECT_EQ(host.HookSawCommand(IDC_PREVIEW_SLIDER), 0u);
}

TEST_F(Controls, PlayOriginalShowsTheRestOfTheClipOrStartsOver) {
  const auto playedTo = [&](u32 last) {
    // `last` is captured by value because the probe runs long after playedTo has returned.
    return [last](const DialogFxHookCall& at) {
      EXPECT_EQ(at.state.dialog.originalPos, last);
      // The fixed zero before the number makes this right for single-digit positions only.
      EXPECT_EQ(Text(at, IDC_ORIGINAL_TIMECODE), "00:00:00:0" + std::to_string(last));
      EXPECT_EQ(MoverPosition(at, IDC_ORIGINAL_SLIDER), static_cast<LRESULT>(last));
      EXPECT_EQ(IsDlgButtonChecked(at.hDlg, IDC_ORIGINAL_PLAY), 0u);
      EXPECT_NE(w16test::CurrentCursor(), w16test::SystemCursor(IDC_WAIT));
      EXPECT_EQ(OriginalPixel(at), FrameColour(100 + last));
    };
  };
  // Both plays end on frame 4, so the probes alone can't tell a restart from a play that did
  // nothing; the fetch list after the run does.
  probes = {playedTo(4), playedTo(4)};
  // From frame 2: 3 and 4. From the last frame: over again from 0.
  RunDialog(Dialog("drag 230 2\nclick 291\nclick 500\nclick 291\nclick 500\n"));
  EXPECT_EQ(FetchedFrames(), (std::vector<u32>{102, 103, 104, 100, 101, 102, 103, 104}));
  EXPECT_TRUE(host.renders.empty());
  EXPECT_EQ(host.HookSawCommand(IDC_ORIGINAL_PLAY), 0u);
}

TEST_F(Controls, PlayStopsOnAPressOrACharacterAtTheDialog) {
  struct Case {
    const char* action;
    bool stops;
  };
  const Case cases[] = {
      {"mousedown dialog 3 3\nmouseup dialog 3 3", true},
      {"key SPACE dialog", true},
      {"char x dialog", true},
      // Key releases are removed and dropped; a click on a control is not the dialog's.
      {"keyup SPACE dialog", false},
      {"click 210", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // Each case counts fetches from zero, so the records of the case before must go.
    ClearRecords();
    u32 stoppedAt = 0;
    probes = {[&](const DialogFxHookCall& at) { stoppedAt = at.state.dialog.originalPos; }};
    // `polls 10` lets the loop run a few steps before the action arrives. The 50-frame clip is
    // long enough that an early stop near frame 5 can't be confused with playing through to 49.
    RunDialog(Dialog(std::string("click 291\npolls 10\n") + c.action + "\nclick 500\n", 50));
    if (c.stops) {
      // Each step polls twice: the press comes after five or six steps and stops the loop.
      EXPECT_GE(stoppedAt, 4u);
      EXPECT_LE(stoppedAt, 7u);
    } else {
      EXPECT_EQ(stoppedAt, 49u);
    }
    // Two fetches from opening plus one per step played, starting at frame 1: a stop at frame 5
    // means 7 fetches, and a full play means 51.
    EXPECT_EQ(host.fetches.size(), 2 + stoppedAt);
  }
}

TEST_F(Controls, PlayPreviewRendersAFreshFramePerStep) {
  probes = {[&](const DialogFxHookCall& at) {
    EXPECT_EQ(at.state.dialog.previewPos, 4u);
    EXPECT_EQ(Text(at, IDC_PREVIEW_TIMECODE), "00:00:00:04");
    EXPECT_EQ(MoverPosition(at, IDC_PREVIEW_SLIDER), 4);
    EXPECT_EQ(IsDlgButtonChecked(at.hDlg, IDC_PREVIEW_PLAY), 0u);
    EXPECT_EQ(Value(at.state.preview.refetch), 0);
    // The last frame carries the End key's value unchanged, as ValueAt(4, 5) is 15 + 225 = 240.
    EXPECT_EQ(PreviewPixel(at), RenderedColour(104, kEnd));
  }};
  RunDialog(Dialog("wait 800\nclick 292\nclick 500\n"));
  EXPECT_EQ(FetchedFrames(), (std::vector<u32>{101, 102, 103, 104}));
  // One timer render of position 0 during the wait, then four from the loop. The checks below
  // start at index 1 to pass over the first.
  ASSERT_EQ(host.renders.size(), 5u);
  for (u32 k = 1; k < 5; ++k) {
    EXPECT_EQ(host.renders[k].frame, k);
    EXPECT_EQ(host.renders[k].value, ValueAt(k, 5));
  }
  EXPECT_EQ(host.HookSawCommand(IDC_PREVIEW_PLAY), 0u);
}

TEST_F(Controls, RenderFailureEndsThePreviewLoopAfterItsCleanUp) {
  int loopRenders = 0;
  bool released = false;
  bool cursorRestored = false;
  // Lets the first render succeed and fails the second. The script has no wait before the play
  // button, so no timer render comes first and the failure falls on frame 2.
  host.renderStatus = [&] { return static_cast<StatusCode>(++loopRenders == 2 ? 330 : 1); };
  // Runs at the moment the message is reported, so it captures whether the button was released and
  // the cursor restored by then; checking after the run would not prove that order.
  host.onMessage = [&](const std::string&) {
    released = IsDlgButtonChecked(w16test::ActiveDialog(), IDC_PREVIEW_PLAY) == 0;
    cursorRestored = w16test::CurrentCursor() != w16test::SystemCursor(IDC_WAIT);
  };
  probes = {[&](const DialogFxHookCall& at) {
    EXPECT_EQ(Value(at.state.preview.refetch), 0);
    // The position had already advanced to 2 when the render failed, while the slider, time code
    // and picture still show step 1.
    EXPECT_EQ(at.state.dialog.previewPos, 2u);
    // The failed step shows neither its time code nor its picture.
    EXPECT_EQ(Text(at, IDC_PREVIEW_TIMECODE), "00:00:00:01");
    EXPECT_EQ(MoverPosition(at, IDC_PREVIEW_SLIDER), 1);
    EXPECT_EQ(PreviewPixel(at), RenderedColour(101, ValueAt(1, 5)));
  }};
  RunDialog(Dialog("click 292\nclick 500\n"));
  EXPECT_EQ(FetchedFrames(), (std::vector<u32>{101, 102}));
  EXPECT_EQ(host.messages,
            std::vector<std::string>{"The value must be within the range (0..255)."});
  EXPECT_TRUE(released);
  EXPECT_TRUE(cursorRestored);
}

TEST_F(Controls, OneFrameClipDisablesSlidersTimeCodesAndPlayButtons) {
  probes = {
      [&](const DialogFxHookCall& at) {
        for (int id : {IDC_ORIGINAL_TIMECODE, IDC_PREVIEW_TIMECODE, IDC_ORIGINAL_SLIDER,
                       IDC_PREVIEW_SLIDER, IDC_ORIGINAL_PLAY, IDC_PREVIEW_PLAY}) {
          EXPECT_FALSE(IsWindowEnabled(GetDlgItem(at.hDlg, id))) << id;
        }
        EXPECT_EQ(Text(at, IDC_ORIGINAL_TIMECODE), "00:00:00:00");
        EXPECT_EQ(Text(at, IDC_PREVIEW_TIMECODE), "00:00:00:00");
        // The range is the last position, not the frame count, so one frame gives 0.
        EXPECT_EQ(SendDlgItemMessage(at.hDlg, IDC_PREVIEW_SLIDER, PKM_MOVER_GETRANGE, 0, 0), 0);
      },
      // The timer renders position 0 of 1 with the Start key.
      [&](const DialogFxHookCall& at) {
        ASSERT_EQ(host.renders.size(), 1u);
        EXPECT_EQ(host.renders[0].frameCount, 1u);
        EXPECT_EQ(PreviewPixel(at), RenderedColour(100, kStart));
      },
      // Frame 0 is the last frame with Start selected, yet the keyed skip does not apply.
      [&](const DialogFxHookCall& at) {
        ASSERT_EQ(host.renders.size(), 2u);
        EXPECT_EQ(host.renders[1].value, 77);
        EXPECT_EQ(PreviewPixel(at), RenderedColour(100, 77));
      },
  };
  // The first click comes before any wait, so the disabled controls are checked before the timer
  // has rendered. Each later `wait 800` leads to one render.
  RunDialog(Dialog("click 500\nwait 800\nclick 500\ntype 210 77\nwait 800\nclick 500\n", 1));
}

TEST_F(Controls, MoversGetTheClipsRange) {
  probes = {[&](const DialogFxHookCall& at) {
    EXPECT_EQ(SendDlgItemMessage(at.hDlg, IDC_ORIGINAL_SLIDER, PKM_MOVER_GETRANGE, 0, 0), 4);
    EXPECT_EQ(SendDlgItemMessage(at.hDlg, IDC_PREVIEW_SLIDER, PKM_MOVER_GETRANGE, 0, 0), 4);
    // The placeholders are gone; the pane windows lie where they were.
    EXPECT_EQ(GetDlgItem(at.hDlg, IDC_ORIGINAL_PLACEHOLDER), 0);
    EXPECT_EQ(GetDlgItem(at.hDlg, IDC_PREVIEW_PLACEHOLDER), 0);
    // The two panes share a window class and are told apart by index: preview is 0, original is 1.
    EXPECT_EQ(w16test::FindChild(at.hDlg, "ZRPREW", 0), at.state.hwndPreview);
    EXPECT_EQ(w16test::FindChild(at.hDlg, "ZRPREW", 1), at.state.hwndOriginal);
    EXPECT_EQ(GetParent(at.state.hwndPreview), at.hDlg);
  }};
  RunDialog(Dialog("click 500\n"));
}

TEST_F(Controls, ShellKeepsItsOwnMessagesFromTheHook) {
  HDC probeDc = 0;
  // The starting values differ from the expected results, so a probe that never ran can't pass for
  // one that got 0 back.
  LRESULT staticBrush = 0, activate = -5, paletteFromPane = -5;
  probes = {[&](const DialogFxHookCall& at) {
    probeDc = GetDC(at.hDlg);
    const HWND edit = GetDlgItem(at.hDlg, IDC_DIALOGFX_VALUE);
    // The high word of lParam holds the control type and the low word the control. Sending the
    // same edit handle under two types shows that the type decides: the shell answers
    // CTLCOLOR_STATIC with its grey brush, and CTLCOLOR_EDIT goes on to the hook.
    staticBrush = SendMessage(at.hDlg, WM_CTLCOLOR, probeDc, MAKELONG(edit, CTLCOLOR_STATIC));
    EXPECT_EQ(GetBkColor(probeDc), RGB(0xC0, 0xC0, 0xC0));
    SendMessage(at.hDlg, WM_CTLCOLOR, probeDc, MAKELONG(edit, CTLCOLOR_EDIT));
    ReleaseDC(at.hDlg, probeDc);
    activate = SendMessage(at.hDlg, WM_ACTIVATE, WA_ACTIVE, 0);
    paletteFromPane = SendMessage(at.hDlg, WM_PALETTECHANGED, at.state.hwndPreview, 0);
    // On a 24-bit display DrawDib realizes no palette.
    EXPECT_EQ(SendMessage(at.hDlg, WM_QUERYNEWPALETTE, 0, 0), 0);
    EXPECT_EQ(SendMessage(at.hDlg, WM_PALETTECHANGED, 0x1234, 0), 0);
  }};
  // The wait makes the timer tick, which gives the check for WM_TIMER below something to catch.
  RunDialog(Dialog("wait 800\nclick 500\n"));
  EXPECT_EQ(staticBrush, static_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH)));
  EXPECT_EQ(activate, 0);
  EXPECT_EQ(paletteFromPane, 0);
  for (const DialogFxHookCall& c : host.hookCalls) {
    EXPECT_NE(c.msg, WM_ACTIVATE);
    EXPECT_NE(c.msg, WM_TIMER);
    EXPECT_NE(c.msg, WM_QUERYNEWPALETTE);
    EXPECT_NE(c.msg, WM_PALETTECHANGED);
    if (c.msg == WM_CTLCOLOR) {
      EXPECT_NE(HIWORD(c.lParam), CTLCOLOR_STATIC);
      EXPECT_NE(HIWORD(c.lParam), CTLCOLOR_BTN);
      EXPECT_NE(HIWORD(c.lParam), CTLCOLOR_DLG);
    }
  }
  // Shows that colour messages do reach the hook, since the loop above would also pass if none
  // were forwarded.
  bool editColourForwarded = false;
  for (const DialogFxHookCall& c : host.hookCalls)
    editColourForwarded |= c.msg == WM_CTLCOLOR && HIWORD(c.lParam) == CTLCOLOR_EDIT;
  EXPECT_TRUE(editColourForwarded);
  // Paint and everything else reaches the hook.
  EXPECT_GT(host.HookSaw(WM_PAINT), 0u);
}

TEST_F(Controls, PalettesAreRealizedOnAPaletteDisplay) {
  // Must come before the dialog opens, as the probe expects both panes to have recorded this
  // depth.
  w16test::SetDisplayDepth(8);
  probes = {[&](const DialogFxHookCall& at) {
    EXPECT_EQ(Value(at.state.preview.screenDepth), 8);
    EXPECT_EQ(Value(at.state.original.screenDepth), 8);
    SetActiveWindow(at.hDlg);
    EXPECT_EQ(SendMessage(at.hDlg, WM_QUERYNEWPALETTE, 0, 0), 256);
    // 0x1234 stands for a window other than the panes, so the palette is realized again, with 256
    // entries at 8 bits. A change caused by a pane itself gives 0; answering it by realizing again
    // could set off an endless round of palette messages.
    EXPECT_EQ(SendMessage(at.hDlg, WM_PALETTECHANGED, 0x1234, 0), 256);
    EXPECT_EQ(SendMessage(at.hDlg, WM_PALETTECHANGED, at.state.hwndOriginal, 0), 0);
  }};
  RunDialog(Dialog("wait 800\nclick 500\n"));
}

}  // namespace
}  // namespace dialogtest
