// The preview panes on their own: set-up from the placeholders, the pane windows and their
// painting (border, picture, pane hook), the Original and Preview frame paths, and the release
// of every picture. The test program stands for a module; a small host callback serves frames
// whose every pixel has a colour of its frame number.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "shell/shell.h"
#include "win16/testing.h"
#include "win16/windows.h"

const EffectDescriptor kEffect = {"panes_test", nullptr, nullptr, nullptr, nullptr, nullptr};

namespace {

// Reads a field of a packed record by value (the test macros would bind a reference to it).
template <typename T>
T Value(T field) {
  return field;
}

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey = RGB(0xC0, 0xC0, 0xC0);
constexpr u32 kFrameBase = 40;

COLORREF FrameColour(u32 frame) { return RGB(0x80, (frame * 16) & 0xFF, frame & 0xFF); }
COLORREF Inverted(COLORREF c) {
  return RGB(~GetRValue(c) & 0xFF, ~GetGValue(c) & 0xFF, ~GetBValue(c) & 0xFF);
}

// ---- The host -------------------------------------------------------------------------------

struct Fetch {
  u32 frame;
  i32 width, height;
  u16 bitCount;
};

struct PaneHost {
  std::vector<Fetch> fetches;
  // 1 serves the frame; 0 or less refuses it.
  std::function<i16(size_t index)> result;
  // Changes the header the host hands out (after the pixels are written).
  std::function<void(BITMAPINFOHEADER&)> alterHeader;
  // Called after the frame's block is allocated.
  std::function<void(size_t index)> afterAllocation;
};
PaneHost paneHost;

i16 CALLBACK ServeFrames(u16 action, u32 arg, void* out, void* in) {
  if (action != HostGetFrame) return 0;
  const auto* request = static_cast<const BITMAPINFOHEADER*>(in);
  const size_t index = paneHost.fetches.size();
  paneHost.fetches.push_back({arg, request->biWidth, request->biHeight, request->biBitCount});
  const i16 result = paneHost.result ? paneHost.result(index) : 1;
  if (result <= 0) return result;
  const u32 stride = (static_cast<u32>(request->biWidth) * 3 + 3) & ~3u;
  const u32 bytes = 40 + stride * static_cast<u32>(request->biHeight);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  u8* base = static_cast<u8*>(GlobalLock(block));
  if (base == nullptr) return 0;
  if (paneHost.afterAllocation) paneHost.afterAllocation(index);
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = request->biWidth;
  header.biHeight = request->biHeight;
  header.biPlanes = 1;
  header.biBitCount = 24;
  u8* bits = base + 40;
  const COLORREF c = FrameColour(arg);
  for (u32 k = 0; k + 2 < stride * header.biHeight; k += 3) {
    bits[k] = GetBValue(c);
    bits[k + 1] = GetGValue(c);
    bits[k + 2] = GetRValue(c);
  }
  if (paneHost.alterHeader) paneHost.alterHeader(header);
  std::memcpy(base, &header, sizeof header);
  static_cast<FrameRef*>(out)->header = reinterpret_cast<BITMAPINFOHEADER*>(base);
  static_cast<FrameRef*>(out)->bits = bits;
  return result;
}

// ---- The effect routines handed to RenderPreviewFrame ----------------------------------------

StatusCode renderStatus = StatusDone;
int renders = 0;

void FAR* CALLBACK KeepBlock(void FAR* out, u32, u32) { return out; }

StatusCode CALLBACK InvertPicture(RenderJob FAR* job) {
  ++renders;
  for (i16 row = 0; row < job->height; ++row) {
    const u8* src = GetRowPointer(Shell()->srcRows, row);
    u8* dst = GetRowPointer(Shell()->dstRows, row);
    for (i16 k = 0; k < job->rowBytes; ++k) dst[k] = static_cast<u8>(~src[k]);
  }
  return renderStatus;
}

// ---- The pane hook -------------------------------------------------------------------------

struct PaneHookCall {
  HWND hwnd;
  UINT msg;
  PaneImage* painted;
  COLORREF pictureAtPaint;  // pixel 1, 1 of the window when WM_PAINT reached the hook
};
std::vector<PaneHookCall> paneHookCalls;
i16 paneHookResult = -1;

i16 CALLBACK RecordingPaneHook(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  PaneHookCall call{hwnd, msg, nullptr, 0};
  if (msg == WM_PAINT) {
    call.painted = PaneImageFromLParam(lParam);
    call.pictureAtPaint = w16test::WindowPixel(hwnd, 1, 1);
  }
  paneHookCalls.push_back(call);
  return msg == WM_PAINT ? 0 : paneHookResult;
}

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// ---- Fixture -------------------------------------------------------------------------------

class Panes : public ::testing::Test {
 protected:
  void SetUp() override {
    paneHost = PaneHost{};
    renderStatus = StatusDone;
    renders = 0;
    paneHookCalls.clear();
    paneHookResult = -1;
    originalPane = PaneImage{};
    previewPane = PaneImage{};

    WNDCLASS existing{};
    if (!GetClassInfo(0, "PanesTestParent", &existing)) {
      WNDCLASS wc{};
      wc.lpfnWndProc = ParentProc;
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
      wc.lpszClassName = "PanesTestParent";
      ASSERT_NE(RegisterClass(&wc), 0);
    }
    parent = CreateWindow("PanesTestParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 500, 300, 0, 0, 0,
                          nullptr);
    ASSERT_NE(parent, 0);
    SetActiveWindow(parent);
    // The Preview placeholder has another size: both panes take the Original's.
    CreateWindow("static", "", WS_CHILD | WS_VISIBLE, 40, 30, 160, 118, parent,
                 static_cast<HMENU>(IDC_ORIGINAL_PLACEHOLDER), 0, nullptr);
    CreateWindow("static", "", WS_CHILD | WS_VISIBLE, 258, 30, 100, 50, parent,
                 static_cast<HMENU>(IDC_PREVIEW_PLACEHOLDER), 0, nullptr);

    info.depthFlags = 8;
    context.hDrawDib = DrawDibOpen();
    context.hostCallback = ServeFrames;
    context.frameBase = kFrameBase;
    context.frameCount = 10;
    context.paramSize = 2;
    context.info = &info;
    SetShellContext(&context);
    dialogState.dialogOpen = 1;  // no mask is asked for inside the dialog
    blocksBefore = w16test::LiveGlobalBlocks();
  }

