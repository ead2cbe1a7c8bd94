// The shell as the host sees it: the test effect's modules (one per form of the action entry)
// loaded and called through their exports, with a small host in this file serving frames and
// masks from memory and recording every callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testfx_report.h"
#include "win16/testing.h"
#include "win16/windows.h"

namespace {

// ---- The test host ---------------------------------------------------------------------------

// A field of a packed record by value (a reference to it could be misaligned).
template <class T>
T Copy(T value) {
  return value;
}

constexpr u16 kDrawDibHandle = 0x2345;
// Reports of the test effect, as they appear in the recorded order of callback actions.
constexpr u16 kInterpolated = 101;
constexpr u16 kRendered = 102;

// A frame in one global block: header, colour table, bits.
struct HostFrame {
  HGLOBAL handle = 0;
  BITMAPINFOHEADER* header = nullptr;
  u8* bits = nullptr;
  DWORD bitsSize = 0;

  HostFrame() = default;
  HostFrame(const HostFrame&) = delete;
  HostFrame& operator=(const HostFrame&) = delete;
  ~HostFrame() {
    if (handle != 0) {
      GlobalUnlock(handle);
      GlobalFree(handle);
    }
  }
  DWORD Stride() const { return (header->biWidth * header->biBitCount / 8 + 3) / 4 * 4; }
  RGBQUAD* Colours() { return reinterpret_cast<RGBQUAD*>(reinterpret_cast<u8*>(header) + 40); }
};

// A frame whose bytes (padding included) follow a pattern; 8 bits or less get a colour table
// of `colours` entries, entry i being blue i, green 255 - i, red i ^ 0x55.
std::unique_ptr<HostFrame> MakeFrame(LONG width, LONG height, u16 bitCount, DWORD colours = 0) {
  auto frame = std::make_unique<HostFrame>();
  const DWORD stride = (width * bitCount / 8 + 3) / 4 * 4;
  frame->bitsSize = stride * static_cast<DWORD>(height);
  const DWORD tableBytes = colours * 4;
  frame->handle = GlobalAlloc(GMEM_MOVEABLE, 40 + tableBytes + frame->bitsSize);
  u8* block = static_cast<u8*>(GlobalLock(frame->handle));
  frame->header = reinterpret_cast<BITMAPINFOHEADER*>(block);
  *frame->header = BITMAPINFOHEADER{40, width, height, 1, bitCount, BI_RGB, frame->bitsSize, 0, 0, colours, 0};
  for (DWORD i = 0; i < colours; ++i) {
    frame->Colours()[i] = RGBQUAD{static_cast<u8>(i), static_cast<u8>(255 - i), static_cast<u8>(i ^ 0x55), 0};
  }
  frame->bits = block + 40 + tableBytes;
  for (DWORD k = 0; k < frame->bitsSize; ++k) frame->bits[k] = static_cast<u8>(k * 31 + 7);
  return frame;
}

struct TestHost {
  // What HostGetFrame gives.
  i16 frameResult = 1;
  BITMAPINFOHEADER* frameHeader = nullptr;
  void* frameBits = nullptr;
  // What HostGetMask gives, and the frame count it writes back (0: leaves it).
  MaskRef mask{};
  std::vector<u8> maskBytes;
  u32 newFrameCount = 0;
  // The render routine's status, and what the test does during a render.
  i16 renderStatus = 0;
  std::function<void(RenderJob&, ShellContext&)> duringRender;

  // Recorded.
  std::vector<u16> calls;
  std::vector<std::string> messages;
  std::vector<std::pair<u32, void*>> frameRequests;  // arg, in
  std::vector<u32> maskFrames;
  std::vector<std::pair<u32, u32>> interpolations;
  int renders = 0;
  RenderJob job{};
  ShellContext context{};
  std::vector<u8> params;
  std::vector<u8> srcRowBytes;  // the source rows the render saw, top row first
  // The result handed back.
  BITMAPINFOHEADER resultHeader{};
  std::vector<u8> resultBits;
  long resultBitsOffset = -1;
  void* resultBitsPointer = nullptr;

