// The host callback and the render and edit requests, against a stand-in plug-in whose action
// entry is a function of this test.
#include <gtest/gtest.h>

#include <cstring>

#include "host/session.h"
#include "win16/testing.h"

namespace {

using fxhost::HostServices;
using fxhost::Picture;

// ---- a stand-in plug-in ----

struct ActionCall {
  // The fields stand in the order of the action's arguments, because FakeAction fills the struct
  // by position. Moving one here would record values under the wrong name.
  u16 arg1, arg2;
  HWND owner;
  u16 action, arg5, tv;
  u32 extraA, frameCount, frameBase, extraB;
  void* keys;
  HostActionRecord* record;
};

struct FakePlugin {
  std::vector<ActionCall> calls;
  i16 result = 1;
  bool putFrame = true;
  bool overrunKeys = false;
  const char* message = nullptr;  // shown before the render returns
  void* maskPair[2] = {};
  std::vector<u8> maskSeen;
  u32 maskFrameCount = 0;
} fake;

// Renders as the shell does: fetch the held frame, ask for the mask, hand back an inverted copy.
i16 WINAPI FakeAction(u16 arg1, u16 arg2, HWND owner, u16 action, u16 arg5, u16 tv, u32 extraA,
                      u32 frameCount, u32 frameBase, u32 extraB, void* keys, HostActionRecord* record) {
  fake.calls.push_back({arg1, arg2, owner, action, arg5, tv, extraA, frameCount, frameBase, extraB, keys, record});
  if (fake.overrunKeys) static_cast<u8*>(keys)[4] = 0;
  if (action != PluginActionRender) return fake.result;
  FrameRef source{};
  if (record->callback(HostGetFrame, 0, &source, nullptr) <= 0) return 0;
  const BITMAPINFOHEADER& h = *source.header;
  fake.maskFrameCount = frameCount;
  record->callback(HostGetMask, frameBase, fake.maskPair, &fake.maskFrameCount);
  fake.maskSeen.clear();
  if (fake.maskPair[1])
    fake.maskSeen.assign(static_cast<u8*>(fake.maskPair[1]),
                         static_cast<u8*>(fake.maskPair[1]) + h.biWidth * h.biHeight);
  if (fake.putFrame) {
    const DWORD bytes = 40 + h.biSizeImage;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    u8* result = static_cast<u8*>(GlobalLock(block));
    std::memcpy(result, &h, 40);
    for (DWORD i = 0; i < h.biSizeImage; ++i) result[40 + i] = 255 - static_cast<u8*>(source.bits)[i];
    FrameRef out{reinterpret_cast<BITMAPINFOHEADER*>(result), result + 40};
    record->callback(HostPutFrame, 0, &out, nullptr);
    // The plug-in frees its result right after the call, scribbling over it first.
    std::memset(result, 0xCC, bytes);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  if (fake.message) record->callback(HostShowMessage, 0, const_cast<char*>(fake.message), nullptr);
  return fake.result;
}

fxhost::Plugin MakeFake() {
  // The global state is reset here, so a test must call this before it changes a setting of fake.
  // The parameter size of 4 matches the four-byte keys that the tests pass.
  fake = FakePlugin{};
  fxhost::Plugin plugin;
  plugin.name = "fake";
  plugin.action = FakeAction;
  plugin.info.paramDataSize = 4;
  return plugin;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_ = fxhost::GeneratedClip(8, 6, 3);
    services_.clip = &clip_;
    services_.echoMessages = false;
    // The two handles are arbitrary but recognisable, so a test can tell that exactly these values
    // reached the plug-in.
    window_.owner = 0x1234;
    window_.drawDib = 0x0042;
    blocks_ = w16test::LiveGlobalBlocks();
  }
  // A frame the host still holds counts as a leak as well, because services_ is alive at this
  // point. Each test has to end with the held block released.
  void TearDown() override { EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks_) << "blocks leaked"; }

  fxhost::Clip clip_;
  HostServices services_;
  fxhost::HostWindow window_;
  long blocks_ = 0;
};

