// The two preview panes of the effect dialog. The Original pane shows the host's frame at the
// Original slider's position; the Preview pane keeps the frame at the Preview slider's
// position as its source and shows a private picture with the effect applied. Each pane is a
// "ZRPREW" child window laid over a placeholder static of the dialog and drawn with DrawDib on
// the host's DrawDib handle.
#include <cstring>
#include <initializer_list>

#include "shell/shell.h"

// Both records start zeroed. A null header means the pane has no picture, and the release and
// drawing code tests for that.
PaneImage originalPane;
PaneImage previewPane;

namespace {

constexpr char kPaneClass[] = "ZRPREW";
constexpr u16 kWorkingDepth = 24;
// What a pane hook receives in lParam of WM_PAINT: a token naming one of the two records
// (a native pointer does not fit the 32-bit message argument).
constexpr LPARAM kOriginalPaneToken = 1;
constexpr LPARAM kPreviewPaneToken = 2;

// ---- Frames --------------------------------------------------------------------------------

u32 PictureStride(const BITMAPINFOHEADER FAR* header) {
  // Rows are padded to 4 bytes: at 24 bits a width of 5 needs 15 bytes and takes 16, while a width
  // of 4 needs exactly 12.
  return (static_cast<u32>(header->biWidth) * header->biBitCount / 8 + 3) & ~3u;
}

u32 ColourTableBytes(const BITMAPINFOHEADER FAR* header) {
  // Each colour takes 4 bytes, so an 8-bit picture with 256 colours used has a table of 1024
  // bytes. Other depths count as having none.
  return header->biBitCount == 8 ? header->biClrUsed * 4 : 0;
}

// Unlocks and frees the global block that holds the picture at `header`.
void FreePictureBlock(const void FAR* header) {
  // The handle is recovered from the pointer, so no one has to keep it. `header` must therefore be
  // non-null and the start of a global block.
  const HGLOBAL block = GlobalHandle(header);
  GlobalUnlock(block);
  GlobalFree(block);
}

// Asks the host for frame `frameNumber` at the pane's size and the given depth. Above 0: the
// frame is in `out` and belongs to the plug-in. The frame is outside input: one that the
// pipeline could not render, or one at another depth than asked (the pane pictures and the
// eyedropper read 24-bit rows), is given back and counts as a failed fetch.
i16 RequestPaneFrame(HostCallbackProc callback, const PaneImage& pane, u32 frameNumber,
                     u16 bitCount, u16 depthFlags, FrameRef FAR* out) {
  BITMAPINFOHEADER request{};
  request.biSize = sizeof(BITMAPINFOHEADER);
  request.biWidth = pane.width;
  request.biHeight = pane.height;
  request.biPlanes = 1;
  request.biBitCount = bitCount;
  request.biCompression = BI_RGB;
  out->header = nullptr;
  out->bits = nullptr;
  const i16 result = callback(HostGetFrame, frameNumber, out, &request);
  if (result <= 0) return result;
  if (CheckHostFrame(out->header, out->bits, depthFlags) != StatusDone ||
      out->header->biBitCount != bitCount) {
    if (out->header != nullptr) FreePictureBlock(out->header);
    return 0;
  }
  return result;
}

// A refetched Preview source must fit the private picture it is rendered into.
bool FitsPreviewPicture(const FrameRef& frame) {
  // The private picture is allocated once, for the first frame's size and depth. A source of
  // another shape would not match its rows, so it is turned down.
  const BITMAPINFOHEADER FAR* picture = previewPane.header;
  return picture != nullptr && frame.header->biWidth == picture->biWidth &&
         frame.header->biHeight == picture->biHeight &&
         frame.header->biBitCount == picture->biBitCount;
}

// ---- Window placement ----------------------------------------------------------------------

// The top-left corner of a dialog item in the dialog's client coordinates.
POINT ItemOrigin(HWND hDlg, int id) {
  RECT rect{};
  GetWindowRect(GetDlgItem(hDlg, id), &rect);
  POINT corner{rect.left, rect.top};
  ScreenToClient(hDlg, &corner);
  return corner;
}

// Both panes take their size from the Original placeholder; only their corners differ.
void PlacePanes(HWND hDlg) {
  RECT size{};
  GetWindowRect(GetDlgItem(hDlg, IDC_ORIGINAL_PLACEHOLDER), &size);
  const POINT original = ItemOrigin(hDlg, IDC_ORIGINAL_PLACEHOLDER);
  const POINT preview = ItemOrigin(hDlg, IDC_PREVIEW_PLACEHOLDER);
  for (PaneImage* pane : {&originalPane, &previewPane}) {
    pane->hDrawDib = Shell()->hDrawDib;
    pane->width = static_cast<i16>(size.right - size.left);
    pane->height = static_cast<i16>(size.bottom - size.top);
    // The pane windows do not exist yet, but QueryPaneDisplay and AttachPaneImage need a window
    // for their device context. The dialog stands in until CreatePaneWindow sets the real one.
    pane->hwnd = hDlg;
  }
  originalPane.x = original.x;
  originalPane.y = original.y;
  previewPane.x = preview.x;
  previewPane.y = preview.y;
}

bool RegisterPaneClass(HINSTANCE instance) {
  WNDCLASS wc{};
  // The class may be left from an earlier opening of the dialog, and registering the same name
  // twice fails.
  if (GetClassInfo(instance, kPaneClass, &wc)) return true;
  wc.style = 0;
  wc.lpfnWndProc = ZRPREWPROC;
  wc.cbClsExtra = 0;
  // Two extra bytes per window hold the word that tells the Preview pane (1) from the Original
  // pane (0). CreatePaneWindow writes it and ZRPREWPROC reads it.
  wc.cbWndExtra = 2;
  wc.hInstance = instance;
  wc.hIcon = 0;
  // Without a class cursor, a cursor set by the pane hook is not replaced at each mouse move.
  wc.hCursor = 0;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kPaneClass;
  return RegisterClass(&wc) != 0;
}

HWND CreatePaneWindow(HWND hDlg, PaneImage& pane, WORD isPreview) {
  const HINSTANCE instance = Shell()->hInstance;
  // The extra 3 pixels hold the border. For a pane 100 wide the window is 103 wide: border lines
  // in columns 0 and 102, picture in columns 1 to 100.
  const HWND window = CreateWindow(kPaneClass, "", WS_CHILD | WS_VISIBLE, pane.x + 1, pane.y + 1,
                                   pane.width + 3, pane.height + 3, hDlg, 0, instance, nullptr);
  pane.hwnd = window;
  SetWindowWord(window, 0, isPreview);
  return window;
}

// ---- Painting ------------------------------------------------------------------------------

// The sunken frame around the picture, the picture, then the pane hook's turn.
void PaintPane(HWND hwnd, PaneImage& pane) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  // From here on x and y are relative to the pane's own window, past the border. The dialog
  // coordinates from PlacePanes were needed only to create the window.
  pane.x = 1;
  pane.y = 1;
  RECT frame{0, 0, static_cast<i16>(pane.width + 2), static_cast<i16>(pane.height + 2)};
  Draw3DBorder(hdc, &frame, 0);
  // DrawPane takes its own device context, so it redraws the whole picture and not just the
  // invalid part.
  EndPaint(hwnd, &ps);
  // Only the Preview pane, and only while its dialog is the active window, draws with its own
  // flags; otherwise DrawPane asks for background palette use.
  const bool active = &pane == &previewPane && GetActiveWindow() == GetParent(hwnd);
  DrawPane(&pane, active ? 1 : 0);
}

}  // namespace