  // A full mask (every byte 0xFF) for a picture of the served frame's size.
  void ServeFrame(HostFrame& frame, bool fullMask = true) {
    frameHeader = frame.header;
    frameBits = frame.bits;
    if (fullMask) ServeMask(std::vector<u8>(frame.header->biWidth * frame.header->biHeight, 0xFF));
  }
  void ServeMask(std::vector<u8> bytes) {
    maskBytes = std::move(bytes);
    mask = MaskRef{maskBytes.data(), maskBytes.data()};
  }
};

TestHost* host = nullptr;

void KeepResult(const FrameRef& result) {
  host->resultHeader = *result.header;
  host->resultBitsOffset = static_cast<u8*>(result.bits) - reinterpret_cast<u8*>(result.header);
  host->resultBitsPointer = result.bits;
  const DWORD stride = (result.header->biWidth * result.header->biBitCount / 8 + 3) / 4 * 4;
  const u8* bits = static_cast<const u8*>(result.bits);
  host->resultBits.assign(bits, bits + stride * result.header->biHeight);
}

void KeepRender(RenderJob& job, ShellContext& context) {
  ++host->renders;
  host->job = job;
  host->context = context;
  const u8* params = static_cast<const u8*>(job.params);
  host->params.assign(params, params + kTestFxBlockSize);
  host->srcRowBytes.clear();
  for (i16 row = 0; row < job.height; ++row) {
    const u8* src = context.srcRows[row];
    host->srcRowBytes.insert(host->srcRowBytes.end(), src, src + job.rowBytes);
  }
  if (host->duringRender) host->duringRender(job, context);
}

i16 CALLBACK HostCallback(u16 action, u32 arg, void FAR* out, void FAR* in) {
  switch (action) {
    case HostGetFrame:
      host->calls.push_back(action);
      host->frameRequests.emplace_back(arg, in);
      if (host->frameResult > 0) {
        auto* frame = static_cast<FrameRef*>(out);
        frame->header = host->frameHeader;
        frame->bits = host->frameBits;
      }
      return host->frameResult;
    case HostGetMask:
      host->calls.push_back(action);
      host->maskFrames.push_back(arg);
      *static_cast<MaskRef*>(out) = host->mask;
      if (host->newFrameCount != 0) *static_cast<u32*>(in) = host->newFrameCount;
      return 1;
    case HostPutFrame:
      host->calls.push_back(action);
      KeepResult(*static_cast<FrameRef*>(out));
      return 1;
    case HostShowMessage:
      host->calls.push_back(action);
      host->messages.emplace_back(static_cast<const char*>(out));
      return 1;
    case kTestFxReport:
      if (arg == TestFxReportInterpolation) {
        host->calls.push_back(kInterpolated);
        const auto* report = static_cast<TestFxInterpolation*>(out);
        host->interpolations.emplace_back(report->frame, report->frameCount);
        return 0;
      }
      host->calls.push_back(kRendered);
      KeepRender(*static_cast<RenderJob*>(out), *static_cast<ShellContext*>(in));
      return host->renderStatus;
  }
  ADD_FAILURE() << "unexpected callback action " << action;
  return 0;
}

// ---- The test modules ------------------------------------------------------------------------

struct Plugin {
  HINSTANCE module = 0;
  QueryPluginNumberProc number = nullptr;
  QueryInfoProc queryInfo = nullptr;
  GetPluginInfoProc getInfo = nullptr;
  PluginActionProc action = nullptr;
};

const char* const kModules[] = {"testfx_plain", "testfx_defaultkeys", "testfx_light",
                                "testfx_mirrorscope", "testfx_invert"};

// Loads a test module once per run, and finds its entry points by ordinal.
const Plugin& Load(const std::string& name) {
  static std::map<std::string, Plugin> loaded;
  auto it = loaded.find(name);
  if (it != loaded.end()) return it->second;
  Plugin plugin;
  plugin.module = LoadLibrary((std::string(FX_PLUGIN_DIR) + "/test/" + name).c_str());
  EXPECT_GE(plugin.module, 32) << "cannot load " << name;
  plugin.number = reinterpret_cast<QueryPluginNumberProc>(
      GetProcAddress(plugin.module, MAKEINTRESOURCE(OrdinalQueryPluginNumber)));
  plugin.queryInfo = reinterpret_cast<QueryInfoProc>(
      GetProcAddress(plugin.module, MAKEINTRESOURCE(OrdinalQueryInfo)));
  plugin.getInfo = reinterpret_cast<GetPluginInfoProc>(
      GetProcAddress(plugin.module, MAKEINTRESOURCE(OrdinalGetPluginInfo)));
  plugin.action = reinterpret_cast<PluginActionProc>(
      GetProcAddress(plugin.module, MAKEINTRESOURCE(OrdinalPluginAction)));
  EXPECT_TRUE(plugin.number && plugin.queryInfo && plugin.getInfo && plugin.action);
  return loaded[name] = plugin;
}

// Start key 1..7, End key 21..27, and two guard bytes after the buffer.
std::vector<u8> TestKeys() {
  std::vector<u8> keys = {1, 2, 3, 4, 5, 6, 7, 21, 22, 23, 24, 25, 26, 27, 0xEE, 0xEE};
  return keys;
}

constexpr u16 kTvStandard = 1;
constexpr u32 kHostExtraA = 0xA1A2A3A4;
constexpr u32 kHostExtraB = 0xB1B2B3B4;

u16 drawDib = kDrawDibHandle;

i16 CallAction(const Plugin& plugin, u16 action, u8* keys, u32 frameIndex = 2, u32 frameCount = 5) {
  HostActionRecord record{0, HostCallback, &drawDib};
  return plugin.action(0, 0, 0, action, 0, kTvStandard, kHostExtraA, frameCount, frameIndex,
                       kHostExtraB, keys, &record);
}

std::vector<u8> QueryInfo(const Plugin& plugin) {
  std::vector<u8> buffer(sizeof(PluginInfo) + 4, 0xEE);
  EXPECT_EQ(plugin.queryInfo(buffer.data()), 1);
  return buffer;
}

class ShellPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &testHost;
    w16test::FailAllocation(0);
  }
  void TearDown() override {
    w16test::FailAllocation(0);
    host = nullptr;
  }

  // Renders the served frame through the plain module.
  i16 Render(const char* module = "testfx_plain", u32 frameIndex = 2, u32 frameCount = 5) {
    return CallAction(Load(module), PluginActionRender, keys.data(), frameIndex, frameCount);
  }

  // Whether every row's pixel bytes of the result are the complement of the source's.
  static void ExpectComplement(const std::vector<u8>& result, const HostFrame& source) {
    const DWORD stride = source.Stride();
    const DWORD rowBytes = source.header->biWidth * source.header->biBitCount / 8;
    ASSERT_EQ(result.size(), source.bitsSize);
    for (LONG row = 0; row < source.header->biHeight; ++row)
      for (DWORD k = 0; k < rowBytes; ++k)
        ASSERT_EQ(result[row * stride + k], static_cast<u8>(~source.bits[row * stride + k]))
            << "row " << row << " byte " << k;
  }

  TestHost testHost;
  std::vector<u8> keys = TestKeys();
};