  void TearDown() override {
    FreePreviewPanes();
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore) << "a pane picture was not freed";
    dialogState.dialogOpen = 0;
    DrawDibClose(context.hDrawDib);
    w16test::ResetUser();
  }

  // Set-up as the dialog does it: panes, then windows, then the placeholders go.
  void OpenPanes() {
    ASSERT_EQ(InitPreviewPanes(parent, ServeFrames, &info), 1);
    ASSERT_EQ(CreatePreviewWindows(parent), 1);
    DestroyWindow(GetDlgItem(parent, IDC_ORIGINAL_PLACEHOLDER));
    DestroyWindow(GetDlgItem(parent, IDC_PREVIEW_PLACEHOLDER));
    UpdateWindow(context.hwndOriginal);
    UpdateWindow(context.hwndPreview);
  }

  StatusCode RenderPreview(u32 position) {
    return RenderPreviewFrame(context.hwndPreview, position, context.frameCount, ServeFrames,
                              context.paramSize, info.depthFlags, KeepBlock, InvertPicture);
  }

  static COLORREF Picture(HWND pane) { return w16test::WindowPixel(pane, 1, 1); }

  HWND parent = 0;
  PluginInfo info{};
  ShellContext context{};
  long blocksBefore = 0;
};

TEST_F(Panes, SetUpTakesPlaceAndSizeFromThePlaceholders) {
  w16test::SetDisplayDepth(32);
  ASSERT_EQ(InitPreviewPanes(parent, ServeFrames, &info), 1);
  // Two requests for the clip's first frame at the size of 220, 24 bits.
  ASSERT_EQ(paneHost.fetches.size(), 2u);
  for (const Fetch& f : paneHost.fetches) {
    EXPECT_EQ(f.frame, kFrameBase);
    EXPECT_EQ(f.width, 160);
    EXPECT_EQ(f.height, 118);
    EXPECT_EQ(f.bitCount, 24);
  }
  for (const PaneImage* pane : {&originalPane, &previewPane}) {
    EXPECT_EQ(Value(pane->width), 160);
    EXPECT_EQ(Value(pane->height), 118);
    EXPECT_EQ(Value(pane->hwnd), parent);
    EXPECT_EQ(Value(pane->hDrawDib), Value(context.hDrawDib));
    EXPECT_EQ(Value(pane->screenDepth), 24);  // 32 bits per pixel count as 24
    EXPECT_EQ(Value(pane->imageDepth), 24);
    EXPECT_EQ(Value(pane->drawFlags), 0);
    EXPECT_NE(Value(pane->header), nullptr);
  }
  EXPECT_EQ(Value(originalPane.x), 40);
  EXPECT_EQ(Value(originalPane.y), 30);
  EXPECT_EQ(Value(previewPane.x), 258);
  EXPECT_EQ(Value(previewPane.y), 30);
  EXPECT_EQ(Value(originalPane.ownsCopy), 0);
  EXPECT_EQ(Value(previewPane.ownsCopy), 1);
  EXPECT_EQ(Value(previewPane.refetch), 0);
  EXPECT_EQ(Value(originalPane.srcHeader), nullptr);
  // The Preview keeps the frame as its source and shows a private black picture.
  ASSERT_NE(Value(previewPane.srcHeader), nullptr);
  EXPECT_NE(Value(previewPane.header), Value(previewPane.srcHeader));
  EXPECT_EQ(std::memcmp(Value(previewPane.header), Value(previewPane.srcHeader), 40), 0);
  EXPECT_EQ(static_cast<u8*>(Value(previewPane.bits)),
            reinterpret_cast<u8*>(Value(previewPane.header)) + 40);
  const u8* bits = static_cast<const u8*>(previewPane.bits);
  for (u32 k = 0; k < 480u * 118; ++k) ASSERT_EQ(bits[k], 0) << k;
}