// The tokens are sent with WM_PAINT only; a value that is neither token gives null.
PaneImage FAR* PaneImageFromLParam(LPARAM lParam) {
  if (lParam == kOriginalPaneToken) return &originalPane;
  if (lParam == kPreviewPaneToken) return &previewPane;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Set-up and release
// ---------------------------------------------------------------------------------------------

StatusCode InitPreviewPanes(HWND hDlg, HostCallbackProc callback, PluginInfo FAR* info) {
  // Must come first: the frame requests below use the pane size set here, and the display query
  // uses the window.
  PlacePanes(hDlg);
  const u32 first = Shell()->frameBase;

  FrameRef frame;
  if (RequestPaneFrame(callback, originalPane, first, kWorkingDepth, info->depthFlags, &frame) <= 0)
    return 0;
  // Set before AttachPaneImage, which reads it to decide whether the frame is shown directly or
  // kept as a source.
  originalPane.ownsCopy = 0;
  QueryPaneDisplay(&originalPane, &frame);
  AttachPaneImage(&originalPane, &frame);

  const u16 depth = ChooseWorkingDepth(kWorkingDepth, info->depthFlags);
  if (RequestPaneFrame(callback, previewPane, first, depth, info->depthFlags, &frame) <= 0) {
    // The Original pane already holds its frame, so a failure here must release it.
    FreePane(&originalPane);
    return 0;
  }
  previewPane.ownsCopy = 1;
  // The frame just fetched already serves as the source, so the first render need not ask for it
  // again.
  previewPane.refetch = 0;
  QueryPaneDisplay(&previewPane, &frame);
  const StatusCode r = AttachPaneImage(&previewPane, &frame);
  // When the private picture cannot be allocated, the Preview source is already attached, so
  // freeing both panes releases everything fetched.
  if (r >= 2) {
    FreePane(&originalPane);
    FreePane(&previewPane);
    return r;
  }
  return 1;
}

// Needs the positions and sizes that InitPreviewPanes sets. It does no drawing itself; the
// pictures appear when the windows are painted.
i16 CreatePreviewWindows(HWND hDlg) {
  ShellContext FAR* shell = Shell();
  if (!RegisterPaneClass(shell->hInstance)) return 0;
  shell->hwndPreview = CreatePaneWindow(hDlg, previewPane, 1);
  shell->hwndOriginal = CreatePaneWindow(hDlg, originalPane, 0);
  return 1;
}

void QueryPaneDisplay(PaneImage FAR* pane, FrameRef FAR* frame) {
  const HDC hdc = GetDC(pane->hwnd);
  u16 depth = 0;
  if (hdc != 0) {
    // Colour bits can be spread over planes: 4 planes of 1 bit make a depth of 4. The result is
    // capped below, so a 32-bit screen counts as 24.
    depth = static_cast<u16>(GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES));
    ReleaseDC(pane->hwnd, hdc);
  }
  pane->screenDepth = depth > 24 ? 24 : depth;
  pane->drawFlags = 0;
  pane->imageDepth = frame->header->biBitCount;
}