// ---- Entry points and the information record ---------------------------------------------------

std::vector<u8> ExpectedRecord() {
  std::vector<u8> record(sizeof(PluginInfo), 0);
  std::memcpy(&record[0], "Pelko zqTX", 10);
  std::memcpy(&record[16], "Test Effect", 11);
  std::memcpy(&record[80], "Test", 4);
  const u16 words[] = {2 * kTestFxBlockSize, 8, 8, 0, 0, 0, 1, 1, 1, 0};
  for (size_t k = 0; k < std::size(words); ++k) {
    record[144 + 2 * k] = static_cast<u8>(words[k]);
    record[145 + 2 * k] = static_cast<u8>(words[k] >> 8);
  }
  return record;
}

TEST_F(ShellPlugin, InformationRecordIsByteForByteAndNeverChanges) {
  auto frame = MakeFrame(8, 8, 24);
  testHost.ServeFrame(*frame);
  for (const char* name : kModules) {
    SCOPED_TRACE(name);
    const Plugin& plugin = Load(name);
    EXPECT_EQ(plugin.number(), 1);
    const std::vector<u8> before = QueryInfo(plugin);
    // Exactly 196 bytes are written.
    EXPECT_EQ(std::vector<u8>(before.begin(), before.begin() + sizeof(PluginInfo)), ExpectedRecord());
    EXPECT_EQ(std::vector<u8>(before.begin() + sizeof(PluginInfo), before.end()),
              std::vector<u8>(4, 0xEE));

    CallAction(plugin, 3, keys.data());
    CallAction(plugin, PluginActionRender, keys.data());
    EXPECT_EQ(QueryInfo(plugin), before);
  }
}

TEST_F(ShellPlugin, DefaultKeysFillBothHalvesOfAnOddSizedPair) {
  const Plugin& plugin = Load("testfx_plain");
  std::vector<u8> buffer(2 * kTestFxBlockSize + 2, 0xEE);
  EXPECT_EQ(plugin.getInfo(9, 9, 9, PluginInfoDefaultKeys, buffer.data()), 1);
  std::vector<u8> expected(kTestFxDefaults, kTestFxDefaults + kTestFxBlockSize);
  expected.insert(expected.end(), kTestFxDefaults, kTestFxDefaults + kTestFxBlockSize);
  expected.insert(expected.end(), {0xEE, 0xEE});
  EXPECT_EQ(buffer, expected);
}

TEST_F(ShellPlugin, OtherInformationTypesWriteNothing) {
  const Plugin& plugin = Load("testfx_plain");
  for (u16 type : {0, 1, 4, 5, 0xFFFF}) {
    std::vector<u8> buffer(32, 0xEE);
    EXPECT_EQ(plugin.getInfo(0, 0, 0, type, buffer.data()), 1) << type;
    EXPECT_EQ(buffer, std::vector<u8>(32, 0xEE)) << type;
  }
}

TEST_F(ShellPlugin, ThumbnailIsBitmap401) {
  const Plugin& plugin = Load("testfx_plain");
  u8 buffer[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(plugin.getInfo(0, 0, 0, PluginInfoThumbnail, buffer), 1);
  HBITMAP thumbnail = 0;
  std::memcpy(&thumbnail, buffer, sizeof thumbnail);
  EXPECT_EQ(buffer[2], 0xEE);
  ASSERT_NE(thumbnail, 0);
  BITMAP bitmap{};
  ASSERT_NE(GetObject(thumbnail, sizeof bitmap, &bitmap), 0);
  EXPECT_EQ(bitmap.bmWidth, 32);
  EXPECT_EQ(bitmap.bmHeight, 32);
  EXPECT_EQ(bitmap.bmBitsPixel, 24);
}

// ---- The action entry ----------------------------------------------------------------------------

TEST_F(ShellPlugin, ActionsWithoutMeaningReturnOneAndTouchNothing) {
  struct Case {
    const char* module;
    u16 action;
  };
  std::vector<Case> cases;
  for (const char* name : kModules)
    for (u16 action : {3, 4, 100, 0xFFFF}) cases.push_back({name, action});
  // Action 2 means nothing in the plain, Mirrorscope and Invert forms.
  for (const char* name : {"testfx_plain", "testfx_mirrorscope", "testfx_invert"})
    cases.push_back({name, PluginActionNew});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " action " + std::to_string(c.action));
    EXPECT_EQ(CallAction(Load(c.module), c.action, keys.data()), 1);
    EXPECT_EQ(keys, TestKeys());
    EXPECT_TRUE(testHost.calls.empty());
  }
}