TEST_F(Panes, SetUpFailuresReleaseWhatWasTaken) {
  // The first fetch fails; the second; the Preview picture cannot be allocated.
  paneHost.result = [](size_t index) -> i16 { return index == 0 ? 0 : 1; };
  EXPECT_EQ(InitPreviewPanes(parent, ServeFrames, &info), 0);
  EXPECT_EQ(paneHost.fetches.size(), 1u);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);

  paneHost = PaneHost{};
  paneHost.result = [](size_t index) -> i16 { return index == 1 ? -3 : 1; };
  EXPECT_EQ(InitPreviewPanes(parent, ServeFrames, &info), 0);
  EXPECT_EQ(Value(originalPane.header), nullptr);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);

  paneHost = PaneHost{};
  paneHost.afterAllocation = [](size_t index) {
    if (index == 1) w16test::FailAllocation(1);  // the next one: the Preview's picture
  };
  EXPECT_EQ(InitPreviewPanes(parent, ServeFrames, &info), StatusNoMemory);
  EXPECT_EQ(Value(originalPane.header), nullptr);
  EXPECT_EQ(Value(previewPane.header), nullptr);
  EXPECT_EQ(Value(previewPane.srcHeader), nullptr);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);
}

TEST_F(Panes, FramesThePipelineCannotRenderCountAsFailedFetches) {
  const std::function<void(BITMAPINFOHEADER&)> faults[] = {
      [](BITMAPINFOHEADER& h) { h.biWidth = -160; },
      [](BITMAPINFOHEADER& h) { h.biHeight = 0; },
      [](BITMAPINFOHEADER& h) { h.biBitCount = 7; },
      [](BITMAPINFOHEADER& h) { h.biSize = 12; },
  };
  for (const auto& fault : faults) {
    paneHost = PaneHost{};
    paneHost.alterHeader = fault;
    EXPECT_EQ(InitPreviewPanes(parent, ServeFrames, &info), 0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);
  }
}

