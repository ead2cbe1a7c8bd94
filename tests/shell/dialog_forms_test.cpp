// The edit paths of the five forms of the action entry, through whole dialogs: what goes back
// into the host's keys on OK and Cancel, and what each form returns.
#include <cstring>

#include "dialog_host.h"

namespace dialogtest {
namespace {

constexpr u8 kStart = 0x0F;
constexpr u8 kEnd = 0xF0;

// The host's keys with byte 0 of the Start and the End key replaced.
Keys WithValues(u8 start, u8 end) {
  Keys keys = MakeKeys(kStart, kEnd);
  keys[0] = start;
  keys[kDialogFxBlockSize] = end;
  return keys;
}

// The defaults in both keys, with byte 0 of the Start key replaced.
Keys Defaults(u8 start) {
  Keys keys{};
  std::memcpy(keys.data(), kDialogFxDefaults, kDialogFxBlockSize);
  std::memcpy(keys.data() + kDialogFxBlockSize, kDialogFxDefaults, kDialogFxBlockSize);
  keys[0] = start;
  return keys;
}

// Invert's form writes the blocks back as they stand: after a switch to End the End key lands
// in the Start block.
Keys Exchanged(u8 endValue) {
  const Keys host = MakeKeys(kStart, kEnd);
  Keys keys{};
  std::memcpy(keys.data(), host.data() + kDialogFxBlockSize, kDialogFxBlockSize);
  std::memcpy(keys.data() + kDialogFxBlockSize, host.data(), kDialogFxBlockSize);
  keys[0] = endValue;
  return keys;
}

constexpr const char* kEditBothAndConfirm =
    "type 210 33\nclick 9901\ntype 210 77\nclick 1\n";
constexpr const char* kEditBothAndCancel =
    "type 210 33\nclick 9901\ntype 210 77\nclick 2\n";

struct FormCase {
  const char* name;
  const char* form;
  u16 action;
  const char* script;
  i16 result;
  Keys keys;
  bool dialogRuns = true;
};

class Forms : public DialogTest {};

TEST_F(Forms, EditPathsOfEveryForm) {
  const Keys untouched = MakeKeys(kStart, kEnd);
  const FormCase cases[] = {
      {"plain: OK with Start selected", "plain", 0, "type 210 33\nclick 1\n", 1,
       WithValues(33, kEnd)},
      // The keys go back Start then End, whichever button was selected last.
      {"plain: OK with End selected", "plain", 0, kEditBothAndConfirm, 1, WithValues(33, 77)},
      {"plain: Cancel", "plain", 0, kEditBothAndCancel, 2, untouched},
      {"plain: the script runs out", "plain", 0, "type 210 33\n", 2, untouched},
      {"plain: no action 2", "plain", 2, "", 1, untouched, false},
      {"plain: unknown action", "plain", 9, "", 1, untouched, false},
      {"default keys: edit", "defaultkeys", 0, kEditBothAndConfirm, 1, WithValues(33, 77)},
      {"default keys: new, OK", "defaultkeys", 2, "type 210 44\nclick 1\n", 1, Defaults(44)},
      {"default keys: new, Cancel", "defaultkeys", 2, "type 210 44\nclick 2\n", 2, untouched},
      // Light's form returns 1 whatever the dialog did; action 2 edits the host's keys.
      {"light: OK", "light", 0, kEditBothAndConfirm, 1, WithValues(33, 77)},
      {"light: Cancel", "light", 0, kEditBothAndCancel, 1, untouched},
      {"light: new, OK", "light", 2, kEditBothAndConfirm, 1, WithValues(33, 77)},
      {"light: new, Cancel", "light", 2, kEditBothAndCancel, 1, untouched},
      // Mirrorscope's returns 1 for everything.
      {"mirrorscope: OK", "mirrorscope", 0, kEditBothAndConfirm, 1, WithValues(33, 77)},
      {"mirrorscope: Cancel", "mirrorscope", 0, kEditBothAndCancel, 1, untouched},
      {"mirrorscope: action 2", "mirrorscope", 2, "", 1, untouched, false},
      // Invert's swaps nothing back.
      {"invert: OK with End selected", "invert", 0, "click 9901\ntype 210 77\nclick 1\n", 1,
       Exchanged(77)},
      {"invert: OK with Start selected", "invert", 0, "type 210 33\nclick 1\n", 1,
       WithValues(33, kEnd)},
      {"invert: Cancel", "invert", 0, kEditBothAndCancel, 2, untouched},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    Call call;
    call.form = c.form;
    call.action = c.action;
    call.keys = untouched;
    call.script = c.script;
    const Outcome out = RunDialog(call);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.keys, c.keys);
    EXPECT_EQ(host.HookSaw(WM_INITDIALOG), c.dialogRuns ? 1u : 0u);
  }
}

TEST_F(Forms, NewKeysStartFromTheDefaultsExceptInLight) {
  for (const char* form : {"defaultkeys", "light"}) {
    SCOPED_TRACE(form);
    ClearRecords();
    const bool light = std::strcmp(form, "light") == 0;
    probes = {[&](const DialogFxHookCall& at) {
      const Keys host = MakeKeys(kStart, kEnd);
      const u8* start = light ? host.data() : kDialogFxDefaults;
      const u8* end = light ? host.data() + kDialogFxBlockSize : kDialogFxDefaults;
      EXPECT_EQ(std::memcmp(at.state.edited, start, kDialogFxBlockSize), 0);
      EXPECT_EQ(std::memcmp(at.state.other, end, kDialogFxBlockSize), 0);
    }};
    Call call;
    call.form = form;
    call.action = PluginActionNew;
    call.keys = MakeKeys(kStart, kEnd);
    call.script = "click 500\n";
    RunDialog(call);
  }
}

TEST_F(Forms, FailuresAreDroppedOnlyByMirrorscope) {
  // A render whose frame the host refuses, and a dialog without memory for its snapshot.
  host.fetchResult = [](const FrameRequest& r, size_t) -> i16 { return r.withHeader ? 1 : 0; };
  for (const char* form : {"plain", "mirrorscope"}) {
    SCOPED_TRACE(form);
    ClearRecords();
    const bool mirror = std::strcmp(form, "mirrorscope") == 0;
    Call render;
    render.form = form;
    render.action = PluginActionRender;
    render.frameBase = 2;
    EXPECT_EQ(RunCall(render).result, mirror ? 1 : 0);

    ClearRecords();
    long snapshotAllocation = 0;
    Call edit;
    edit.form = form;
    edit.keys = MakeKeys(kStart, kEnd);
    edit.script = "click 1\n";
    w16test::ResetAllocationCount();
    const auto previous = host.fetchResult;
    host.fetchResult = [&](const FrameRequest& r, size_t index) -> i16 {
      if (index == 0) snapshotAllocation = w16test::AllocationCount();
      return previous(r, index);
    };
    ASSERT_EQ(RunCall(edit).result, 1);
    host.fetchResult = previous;
    w16test::FailAllocation(snapshotAllocation);
    const Outcome failed = RunCall(edit);
    w16test::FailAllocation(0);
    EXPECT_EQ(failed.result, mirror ? 1 : 2);
    EXPECT_EQ(failed.keys, edit.keys);
    EXPECT_EQ(host.messages.size(), 1u);
  }
}

}  // namespace
}  // namespace dialogtest