StatusCode AttachPaneImage(PaneImage FAR* pane, FrameRef FAR* frame) {
  // Either way the pane takes over the frame's block. Without a private copy it is the picture
  // shown; with one it is only the source, and a second block is made for the result.
  if (pane->ownsCopy == 0) {
    pane->header = frame->header;
    pane->bits = frame->bits;
  } else {
    pane->srcHeader = frame->header;
    pane->srcBits = frame->bits;
    const BITMAPINFOHEADER FAR* source = frame->header;
    const u32 leading = source->biSize + ColourTableBytes(source);
    // A 24-bit picture of 100 by 80 with a 40-byte header takes 40 + 300 * 80 = 24040 bytes.
    const u32 size = leading + PictureStride(source) * static_cast<u32>(source->biHeight);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    u8 FAR* picture = static_cast<u8 FAR*>(GlobalLock(block));
    // Locking a zero handle also gives null, so this one test covers both a failed allocation and
    // a failed lock.
    if (picture == nullptr) {
      if (block != 0) GlobalFree(block);
      return StatusNoMemory;
    }
    // Only the header and colour table are copied. The pixels stay zero until RenderPreviewFrame
    // fills them.
    hmemcpy(picture, source, static_cast<long>(leading));
    pane->header = reinterpret_cast<BITMAPINFOHEADER FAR*>(picture);
    pane->bits = picture + leading;
  }
  const HDC hdc = GetDC(pane->hwnd);
  if (hdc != 0) {
    DrawDibBegin(pane->hDrawDib, hdc, pane->width, pane->height, pane->header,
                 pane->header->biWidth, pane->header->biHeight, 0);
    ReleaseDC(pane->hwnd, hdc);
  }
  return StatusDone;
}

// Pointers are cleared as their blocks go, so a second call frees nothing twice and a later paint
// finds no picture. Size, position and window are kept for the next fetch.
void FreePane(PaneImage FAR* pane) {
  DrawDibEnd(pane->hDrawDib);
  if (pane->header != nullptr) {
    FreePictureBlock(pane->header);
    pane->header = nullptr;
    pane->bits = nullptr;
  }
  if (pane->srcHeader != nullptr) {
    FreePictureBlock(pane->srcHeader);
    pane->srcHeader = nullptr;
    pane->srcBits = nullptr;
  }
}