// The pane pictures and the eyedropper read 24-bit rows: a frame the host serves at another
// depth than asked is refused, at set-up, for the Original pane and for a Preview refetch.
TEST_F(Panes, FramesAtAnotherDepthThanAskedCountAsFailedFetches) {
  for (u16 depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    for (size_t wrongFetch : {0, 1}) {
      paneHost = PaneHost{};
      paneHost.alterHeader = [depth, wrongFetch](BITMAPINFOHEADER& h) {
        if (paneHost.fetches.size() - 1 == wrongFetch) h.biBitCount = depth;
      };
      EXPECT_EQ(InitPreviewPanes(parent, ServeFrames, &info), 0) << "fetch " << wrongFetch;
      EXPECT_EQ(Value(originalPane.header), nullptr);
      EXPECT_EQ(Value(previewPane.srcHeader), nullptr);
      EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);
    }
  }

  OpenPanes();
  paneHost.alterHeader = [](BITMAPINFOHEADER& h) { h.biBitCount = 32; };
  EXPECT_EQ(ShowOriginalFrame(context.hwndOriginal, 3, ServeFrames, &info), 0);
  EXPECT_EQ(Value(originalPane.header), nullptr);
  u16 red = 0, green = 0, blue = 0;
  EXPECT_EQ(PickPreviewPixel(&red, &green, &blue, 1, 1, originalPane.header), 0);

  previewPane.refetch = 1;
  EXPECT_EQ(RenderPreview(2), 0);
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(Picture(context.hwndPreview), kBlack);
  paneHost.alterHeader = nullptr;
  EXPECT_EQ(RenderPreview(2), 1);
  EXPECT_EQ(Picture(context.hwndPreview), Inverted(FrameColour(kFrameBase + 2)));
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore + 2);  // the Preview's frame and picture
}

TEST_F(Panes, WindowsLieOverThePlaceholdersInASunkenBorder) {
  OpenPanes();
  EXPECT_EQ(GetWindowWord(Value(context.hwndPreview), 0), 1);
  EXPECT_EQ(GetWindowWord(Value(context.hwndOriginal), 0), 0);
  EXPECT_EQ(Value(previewPane.hwnd), Value(context.hwndPreview));
  EXPECT_EQ(Value(originalPane.hwnd), Value(context.hwndOriginal));
  RECT rect{};
  GetClientRect(context.hwndOriginal, &rect);
  EXPECT_EQ(rect.right, 163);
  EXPECT_EQ(rect.bottom, 121);
  POINT corner{0, 0};
  ClientToScreen(context.hwndPreview, &corner);
  ScreenToClient(parent, &corner);
  EXPECT_EQ(corner.x, 259);
  EXPECT_EQ(corner.y, 31);
  // From the first paint on the picture's origin is 1, 1.
  EXPECT_EQ(Value(originalPane.x), 1);
  EXPECT_EQ(Value(originalPane.y), 1);

  const HWND pane = context.hwndOriginal;
  const int w = 160, h = 118;
  struct Pixel {
    int x, y;
    COLORREF colour;
  };
  const Pixel pixels[] = {
      {0, 0, kBlack},         {w + 1, 0, kBlack},      {0, h + 1, kBlack},
      {w + 2, 0, kWhite},     {w + 2, h + 2, kWhite},  {0, h + 2, kWhite},
      {1, 1, FrameColour(kFrameBase)},                 {w, h, FrameColour(kFrameBase)},
      {w + 1, 1, kGrey},      {1, h + 1, kGrey},
  };
  for (const Pixel& p : pixels) {
    EXPECT_EQ(w16test::WindowPixel(pane, p.x, p.y), p.colour) << p.x << ", " << p.y;
  }
  // The Preview's private picture is black until the first render.
  EXPECT_EQ(Picture(Value(context.hwndPreview)), kBlack);
  EXPECT_EQ(w16test::WindowPixel(Value(context.hwndPreview), w + 1, h), kGrey);

  // A second dialog finds the class registered.
  EXPECT_EQ(CreatePreviewWindows(parent), 1);
}

