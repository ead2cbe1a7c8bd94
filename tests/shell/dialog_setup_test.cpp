// The set-up of the effect dialog and each of its failures: no memory for the parameter
// snapshot, a pane frame the host does not give, no memory for the Preview's picture.
#include "dialog_host.h"

namespace dialogtest {
namespace {

const char* const kNoMemory =
    "Insufficient memory. Please close other programs to free up system resources.";

class Setup : public DialogTest {
 protected:
  Call Dialog(const std::string& script = "click 1\n") {
    Call call;
    call.keys = MakeKeys(0x0F, 0xF0);
    call.script = script;
    return call;
  }
};

TEST_F(Setup, HookStartsAfterTheShellsSetUp) {
  const Outcome out = RunDialog(Dialog());
  EXPECT_EQ(out.result, 1);
  ASSERT_FALSE(host.hookCalls.empty());
  const DialogFxHookCall& init = host.hookCalls.front();
  EXPECT_EQ(init.msg, WM_INITDIALOG);
  EXPECT_EQ(init.state.dialog.dialogOpen, 1);
  EXPECT_EQ(init.state.dialog.firstTick, 1);
  EXPECT_EQ(init.state.dialog.startSelected, 1);
  EXPECT_NE(init.state.dialog.previewTimer, 0);
  EXPECT_NE(init.state.hwndOriginal, 0);
  EXPECT_NE(init.state.hwndPreview, 0);
  EXPECT_NE(Value(init.state.original.header), nullptr);
  EXPECT_NE(Value(init.state.preview.srcHeader), nullptr);
  EXPECT_EQ(init.state.snapshot[0], 0x0F);
  // WM_DESTROY reaches the hook after the shell let go of its state; the hook freed the
  // panes before it ended the dialog.
  const DialogFxHookCall* found = nullptr;
  for (const DialogFxHookCall& c : host.hookCalls)
    if (c.msg == WM_DESTROY) found = &c;
  ASSERT_NE(found, nullptr);
  const DialogFxHookCall& destroy = *found;
  EXPECT_EQ(destroy.state.dialog.dialogOpen, 0);
  EXPECT_EQ(destroy.state.dialog.previewTimer, 0);
  EXPECT_EQ(destroy.state.dialog.paramSnapshot, nullptr);
  EXPECT_EQ(Value(destroy.state.original.header), nullptr);
  EXPECT_EQ(Value(destroy.state.preview.header), nullptr);
  EXPECT_EQ(Value(destroy.state.preview.srcHeader), nullptr);
}

TEST_F(Setup, EveryFailureEndsTheDialogWithItsMessageAndResult) {
  // Where the snapshot's allocation falls: the last one before the first pane frame.
  long snapshotAllocation = 0;
  w16test::ResetAllocationCount();
  host.fetchResult = [&](const FrameRequest&, size_t index) -> i16 {
    if (index == 0) snapshotAllocation = w16test::AllocationCount();
    return 1;
  };
  ASSERT_EQ(RunDialog(Dialog()).result, 1);
  ASSERT_GT(snapshotAllocation, 0);

  struct Case {
    const char* name;
    std::function<void()> arm;
    i16 result;
    size_t fetches;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"no memory for the snapshot", [&] { w16test::FailAllocation(snapshotAllocation); }, 2, 0,
       {kNoMemory}},
      {"the Original's frame refused",
       [&] { host.fetchResult = [](const FrameRequest&, size_t) -> i16 { return 0; }; }, 0, 1, {}},
      {"the Preview's frame refused",
       [&] {
         host.fetchResult = [](const FrameRequest&, size_t index) -> i16 {
           return index == 1 ? -1 : 1;
         };
       },
       0, 2, {}},
      {"no memory for the Preview's picture",
       [&] {
         host.afterFrameServed = [](size_t index) {
           if (index == 1) w16test::FailAllocation(1);
         };
       },
       0, 2, {kNoMemory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    host.fetchResult = nullptr;
    host.afterFrameServed = nullptr;
    w16test::ResetAllocationCount();
    c.arm();
    Call call = Dialog("click 1\n");
    const Outcome out = RunCall(call);
    w16test::FailAllocation(0);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.keys, call.keys);
    EXPECT_EQ(host.fetches.size(), c.fetches);
    EXPECT_EQ(host.messages, c.messages);
    EXPECT_TRUE(host.renders.empty());
    // The hook never sees WM_INITDIALOG of a failed set-up, but hears of its end.
    EXPECT_EQ(host.HookSaw(WM_INITDIALOG), 0u);
    EXPECT_EQ(host.HookSaw(WM_DESTROY), 1u);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);
  }
}

}  // namespace
}  // namespace dialogtest