// The test effect has no DIALOG 100: every edit path finds a dialog that cannot be created.
TEST_F(ShellPlugin, DialogThatCannotBeCreatedLeavesTheKeys) {
  struct Case {
    const char* module;
    u16 action;
    i16 expected;
  };
  const Case cases[] = {
      {"testfx_plain", PluginActionEdit, -1},       {"testfx_defaultkeys", PluginActionEdit, -1},
      {"testfx_defaultkeys", PluginActionNew, -1},  {"testfx_light", PluginActionEdit, 1},
      {"testfx_light", PluginActionNew, 1},         {"testfx_mirrorscope", PluginActionEdit, 1},
      {"testfx_invert", PluginActionEdit, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " action " + std::to_string(c.action));
    EXPECT_EQ(CallAction(Load(c.module), c.action, keys.data()), c.expected);
    EXPECT_EQ(keys, TestKeys());
  }
}

// ---- The clip render -----------------------------------------------------------------------------

TEST_F(ShellPlugin, RenderRunsThePipelineInOrder) {
  auto frame = MakeFrame(8, 6, 24);
  testHost.ServeFrame(*frame);
  const Plugin& plugin = Load("testfx_plain");

  EXPECT_EQ(Render(), 1);
  EXPECT_EQ(testHost.calls, (std::vector<u16>{HostGetFrame, HostGetMask, kInterpolated, kRendered, HostPutFrame}));
  ASSERT_EQ(testHost.frameRequests.size(), 1u);
  EXPECT_EQ(testHost.frameRequests[0], (std::pair<u32, void*>{0, nullptr}));
  EXPECT_EQ(testHost.maskFrames, std::vector<u32>{2});
  EXPECT_EQ(testHost.interpolations, (std::vector<std::pair<u32, u32>>{{2, 5}}));

  // The job: the 24-bit source as it stands, the destination, the Start key's block.
  const RenderJob& job = testHost.job;
  EXPECT_EQ(Copy(job.srcBits), frame->bits);
  EXPECT_EQ(Copy(job.dstBits), testHost.resultBitsPointer);
  EXPECT_EQ(Copy(job.srcRowsIn), nullptr);
  EXPECT_EQ(Copy(job.dstRowsIn), nullptr);
  EXPECT_EQ(Copy(job.width), 8);
  EXPECT_EQ(Copy(job.rowBytes), 24);
  EXPECT_EQ(Copy(job.bytesPerPixel), 3);
  EXPECT_EQ(Copy(job.stride), 24);
  EXPECT_EQ(Copy(job.height), 6);
  EXPECT_EQ(Copy(job.formatCode), FormatDirect);
  EXPECT_EQ(Copy(job.palette), 0);
  EXPECT_EQ(testHost.params, (std::vector<u8>{1, 2, 3, 4, 5, 6, 7}));

  // The context the call filled.
  const ShellContext& context = testHost.context;
  EXPECT_EQ(Copy(context.tvStandard), kTvStandard);
  EXPECT_EQ(Copy(context.keyed), 1);
  EXPECT_EQ(Copy(context.hostExtraA), kHostExtraA);
  EXPECT_EQ(Copy(context.frameCount), 5u);
  EXPECT_EQ(Copy(context.frameBase), 2u);
  EXPECT_EQ(Copy(context.hostExtraB), kHostExtraB);
  EXPECT_EQ(Copy(context.paramSize), kTestFxBlockSize);
  EXPECT_EQ(Copy(context.hInstance), plugin.module);
  EXPECT_EQ(Copy(context.hDrawDib), kDrawDibHandle);
  EXPECT_EQ(Copy(context.hostCallback), &HostCallback);
  EXPECT_EQ(Copy(context.paneHook), nullptr);
  EXPECT_NE(Copy(context.srcRows), nullptr);
  EXPECT_NE(Copy(context.dstRows), nullptr);
  ASSERT_NE(Copy(context.info), nullptr);
  EXPECT_EQ(0, std::memcmp(context.info, ExpectedRecord().data(), sizeof(PluginInfo)));
  EXPECT_EQ(0, std::memcmp(context.editedParams, keys.data(), kTestFxBlockSize));

  // The result: the source's header, the effect's pixels right after it.
  EXPECT_EQ(0, std::memcmp(&testHost.resultHeader, frame->header, sizeof(BITMAPINFOHEADER)));
  EXPECT_EQ(testHost.resultBitsOffset, 40);
  ExpectComplement(testHost.resultBits, *frame);
  EXPECT_EQ(keys, TestKeys());

  // The End key is read from byte 7 of the host's buffer: the test effect takes it for the
  // last frame.
  EXPECT_EQ(Render("testfx_plain", 4, 5), 1);
  EXPECT_EQ(testHost.params, (std::vector<u8>{21, 22, 23, 24, 25, 26, 27}));
}