TEST_F(Panes, BorderIsRaisedOnRequest) {
  OpenPanes();
  const HDC hdc = GetDC(context.hwndOriginal);
  RECT rect{10, 10, 20, 20};
  Draw3DBorder(hdc, &rect, 1);
  ReleaseDC(context.hwndOriginal, hdc);
  EXPECT_EQ(w16test::WindowPixel(Value(context.hwndOriginal), 10, 15), kWhite);
  EXPECT_EQ(w16test::WindowPixel(Value(context.hwndOriginal), 15, 10), kWhite);
  EXPECT_EQ(w16test::WindowPixel(Value(context.hwndOriginal), 20, 15), kBlack);
  EXPECT_EQ(w16test::WindowPixel(Value(context.hwndOriginal), 15, 20), kBlack);
}

TEST_F(Panes, OnlyTheOriginalPaneReachesThePaneHook) {
  context.paneHook = RecordingPaneHook;
  OpenPanes();
  // The Preview's creation messages come before its window word is set, so they are routed
  // as the Original's; from then on only the Original pane reaches the hook.
  for (const PaneHookCall& call : paneHookCalls) {
    if (call.hwnd == context.hwndPreview) {
      EXPECT_TRUE(call.msg == WM_NCCREATE || call.msg == WM_CREATE || call.msg == WM_MOVE ||
                  call.msg == WM_SIZE || call.msg == WM_SHOWWINDOW)
          << std::hex << call.msg;
    }
  }
  paneHookCalls.clear();
  for (HWND pane : {context.hwndPreview, context.hwndOriginal}) {
    InvalidateRect(pane, nullptr, TRUE);
    UpdateWindow(pane);
  }
  ASSERT_FALSE(paneHookCalls.empty());
  for (const PaneHookCall& call : paneHookCalls) EXPECT_EQ(call.hwnd, Value(context.hwndOriginal));
  const PaneHookCall* paint = nullptr;
  for (const PaneHookCall& call : paneHookCalls)
    if (call.msg == WM_PAINT) paint = &call;
  ASSERT_NE(paint, nullptr);
  // WM_PAINT arrives after the picture is drawn, naming the Original's record.
  EXPECT_EQ(paint->painted, &originalPane);
  EXPECT_EQ(paint->pictureAtPaint, FrameColour(kFrameBase));

  // -1 falls through to DefWindowProc; any other result, sign-extended, is the answer.
  const LPARAM inside = MAKELONG(5, 5);
  paneHookResult = -1;
  const LRESULT byDefault = SendMessage(context.hwndOriginal, WM_NCHITTEST, 0, inside);
  EXPECT_EQ(byDefault, DefWindowProc(Value(context.hwndOriginal), WM_NCHITTEST, 0, inside));
  paneHookResult = -2;
  EXPECT_EQ(SendMessage(Value(context.hwndOriginal), WM_NCHITTEST, 0, inside), -2);
  paneHookResult = 7;
  EXPECT_EQ(SendMessage(Value(context.hwndOriginal), WM_NCHITTEST, 0, inside), 7);
  const size_t calls = paneHookCalls.size();
  SendMessage(context.hwndPreview, WM_NCHITTEST, 0, inside);
  EXPECT_EQ(paneHookCalls.size(), calls);
  EXPECT_EQ(PaneImageFromLParam(0), nullptr);
}

TEST_F(Panes, OriginalFrameIsReplacedOrLeftEmpty) {
  OpenPanes();
  const HWND pane = context.hwndOriginal;
  EXPECT_EQ(ShowOriginalFrame(pane, 3, ServeFrames, &info), 1);
  EXPECT_EQ(paneHost.fetches.back().frame, kFrameBase + 3);
  EXPECT_EQ(paneHost.fetches.back().bitCount, 24);
  EXPECT_EQ(Picture(pane), FrameColour(kFrameBase + 3));
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore + 3);  // two frames and the picture

  // A failed fetch leaves the pane empty: light grey inside its border.
  paneHost.result = [](size_t) -> i16 { return 0; };
  EXPECT_EQ(ShowOriginalFrame(pane, 4, ServeFrames, &info), 0);
  EXPECT_EQ(Value(originalPane.header), nullptr);
  InvalidateRect(pane, nullptr, TRUE);
  UpdateWindow(pane);
  EXPECT_EQ(Picture(pane), kGrey);
  EXPECT_EQ(w16test::WindowPixel(pane, 0, 0), kBlack);
  EXPECT_EQ(RealizePanePalette(&originalPane, 1), 0);

  paneHost.result = nullptr;
  EXPECT_EQ(ShowOriginalFrame(pane, 5, ServeFrames, &info), 1);
  EXPECT_EQ(Picture(pane), FrameColour(kFrameBase + 5));
}