TEST_F(Session, RenderPassesTheTwelveArgumentsAndKeepsTheResult) {
  const fxhost::Plugin plugin = MakeFake();
  fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer({1, 2, 3, 4});
  for (int tv : {25, 30}) {
    // Both logs are emptied on each pass, so the checks below see one action call, and the
    // callback order checked after the loop belongs to the last pass alone.
    fake.calls.clear();
    services_.calls.clear();
    const fxhost::FrameOutcome outcome = fxhost::RenderFrame(plugin, window_, services_, keys, 2, tv);
    ASSERT_TRUE(outcome.ok) << outcome.failure;
    ASSERT_EQ(fake.calls.size(), 1u);
    const ActionCall& c = fake.calls[0];
    EXPECT_EQ(c.arg1, 0);
    EXPECT_EQ(c.arg2, 0);
    EXPECT_EQ(c.owner, 0x1234);
    EXPECT_EQ(c.action, 1);
    EXPECT_EQ(c.arg5, 0);
    // The plug-in receives a flag and not the rate: 1 for 30 and 0 for 25.
    EXPECT_EQ(c.tv, tv == 30 ? 1 : 0);
    EXPECT_EQ(c.extraA, 0u);
    EXPECT_EQ(c.frameCount, 3u);
    EXPECT_EQ(c.frameBase, 2u);
    EXPECT_EQ(c.extraB, 0u);
    EXPECT_EQ(c.keys, keys.bytes.data());
    const HostCallbackProc callback = c.record->callback;  // a packed field: copied out
    u16* const drawDibRef = c.record->drawDibRef;
    EXPECT_EQ(callback, &fxhost::HostCallback);
    EXPECT_EQ(*drawDibRef, 0x0042);
  }
  EXPECT_EQ(services_.calls, (std::vector<u16>{HostGetFrame, HostGetMask, HostPutFrame}));
  // The result was copied during the call: it is the inverse of frame 2.
  const Picture frame = fxhost::GenerateClipFrame(8, 6, 2, 3);
  // The sizes must match before the loop indexes both pictures with one counter.
  ASSERT_EQ(services_.result.bits.size(), frame.bits.size());
  for (size_t i = 0; i < frame.bits.size(); ++i)
    EXPECT_EQ(services_.result.bits[i], 255 - frame.bits[i]) << i;
  // A full mask by default, and the frame count left as it was.
  EXPECT_EQ(fake.maskSeen, std::vector<u8>(48, 0xFF));
  EXPECT_EQ(fake.maskFrameCount, 3u);
}

TEST_F(Session, MaskModes) {
  const fxhost::Plugin plugin = MakeFake();
  fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer({0, 0, 0, 0});

  services_.maskMode = fxhost::MaskMode::None;
  ASSERT_TRUE(fxhost::RenderFrame(plugin, window_, services_, keys, 0, 25).ok);
  EXPECT_EQ(fake.maskPair[0], nullptr);
  EXPECT_EQ(fake.maskPair[1], nullptr);

  // One mask per frame, rows top first; the first pointer names the mask's size.
  services_.maskMode = fxhost::MaskMode::Files;
  for (int m = 0; m < 3; ++m) {
    std::vector<u8> bytes(48);
    // Each mask gets its own range, 0 to 47, 100 to 147 and 200 to 247. None wraps in a byte, so a
    // mask taken from the wrong frame is noticed.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<u8>(m * 100 + i);
    services_.masks.push_back(bytes);
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(fxhost::RenderFrame(plugin, window_, services_, keys, i, 25).ok);
    EXPECT_EQ(fake.maskSeen, services_.masks[i]);
    const auto* header = static_cast<const BITMAPINFOHEADER*>(fake.maskPair[0]);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biWidth, 8);
    EXPECT_EQ(header->biHeight, 6);
  }
  // One mask serves every frame.
  services_.masks.resize(1);
  ASSERT_TRUE(fxhost::RenderFrame(plugin, window_, services_, keys, 2, 25).ok);
  EXPECT_EQ(fake.maskSeen, services_.masks[0]);
}

TEST_F(Session, FailuresOfTheRenderAreReported) {
  fxhost::Plugin plugin = MakeFake();
  fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer({0, 0, 0, 0});

  fake.result = 0;
  fxhost::FrameOutcome outcome = fxhost::RenderFrame(plugin, window_, services_, keys, 0, 25);
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.hostLimit);
  EXPECT_NE(outcome.failure.find("returned 0"), std::string::npos) << outcome.failure;

  // A refusal with a message is told in the plug-in's words, also from a form that answers 1.
  fake.message = "The image dimensions are too large.";
  for (bool putFrame : {true, false}) {
    fake.result = putFrame ? 0 : 1;
    fake.putFrame = putFrame;
    outcome = fxhost::RenderFrame(plugin, window_, services_, keys, 0, 25);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.hostLimit);
    EXPECT_EQ(outcome.failure, "the plug-in refused it: The image dimensions are too large.");
  }
  fake.message = nullptr;

  // No memory for the frame the host serves: the host's limit, and the plug-in is not called.
  const size_t calls = fake.calls.size();
  w16test::FailAllocation(1);
  outcome = fxhost::RenderFrame(plugin, window_, services_, keys, 0, 25);
  w16test::FailAllocation(0);
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.hostLimit);
  EXPECT_NE(outcome.failure.find("no memory for the frame"), std::string::npos) << outcome.failure;
  EXPECT_EQ(fake.calls.size(), calls);

  fake.result = 1;
  fake.putFrame = false;
  outcome = fxhost::RenderFrame(plugin, window_, services_, keys, 0, 25);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.failure.find("no frame"), std::string::npos) << outcome.failure;

  fake.putFrame = true;
  fake.overrunKeys = true;
  outcome = fxhost::RenderFrame(plugin, window_, services_, keys, 0, 25);
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.failure.find("past the 4 bytes"), std::string::npos) << outcome.failure;
}