TEST_F(ShellPlugin, FramesPassedThroughUnchanged) {
  struct Case {
    const char* what;
    LONG width, height;
    bool mask;
    bool rendered;
  };
  const Case cases[] = {
      {"5 x 5", 5, 5, true, false},
      {"5 x 200", 5, 200, true, true},
      {"200 x 5", 200, 5, true, true},
      {"6 x 6", 6, 6, true, true},
      {"no mask", 8, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testHost = TestHost{};
    auto frame = MakeFrame(c.width, c.height, 24);
    testHost.ServeFrame(*frame);
    if (!c.mask) testHost.mask = MaskRef{};

    EXPECT_EQ(Render(), 1);
    if (c.rendered) {
      EXPECT_EQ(testHost.renders, 1);
      ExpectComplement(testHost.resultBits, *frame);
    } else {
      const bool tiny = c.width < 6 && c.height < 6;
      const std::vector<u16> expected =
          tiny ? std::vector<u16>{HostGetFrame, HostPutFrame}
               : std::vector<u16>{HostGetFrame, HostGetMask, HostPutFrame};
      EXPECT_EQ(testHost.calls, expected);
      EXPECT_EQ(testHost.resultBits, std::vector<u8>(frame->bits, frame->bits + frame->bitsSize));
    }
  }
}

// A frame passed through whose depth is not the working depth reaches the host converted, so
// that its bits match the 24-bit header (a plain copy of a 32-bit frame would overrun the
// result).
TEST_F(ShellPlugin, FramesPassedThroughAtAnotherDepthAreConverted) {
  struct Case {
    const char* what;
    LONG size;
    u16 bitCount;
    DWORD colours;
    bool mask;
  };
  const Case cases[] = {
      {"5 x 5 at 32 bits", 5, 32, 0, true},
      {"8 x 8 at 32 bits without a mask", 8, 32, 0, false},
      {"5 x 5 at 8 bits", 5, 8, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testHost = TestHost{};
    auto frame = MakeFrame(c.size, c.size, c.bitCount, c.colours);
    testHost.ServeFrame(*frame, c.mask);
    EXPECT_EQ(Render(), 1);
    EXPECT_EQ(testHost.renders, 0);
    EXPECT_EQ(testHost.resultHeader.biBitCount, 24);
    const DWORD dstStride = (c.size * 3 + 3) / 4 * 4;
    ASSERT_EQ(testHost.resultBits.size(), dstStride * c.size);
    for (LONG row = 0; row < c.size; ++row) {
      for (LONG x = 0; x < c.size; ++x) {
        const u8* src = frame->bits + row * frame->Stride() + x * (c.bitCount / 8);
        u8 bgr[3] = {src[0], src[1], src[2]};
        if (c.bitCount == 8) {
          const RGBQUAD colour = frame->Colours()[src[0]];
          bgr[0] = colour.rgbBlue, bgr[1] = colour.rgbGreen, bgr[2] = colour.rgbRed;
        }
        for (int b = 0; b < 3; ++b)
          ASSERT_EQ(testHost.resultBits[row * dstStride + x * 3 + b], bgr[b]) << row << " " << x;
      }
    }
  }
}

// Each mask row keeps one rendered span, from its first 0xFF through the following non-zero
// bytes; the rest of the row is restored from the source.
TEST_F(ShellPlugin, MaskKeepsOneRenderedSpanPerRow) {
  struct Row {
    u8 mask[6];
    const char* kept;  // 'r' rendered, 's' source
  };
  const Row rows[] = {
      {{0, 0, 255, 128, 0, 255}, "ssrrss"},
      {{128, 1, 254, 10, 20, 30}, "ssssss"},  // no 0xFF: the whole row restored
      {{255, 0, 0, 0, 0, 0}, "rsssss"},
      {{255, 255, 255, 255, 255, 255}, "rrrrrr"},
      {{0, 0, 0, 0, 0, 0}, "ssssss"},
      {{1, 254, 255, 254, 1, 0}, "ssrrrs"},  // partial bytes before the 0xFF restored, after it kept
      {{0, 0, 0, 0, 0, 255}, "sssssr"},
      {{255, 7, 0, 255, 255, 9}, "rrssss"},  // a second span is restored
  };
  const LONG height = static_cast<LONG>(std::size(rows));
  auto frame = MakeFrame(6, height, 24);
  testHost.ServeFrame(*frame, false);
  std::vector<u8> mask;
  for (const Row& row : rows) mask.insert(mask.end(), row.mask, row.mask + 6);
  testHost.ServeMask(mask);

  EXPECT_EQ(Render(), 1);
  const DWORD stride = frame->Stride();
  for (LONG r = 0; r < height; ++r) {
    const LONG memoryRow = height - 1 - r;  // mask rows are top first, picture rows bottom first
    for (int x = 0; x < 6; ++x) {
      for (int b = 0; b < 3; ++b) {
        const DWORD at = memoryRow * stride + x * 3 + b;
        const u8 expected = rows[r].kept[x] == 'r' ? static_cast<u8>(~frame->bits[at]) : frame->bits[at];
        ASSERT_EQ(testHost.resultBits[at], expected) << "mask row " << r << " pixel " << x;
      }
    }
  }
}

// A mask over many rows is restored band by band: the result is the same at every thread
// count (301 rows, which no band count divides).
TEST_F(ShellPlugin, MaskedRowsAreAlikeAtEveryThreadCount) {
  constexpr LONG kWidth = 23, kHeight = 301;
  auto frame = MakeFrame(kWidth, kHeight, 24);
  std::vector<u8> mask(kWidth * kHeight);
  for (LONG r = 0; r < kHeight; ++r)
    for (LONG x = 0; x < kWidth; ++x)
      mask[r * kWidth + x] = static_cast<u8>((r * 7 + x * 13) % 5 == 0 ? 255 : (r + x) % 3 == 0 ? 0 : 128);
  std::vector<u8> one;
  for (const char* threads : {"1", "2", "3", "7"}) {
    SCOPED_TRACE(threads);
    testHost = TestHost{};
    testHost.ServeFrame(*frame, false);
    testHost.ServeMask(mask);
    setenv("FX_THREADS", threads, 1);
    EXPECT_EQ(Render(), 1);
    unsetenv("FX_THREADS");
    if (one.empty()) {
      one = testHost.resultBits;
      ASSERT_FALSE(one.empty());
    }
    EXPECT_TRUE(testHost.resultBits == one);
  }
}

// Only a pair of two null pointers means no mask. Without the first pointer the frame is
// masked with the second's bytes; without the second the whole frame is rendered.
TEST_F(ShellPlugin, HalfNullMaskPairIsRendered) {
  auto frame = MakeFrame(6, 2, 24);
  const DWORD stride = frame->Stride();
  // Mask row 0 (the top row, memory row 1) keeps pixels 2 and 3; row 1 keeps nothing.
  const std::vector<u8> mask = {0, 0, 255, 128, 0, 0, /**/ 0, 0, 0, 0, 0, 0};
  auto expectedByte = [&](bool masked, DWORD at) {
    const bool kept = !masked || (at / stride == 1 && at % stride >= 6 && at % stride < 12);
    return kept ? static_cast<u8>(~frame->bits[at]) : frame->bits[at];
  };
  for (bool firstNull : {true, false}) {
    SCOPED_TRACE(firstNull ? "first pointer null" : "second pointer null");
    testHost = TestHost{};
    testHost.ServeFrame(*frame, false);
    testHost.ServeMask(mask);
    if (firstNull) testHost.mask.hostData = nullptr;
    else testHost.mask.bits = nullptr;

    EXPECT_EQ(Render(), 1);
    EXPECT_EQ(testHost.renders, 1);
    ASSERT_EQ(testHost.resultBits.size(), frame->bitsSize);
    for (DWORD at = 0; at < 2 * stride; ++at) {
      if (at % stride >= 18) continue;  // row padding
      ASSERT_EQ(testHost.resultBits[at], expectedByte(firstNull, at)) << "byte " << at;
    }
  }
}

TEST_F(ShellPlugin, RenderStatusDecidesTheMaskAndTheResult) {
  auto frame = MakeFrame(8, 8, 24);
  const std::vector<u8> source(frame->bits, frame->bits + frame->bitsSize);

  // Done (0 or 1): the mask restores every pixel.
  for (i16 status : {0, 1}) {
    testHost = TestHost{};
    testHost.ServeFrame(*frame, false);
    testHost.ServeMask(std::vector<u8>(64, 0));  // nothing selected
    testHost.renderStatus = status;
    EXPECT_EQ(Render(), 1);
    EXPECT_EQ(testHost.resultBits, source) << status;
  }
  // The routine's own failure: its message, as the dialog shows it, and no frame for the
  // host; Mirrorscope's form still returns 1.
  struct Case {
    i16 status;
    const char* message;
  };
  const Case failures[] = {
      {2, "Insufficient memory. Please close other programs to free up system resources."},
      {3, "The image dimensions are too large."},
      {330, "The test value must be within the range (1..5)."},
  };
  for (const Case& c : failures) {
    for (const char* module : {"testfx_plain", "testfx_mirrorscope"}) {
      SCOPED_TRACE(std::to_string(c.status) + ", " + module);
      testHost = TestHost{};
      testHost.ServeFrame(*frame);
      testHost.renderStatus = c.status;
      const long blocks = w16test::LiveGlobalBlocks();
      EXPECT_EQ(Render(module), std::string(module) == "testfx_plain" ? 0 : 1);
      EXPECT_EQ(testHost.calls, (std::vector<u16>{HostGetFrame, HostGetMask, kInterpolated,
                                                  kRendered, HostShowMessage}));
      EXPECT_EQ(testHost.messages, std::vector<std::string>{c.message});
      EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
    }
  }
}

TEST_F(ShellPlugin, MaskCallMayChangeTheFrameCount) {
  auto frame = MakeFrame(8, 8, 24);
  testHost.ServeFrame(*frame);
  testHost.newFrameCount = 9;
  EXPECT_EQ(Render("testfx_plain", 3, 5), 1);
  EXPECT_EQ(testHost.interpolations, (std::vector<std::pair<u32, u32>>{{3, 9}}));
}

TEST_F(ShellPlugin, EightBitSourceIsConvertedToTwentyFourBits) {
  auto frame = MakeFrame(8, 6, 8, 256);
  testHost.ServeFrame(*frame);

  EXPECT_EQ(Render(), 1);
  ASSERT_EQ(testHost.renders, 1);
  EXPECT_EQ(Copy(testHost.job.bytesPerPixel), 3);
  EXPECT_EQ(Copy(testHost.job.rowBytes), 24);
  EXPECT_EQ(Copy(testHost.job.formatCode), FormatDirect);
  EXPECT_NE(Copy(testHost.job.srcBits), frame->bits);

  // The header handed back says 24 bits; the rest is the source's. The bits follow the header
  // and the room of the source's colour table.
  BITMAPINFOHEADER expected = *frame->header;
  expected.biBitCount = 24;
  EXPECT_EQ(0, std::memcmp(&testHost.resultHeader, &expected, sizeof expected));
  EXPECT_EQ(testHost.resultBitsOffset, 40 + 256 * 4);

  // The effect saw the colours of the table and wrote their complement.
  ASSERT_EQ(testHost.resultBits.size(), 24u * 6);
  const DWORD srcStride = frame->Stride();
  for (int r = 0; r < 6; ++r) {      // top row first
    const int memoryRow = 5 - r;
    for (int x = 0; x < 8; ++x) {
      const RGBQUAD colour = frame->Colours()[frame->bits[memoryRow * srcStride + x]];
      const u8 bgr[3] = {colour.rgbBlue, colour.rgbGreen, colour.rgbRed};
      for (int b = 0; b < 3; ++b) {
        ASSERT_EQ(testHost.srcRowBytes[r * 24 + x * 3 + b], bgr[b]) << r << " " << x;
        ASSERT_EQ(testHost.resultBits[memoryRow * 24 + x * 3 + b], static_cast<u8>(~bgr[b]));
      }
    }
  }
}

// A frame over the row limits is refused with message 3 before anything is asked or
// allocated for it, whatever its size, with a mask or without, and whatever its depth (the
// limit is on rows at the working depth).
TEST_F(ShellPlugin, PicturesOverTheRowLimitAreRefusedWithMessage3) {
  struct Case {
    LONG width, height;
    u16 bitCount;
    bool mask;
    bool rendered;
  };
  const Case cases[] = {
      {6, 31999, 24, true, true},     {6, 32000, 24, true, false},  {6, 32000, 24, false, false},
      {10666, 6, 24, true, true},     {10667, 6, 24, true, false},  {10921, 6, 24, true, false},
      {10667, 6, 8, true, false},     {10667, 6, 16, false, false}, {6, 40000, 24, true, false},
      {40000, 6, 8, true, false},     {0x10000, 6, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                 std::to_string(c.bitCount));
    testHost = TestHost{};
    auto frame = MakeFrame(c.width, c.height, c.bitCount, c.bitCount == 8 ? 256 : 0);
    testHost.ServeFrame(*frame, c.mask);
    const long blocks = w16test::LiveGlobalBlocks();

    EXPECT_EQ(Render(), c.rendered ? 1 : 0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(testHost.renders, c.rendered ? 1 : 0);
    if (c.rendered) {
      EXPECT_EQ(testHost.calls.back(), HostPutFrame);
      EXPECT_TRUE(testHost.messages.empty());
    } else {
      EXPECT_EQ(testHost.calls, (std::vector<u16>{HostGetFrame, HostShowMessage}));
      EXPECT_EQ(testHost.messages, std::vector<std::string>{"The image dimensions are too large."});
    }
  }
}

// Allocation k of the render fails, for k = 1, 2, ... until the render no longer reaches k:
// the result picture, the conversion buffer, the parameter buffer, the two row tables and the
// private copies of the rows that reach a 64 KB boundary.
TEST_F(ShellPlugin, MemoryFailureAtEachAllocationLeaksNothing) {
  auto frame = MakeFrame(100, 500, 24);  // 150 000 bytes: rows across two boundaries
  testHost.ServeFrame(*frame);
  const long blocks = w16test::LiveGlobalBlocks();

  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    ASSERT_LT(k, 50);
    testHost = TestHost{};
    testHost.ServeFrame(*frame);
    w16test::FailAllocation(k);
    const i16 result = Render();
    const bool failed = w16test::AllocationCount() >= k;
    w16test::FailAllocation(0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
    if (!failed) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(testHost.renders, 1);
      ExpectComplement(testHost.resultBits, *frame);
      break;
    }
    EXPECT_EQ(testHost.renders, 0);
    // Message 2 every time, and the host gets no frame.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(testHost.calls.back(), HostShowMessage);
    EXPECT_EQ(std::count(testHost.calls.begin(), testHost.calls.end(), HostPutFrame), 0);
    if (k == 1) {
      // No result picture: string 2 comes through a 64-byte buffer, its first 63 characters.
      EXPECT_EQ(testHost.calls, (std::vector<u16>{HostGetFrame, HostShowMessage}));
      EXPECT_EQ(testHost.messages,
                std::vector<std::string>{
                    "Insufficient memory. Please close other programs to free up sys"});
    } else {
      // The render's own buffers: the whole string, as the dialog shows it.
      EXPECT_EQ(testHost.messages,
                std::vector<std::string>{"Insufficient memory. Please close other programs to "
                                         "free up system resources."});
    }
  }
  // Result, conversion, parameters, two tables and at least one split row in each picture.
  EXPECT_GE(k, 8);
}

TEST_F(ShellPlugin, HostsFetchFailureIsPassedOn) {
  for (i16 fetched : {0, -3}) {
    testHost = TestHost{};
    testHost.frameResult = fetched;
    EXPECT_EQ(Render(), fetched);
    EXPECT_EQ(testHost.calls, std::vector<u16>{HostGetFrame});
    // Mirrorscope's form returns 1 whatever the render gave.
    EXPECT_EQ(Render("testfx_mirrorscope"), 1);
  }
}

// A frame header the pipeline cannot address is refused before any byte of the picture is
// read: the render returns 0 and nothing else is asked of the host but, for a picture too
// large, message 3.
TEST_F(ShellPlugin, MalformedFrameHeadersAreRefused) {
  struct Case {
    const char* what;
    std::function<void(BITMAPINFOHEADER&)> change;
    bool tooLarge = false;
  };
  const Case cases[] = {
      {"header of 39 bytes", [](BITMAPINFOHEADER& h) { h.biSize = 39; }},
      {"header of 64 KB", [](BITMAPINFOHEADER& h) { h.biSize = 0x10000; }},
      {"width 0", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -8; }},
      {"height 0", [](BITMAPINFOHEADER& h) { h.biHeight = 0; }},
      {"top-down rows", [](BITMAPINFOHEADER& h) { h.biHeight = -8; }},
      {"two planes", [](BITMAPINFOHEADER& h) { h.biPlanes = 2; }},
      {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
      {"bit fields", [](BITMAPINFOHEADER& h) { h.biCompression = 3; }},
      {"0 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 0; }},
      {"2 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 2; }},
      {"12 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 12; }},
      {"8 bits, 257 colours", [](BITMAPINFOHEADER& h) { h.biBitCount = 8; h.biClrUsed = 257; }},
      {"4 bits, 17 colours", [](BITMAPINFOHEADER& h) { h.biBitCount = 4; h.biClrUsed = 17; }},
      {"1 bit, 3 colours", [](BITMAPINFOHEADER& h) { h.biBitCount = 1; h.biClrUsed = 3; }},
      {"24 bits, 4 G colours", [](BITMAPINFOHEADER& h) { h.biClrUsed = 0xFFFFFFFF; }},
      // Over the row limits: refused with message 3 (string 3 of the module).
      {"width 32768", [](BITMAPINFOHEADER& h) { h.biBitCount = 1; h.biWidth = 32768; }, true},
      {"width 2^31 - 1", [](BITMAPINFOHEADER& h) { h.biWidth = 0x7FFFFFFF; }, true},
      {"height 32000", [](BITMAPINFOHEADER& h) { h.biHeight = 32000; }, true},
      {"height 2^31 - 1", [](BITMAPINFOHEADER& h) { h.biHeight = 0x7FFFFFFF; }, true},
      {"24-bit row over 32767 bytes", [](BITMAPINFOHEADER& h) { h.biWidth = 10922; }, true},
      {"8-bit row over 31999 bytes at 24 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 8; h.biWidth = 10667; }, true},
  };
  const char* const forms[] = {"testfx_plain", "testfx_mirrorscope"};
  // Bits of one byte: reading the picture would be caught by the sanitizers.
  std::vector<u8> oneByte(1, 0);
  for (const Case& c : cases) {
    for (const char* module : forms) {
      SCOPED_TRACE(std::string(c.what) + ", " + module);
      testHost = TestHost{};
      BITMAPINFOHEADER header{40, 8, 8, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      c.change(header);
      testHost.frameHeader = &header;
      testHost.frameBits = oneByte.data();
      const long blocks = w16test::LiveGlobalBlocks();
      EXPECT_EQ(Render(module), std::string(module) == "testfx_plain" ? 0 : 1);
      if (c.tooLarge) {
        EXPECT_EQ(testHost.calls, (std::vector<u16>{HostGetFrame, HostShowMessage}));
        EXPECT_EQ(testHost.messages, std::vector<std::string>{"The image dimensions are too large."});
      } else {
        EXPECT_EQ(testHost.calls, std::vector<u16>{HostGetFrame});
      }
      EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
    }
  }
  // Null pointers in the frame reference.
  testHost = TestHost{};
  auto frame = MakeFrame(8, 8, 24);
  testHost.frameHeader = nullptr;
  testHost.frameBits = frame->bits;
  EXPECT_EQ(Render(), 0);
  testHost.frameHeader = frame->header;
  testHost.frameBits = nullptr;
  EXPECT_EQ(Render(), 0);
  EXPECT_EQ(testHost.calls, (std::vector<u16>{HostGetFrame, HostGetFrame}));
}

TEST_F(ShellPlugin, UnusualButSoundHeadersAreRendered) {
  struct Case {
    const char* what;
    LONG width;
    u16 bitCount;
    DWORD colours;    // entries of the frame's table
    DWORD colourCount;  // what its header says
    DWORD headerSize;
  };
  const Case cases[] = {
      {"a 108-byte header", 8, 24, 0, 0, 108},
      {"8 bits with a colour count of 0", 8, 8, 256, 0, 40},
      {"a 32-bit source", 8, 32, 0, 0, 40},
      {"a 16-bit source", 8, 16, 0, 0, 40},
      {"a 24-bit row of 31998 bytes", 10666, 24, 0, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testHost = TestHost{};
    auto frame = MakeFrame(c.width, 8, c.bitCount, c.colours);
    frame->header->biSize = c.headerSize;
    frame->header->biClrUsed = c.colourCount;
    testHost.ServeFrame(*frame);
    EXPECT_EQ(Render(), 1);
    EXPECT_EQ(testHost.calls.back(), HostPutFrame);
    EXPECT_EQ(testHost.resultHeader.biBitCount, 24);
  }
}

}  // namespace