i16 FreePreviewPanes() {
  FreePane(&originalPane);
  FreePane(&previewPane);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Showing frames
// ---------------------------------------------------------------------------------------------

i16 ShowOriginalFrame(HWND hwnd, u32 position, HostCallbackProc callback, PluginInfo FAR* info) {
  // Read before FreePane clears the header, so that the new frame keeps the depth of the old one
  // as its starting choice.
  const u16 current =
      originalPane.header != nullptr ? originalPane.header->biBitCount : kWorkingDepth;
  const u16 depth = ChooseWorkingDepth(current, info->depthFlags);
  // The old frame goes before the new one is fetched, so after a failed fetch the pane is empty
  // and its next paint shows just the border.
  FreePane(&originalPane);
  FrameRef frame;
  if (RequestPaneFrame(callback, originalPane, Shell()->frameBase + position, depth,
                       info->depthFlags, &frame) <= 0) {
    return 0;
  }
  // The result can be ignored: with ownsCopy at 0 this call allocates nothing and returns
  // StatusDone.
  AttachPaneImage(&originalPane, &frame);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  return 1;
}

StatusCode RenderPreviewFrame(HWND hwnd, u32 position, u32 frameCount, HostCallbackProc callback,
                              u16 paramSize, u16 depthFlags, InterpolateProc interpolate,
                              RenderProc render) {
  if (previewPane.refetch == 1) {
    FrameRef frame;
    const u32 number = Shell()->frameBase + position;
    if (RequestPaneFrame(callback, previewPane, number, kWorkingDepth, depthFlags, &frame) <= 0)
      return 0;
    if (!FitsPreviewPicture(frame)) {
      // The frame belongs to the plug-in by now, so it is freed here; the previous source stays in
      // place.
      FreePictureBlock(frame.header);
      return 0;
    }
    // The old source is released only once its replacement has been accepted.
    if (previewPane.srcHeader != nullptr) FreePictureBlock(previewPane.srcHeader);
    previewPane.srcHeader = frame.header;
    previewPane.srcBits = frame.bits;
  }
  // Nothing to render from or into once the panes are released.
  if (previewPane.srcHeader == nullptr || previewPane.header == nullptr) return 0;

  // Source and result are separate blocks, so each render starts from the host's frame and the
  // effect does not build up over repeated changes.
  const StatusCode r = ApplyEffectToImage(previewPane.srcHeader, previewPane.srcBits,
                                          previewPane.header, previewPane.bits, position,
                                          frameCount, paramSize, depthFlags, interpolate, render);
  // On an error the pane is not invalidated, and the caller gets the code itself; every other
  // outcome is reported as 1.
  if (r >= 2) return r;
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------------------

void Draw3DBorder(HDC hdc, const RECT FAR* rect, u16 raised) {
  const HGDIOBJ previous = SelectObject(hdc, GetStockObject(raised ? WHITE_PEN : BLACK_PEN));
  // LineTo leaves out its end point, so the top right corner falls to the second pen. Right and
  // bottom are drawn on, unlike in a usual RECT: for 0, 0, 102, 82 the lines lie in columns 0 and
  // 102 and rows 0 and 82.
  MoveTo(hdc, rect->left, rect->bottom - 1);
  LineTo(hdc, rect->left, rect->top);
  LineTo(hdc, rect->right, rect->top);
  SelectObject(hdc, GetStockObject(raised ? BLACK_PEN : WHITE_PEN));
  MoveTo(hdc, rect->right, rect->top);
  LineTo(hdc, rect->right, rect->bottom);
  // Runs one pixel past the left edge so that the bottom left corner is covered.
  LineTo(hdc, rect->left - 1, rect->bottom);
  SelectObject(hdc, previous);
}

void DrawPane(PaneImage FAR* pane, u16 active) {
  if (pane->header == nullptr || pane->hDrawDib == 0) return;
  const HDC hdc = GetDC(pane->hwnd);
  if (hdc == 0) return;
  const UINT flags = active ? pane->drawFlags : DDF_BACKGROUNDPAL;
  // The whole picture is stretched to the pane's size, so the two need not be equal.
  DrawDibDraw(pane->hDrawDib, hdc, pane->x, pane->y, pane->width, pane->height, pane->header,
              pane->bits, 0, 0, pane->header->biWidth, pane->header->biHeight, flags);
  ReleaseDC(pane->hwnd, hdc);
}

// Returns what DrawDibRealize reports, the number of palette entries that changed, or 0 when there
// is no picture or device context.
u16 RealizePanePalette(PaneImage FAR* pane, u16 background) {
  if (pane->header == nullptr) return 0;
  const HDC hdc = GetDC(pane->hwnd);
  if (hdc == 0) return 0;
  const u16 result = static_cast<u16>(DrawDibRealize(pane->hDrawDib, hdc, background));
  ReleaseDC(pane->hwnd, hdc);
  return result;
}

// ---------------------------------------------------------------------------------------------
// The pane window
// ---------------------------------------------------------------------------------------------

LRESULT WINAPI ZRPREWPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const bool isPreview = GetWindowWord(hwnd, 0) != 0;
  PaneImage& pane = isPreview ? previewPane : originalPane;
  if (msg == WM_PAINT) {
    // Painting comes before the hook, so that what a hook draws, such as a position marker, lies
    // on top of the picture.
    PaintPane(hwnd, pane);
    lParam = isPreview ? kPreviewPaneToken : kOriginalPaneToken;
  }
  const PaneHookProc hook = Shell()->paneHook;
  // The hook's 16-bit result, sign-extended; -1 means not handled.
  const LRESULT r =
      !isPreview && hook != nullptr ? static_cast<LRESULT>(hook(hwnd, msg, wParam, lParam)) : -1;
  // WM_PAINT never goes on to the default procedure, because PaintPane has already validated the
  // window.
  if (r == -1 && msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
  return r;
}