TEST_F(Panes, PreviewRendersTheCachedFrameUnlessAskedToRefetch) {
  OpenPanes();
  const HWND pane = context.hwndPreview;
  const size_t fetches = paneHost.fetches.size();
  EXPECT_EQ(RenderPreview(2), 1);
  EXPECT_EQ(paneHost.fetches.size(), fetches);  // the cached frame of position 0
  EXPECT_EQ(Picture(pane), Inverted(FrameColour(kFrameBase)));

  previewPane.refetch = 1;
  EXPECT_EQ(RenderPreview(2), 1);
  ASSERT_EQ(paneHost.fetches.size(), fetches + 1);
  EXPECT_EQ(paneHost.fetches.back().frame, kFrameBase + 2);
  EXPECT_EQ(Picture(pane), Inverted(FrameColour(kFrameBase + 2)));
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore + 3);  // the old source was freed

  // A failed refetch keeps the cached frame and the picture.
  paneHost.result = [](size_t) -> i16 { return 0; };
  const int rendersBefore = renders;
  EXPECT_EQ(RenderPreview(4), 0);
  EXPECT_EQ(renders, rendersBefore);
  EXPECT_EQ(Picture(pane), Inverted(FrameColour(kFrameBase + 2)));
  // So does a frame that does not fit the Preview's picture.
  paneHost.result = nullptr;
  paneHost.alterHeader = [](BITMAPINFOHEADER& h) { h.biWidth = 80; };
  EXPECT_EQ(RenderPreview(4), 0);
  EXPECT_EQ(renders, rendersBefore);
  paneHost.alterHeader = nullptr;
  previewPane.refetch = 0;
  EXPECT_EQ(RenderPreview(4), 1);
  EXPECT_EQ(Picture(pane), Inverted(FrameColour(kFrameBase + 2)));
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore + 3);
}

TEST_F(Panes, RenderStatusIsReturnedWithoutRepainting) {
  OpenPanes();
  const HWND pane = context.hwndPreview;
  renderStatus = 330;
  EXPECT_EQ(RenderPreview(0), 330);
  EXPECT_EQ(Picture(pane), kBlack);
  // Statuses up to 1 count as done.
  renderStatus = 0;
  EXPECT_EQ(RenderPreview(0), 1);
  EXPECT_EQ(Picture(pane), Inverted(FrameColour(kFrameBase)));
}

TEST_F(Panes, FreedPanesDrawOnlyTheirBorders) {
  OpenPanes();
  EXPECT_EQ(FreePreviewPanes(), 1);
  for (PaneImage* pane : {&originalPane, &previewPane}) {
    EXPECT_EQ(Value(pane->header), nullptr);
    EXPECT_EQ(Value(pane->bits), nullptr);
    EXPECT_EQ(Value(pane->srcHeader), nullptr);
    EXPECT_EQ(Value(pane->srcBits), nullptr);
    EXPECT_EQ(RealizePanePalette(pane, 0), 0);
    InvalidateRect(pane->hwnd, nullptr, TRUE);
    UpdateWindow(pane->hwnd);
    EXPECT_EQ(Picture(Value(pane->hwnd)), kGrey);
    EXPECT_EQ(w16test::WindowPixel(Value(pane->hwnd), 0, 1), kBlack);
  }
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);
  // Nothing to render from once the panes are gone.
  EXPECT_EQ(RenderPreview(0), 0);
  EXPECT_EQ(renders, 0);
}

}  // namespace