TEST_F(Session, EditAndNewRequestsStartAtFrameZero) {
  const fxhost::Plugin plugin = MakeFake();
  fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer({0, 0, 0, 0});
  // Any value other than 0 and 1 would do to show that the plug-in's result comes back unchanged.
  // The flag picks the action: false sends 0 for an edit, true sends 2 for a new request.
  fake.result = 2;
  EXPECT_EQ(fxhost::EditRequest(plugin, window_, services_, keys, false, 30), 2);
  EXPECT_EQ(fxhost::EditRequest(plugin, window_, services_, keys, true, 25), 2);
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[0].action, 0);
  EXPECT_EQ(fake.calls[0].tv, 1);
  EXPECT_EQ(fake.calls[1].action, 2);
  for (const ActionCall& c : fake.calls) {
    EXPECT_EQ(c.frameBase, 0u);
    EXPECT_EQ(c.frameCount, 3u);
    EXPECT_EQ(c.owner, 0x1234);
  }
}

// ---- the callback served directly, as a dialog uses it ----

TEST_F(Session, DialogFetchesFramesInTheFormatItAsks) {
  // The callback has no argument that says which session it serves, so the services are set
  // beforehand. They are cleared again at the end, before the fixture and its services_ are
  // destroyed.
  fxhost::SetActiveServices(&services_);
  BITMAPINFOHEADER request{};
  request.biSize = 40;
  request.biWidth = 16;
  request.biHeight = 12;
  request.biPlanes = 1;
  request.biBitCount = 24;
  FrameRef ref{};
  ASSERT_EQ(fxhost::HostCallback(HostGetFrame, 1, &ref, &request), 1);
  EXPECT_EQ(ref.header->biWidth, 16);
  EXPECT_EQ(static_cast<u8*>(ref.bits), reinterpret_cast<u8*>(ref.header) + 40);
  // A frame asked for in a format belongs to the caller. It comes locked, so it is unlocked and
  // freed here, or TearDown would count it as a leak.
  const HGLOBAL block = GlobalHandle(ref.header);
  GlobalUnlock(block);
  GlobalFree(block);

  // Frame numbers outside the clip and formats the host cannot give are refused.
  EXPECT_EQ(fxhost::HostCallback(HostGetFrame, 3, &ref, &request), 0);
  request.biBitCount = 4;
  EXPECT_EQ(fxhost::HostCallback(HostGetFrame, 0, &ref, &request), 0);
  // The clip has frames 0 to 2, so number 3 is refused, and so is the 4-bit format. Each refusal
  // leaves one warning.
  EXPECT_EQ(services_.warnings.size(), 2u);

  // A frame as held, without a format, stays the host's.
  ASSERT_EQ(fxhost::HostCallback(HostGetFrame, 1, &ref, nullptr), 1);
  EXPECT_EQ(ref.header->biWidth, 8);

  // No masks and no results outside a render; other actions are not served.
  void* pair[2] = {&ref, &ref};
  u32 count = 3;
  fxhost::HostCallback(HostGetMask, 0, pair, &count);
  EXPECT_EQ(pair[0], nullptr);
  EXPECT_EQ(pair[1], nullptr);
  EXPECT_EQ(fxhost::HostCallback(HostPutFrame, 0, &ref, nullptr), 0);
  EXPECT_EQ(fxhost::HostCallback(5, 0, &ref, nullptr), -1);
  fxhost::SetActiveServices(nullptr);
  // The frame fetched without a format is still held by the host, and outside a render nothing
  // else in this test releases it.
  fxhost::FreeGlobalFrame(services_.held);
}

TEST_F(Session, MessagesAreCollectedUpTo127Characters) {
  fxhost::SetActiveServices(&services_);
  // The text is an array and not a literal because the callback takes a pointer to writable
  // memory.
  char text[] = "The image dimensions are too large.";
  EXPECT_EQ(fxhost::HostCallback(HostShowMessage, 0, text, nullptr), 1);
  std::string longText(200, 'x');
  fxhost::HostCallback(HostShowMessage, 0, longText.data(), nullptr);
  fxhost::SetActiveServices(nullptr);
  ASSERT_EQ(services_.messages.size(), 2u);
  EXPECT_EQ(services_.messages[0], text);
  EXPECT_EQ(services_.messages[1].size(), 127u);
}

TEST(MaskPicture, GreyLevelsRowsTopFirst) {
  Picture mask = fxhost::MakePicture(3, 2, 8);
  mask.bits = {7, 8, 9, 0, 1, 2, 3, 0};  // bottom row first, padded to 4
  std::vector<u8> bytes;
  std::string error;
  ASSERT_TRUE(fxhost::MaskBytesFromPicture(mask, 3, 2, bytes, error)) << error;
  // The top row comes first and the padding byte of each row is dropped, so 8 stored bytes become
  // 6.
  EXPECT_EQ(bytes, (std::vector<u8>{1, 2, 3, 7, 8, 9}));
  EXPECT_FALSE(fxhost::MaskBytesFromPicture(mask, 4, 2, bytes, error));
  // The size is right this time, so the refusal is due to the depth: a mask must be an 8-bit
  // picture.
  EXPECT_FALSE(fxhost::MaskBytesFromPicture(fxhost::MakePicture(3, 2, 24), 3, 2, bytes, error));
}

}  // namespace
