// Routines that the effects' dialog hooks and pane hooks share: the colour swatch and the
// colour chooser, control rectangles, the position marker, picking a pixel of the Original
// pane, focusing an edit, showing a slider position, the eyedropper pane hook, dragging markers
// on the Original pane (an item list's markers through one pane hook) and closing an open combo
// box list.
#include <cmath>
#include <cstring>

#include "hostlibs/pk3dui.h"
#include "shell/shell.h"

namespace {

// A stored position (in 1/800 of the pane's size) as a pixel column or row of the pane.
i16 PanePixel(i16 paneSize, i16 position) {
  const double pixel = static_cast<double>(static_cast<u16>(paneSize)) * position * 0.00125;
  return static_cast<i16>(static_cast<i32>(std::trunc(pixel)));
}

void DrawLine(HDC hdc, int x0, int y0, int x1, int y1) {
  MoveTo(hdc, x0, y0);
  LineTo(hdc, x1, y1);
}

// The four arms of the marker, each covering the pixels 2 to 9 away from the centre.
void DrawMarkerArms(HDC hdc, int px, int py) {
  DrawLine(hdc, px, py - 2, px, py - 10);
  DrawLine(hdc, px, py + 2, px, py + 10);
  DrawLine(hdc, px - 2, py, px - 10, py);
  DrawLine(hdc, px + 2, py, px + 10, py);
}

// The white lines beside each arm, so that the marker shows on any picture.
void DrawMarkerEdges(HDC hdc, int px, int py) {
  DrawLine(hdc, px - 1, py - 2, px - 1, py - 10);
  DrawLine(hdc, px + 1, py - 2, px + 1, py - 10);
  DrawLine(hdc, px - 1, py + 2, px - 1, py + 10);
  DrawLine(hdc, px + 1, py + 2, px + 1, py + 10);
  DrawLine(hdc, px - 2, py - 1, px - 10, py - 1);
  DrawLine(hdc, px - 2, py + 1, px - 10, py + 1);
  DrawLine(hdc, px + 2, py - 1, px + 10, py - 1);
  DrawLine(hdc, px + 2, py + 1, px + 10, py + 1);
}

// Custom colours 8..15 offered by the colour chooser beside the system colours 0..7: white,
// warm and cool light tints, and greys, the colours the light effects are mostly given.
constexpr COLORREF kExtraCustomColours[8] = {
    RGB(255, 255, 255), RGB(255, 255, 192), RGB(255, 224, 160), RGB(255, 192, 128),
    RGB(192, 224, 255), RGB(160, 192, 255), RGB(192, 192, 192), RGB(128, 128, 128),
};

// The size of the colour chooser's record in its 16-bit form.
constexpr DWORD kChooseColorRecordSize = 32;

// Reads a window's class name into a 32-byte buffer; returns its length.
int ReadClassName(HWND hwnd, char (&name)[32]) {
  name[0] = '\0';
  return GetClassName(hwnd, name, sizeof name);
}

// The Original pane that the eyedropper last saw painted; null until its first WM_PAINT.
PaneImage FAR* eyedropperPane = nullptr;

bool IsPreviewPaneWindow(HWND hwnd) { return GetWindowWord(hwnd, 0) == 1; }

i16 EyedropperSetCursor(HWND hwnd) {
  if (IsPreviewPaneWindow(hwnd)) return -1;
  SetCursor(LoadCursor(Shell()->hInstance, MAKEINTRESOURCE(IDC_EYEDROPPER)));
  return 0;
}

// A click picks the pixel under it; the pane's client coordinates are the picture's. Before
// the pane has been painted, or while it has no picture, nothing is picked.
i16 EyedropperClick(HWND hwnd, LPARAM lParam) {
  if (IsPreviewPaneWindow(hwnd)) return -1;
  if (eyedropperPane == nullptr || eyedropperPane->header == nullptr) return 0;
  u16 red = 0, green = 0, blue = 0;
  if (PickPreviewPixel(&red, &green, &blue, static_cast<i16>(LOWORD(lParam)),
                       static_cast<i16>(HIWORD(lParam)), eyedropperPane->header) == 1) {
    SendMessage(GetParent(hwnd), WM_COMMAND, CMD_COLOR_PICKED, RGB(red, green, blue));
  }
  return 0;
}

}  // namespace

void PaintColorSwatch(HDC hdc, HWND hDlg, u16 id, COLORREF colour, u16 mode) {
  RECT rect{};
  GetDlgItemInnerRect(hDlg, id, &rect);
  if (mode == 1) {
    const HBRUSH brush = IsWindowEnabled(GetDlgItem(hDlg, id))
                             ? CreateSolidBrush(colour)
                             : CreateHatchBrush(HS_FDIAGONAL, colour);
    FillRect(hdc, &rect, brush);
    DeleteObject(brush);
    return;
  }
  const HBRUSH brush = CreateSolidBrush(colour);
  const HGDIOBJ oldBrush = SelectObject(hdc, brush);
  Ellipse(hdc, rect.left, rect.top, rect.right, rect.bottom);
  SelectObject(hdc, oldBrush);
  DeleteObject(brush);
}

void GetDlgItemInnerRect(HWND hDlg, u16 id, RECT FAR* out) {
  GetWindowRect(GetDlgItem(hDlg, id), out);
  ScreenRectToClient(hDlg, out);
  out->left += 1;
  out->top += 1;
  out->right -= 1;
  out->bottom -= 1;
}

void ScreenRectToClient(HWND hwnd, RECT FAR* rect) {
  POINT topLeft{rect->left, rect->top};
  POINT bottomRight{rect->right, rect->bottom};
  ScreenToClient(hwnd, &topLeft);
  ScreenToClient(hwnd, &bottomRight);
  rect->left = topLeft.x;
  rect->top = topLeft.y;
  rect->right = bottomRight.x;
  rect->bottom = bottomRight.y;
}

u16 ChooseEffectColor(HWND owner, COLORREF initial, COLORREF FAR* out) {
  COLORREF customColours[16];
  for (int i = 0; i < 8; ++i) customColours[i] = GetSysColor(i);
  for (int i = 0; i < 8; ++i) customColours[8 + i] = kExtraCustomColours[i];

  CHOOSECOLOR cc{};
  cc.lStructSize = kChooseColorRecordSize;
  cc.hwndOwner = owner;
  cc.hInstance = 0;
  cc.rgbResult = initial;
  cc.lpCustColors = customColours;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  cc.lCustData = 0;
  cc.lpfnHook = nullptr;
  cc.lpTemplateName = nullptr;
  if (ChooseColor(&cc) == 0) return 0;
  *out = cc.rgbResult;
  return 1;
}

void DrawPositionMarker(HDC hdc, i16 y, i16 x, PaneImage FAR* pane, COLORREF colour) {
  const int px = PanePixel(pane->width, x);
  const int py = PanePixel(pane->height, y);

  const HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  DrawMarkerArms(hdc, px, py);
  SelectObject(hdc, oldPen);
  DeleteObject(pen);

  SetPixel(hdc, px - 1, py - 1, colour);
  SetPixel(hdc, px + 1, py - 1, colour);
  SetPixel(hdc, px - 1, py + 1, colour);
  SetPixel(hdc, px + 1, py + 1, colour);

  oldPen = SelectObject(hdc, GetStockObject(WHITE_PEN));
  DrawMarkerEdges(hdc, px, py);
  SelectObject(hdc, oldPen);
}

u16 PickPreviewPixel(u16 FAR* red, u16 FAR* green, u16 FAR* blue, i16 x, i16 y,
                     const BITMAPINFOHEADER FAR* header) {
  if (header == nullptr) return 0;
  const i16 lastColumn = static_cast<i16>(header->biWidth - 1);
  const i16 lastRow = static_cast<i16>(header->biHeight - 1);
  if (x < 0 || x > lastColumn || y < 0 || y > lastRow) return 0;

  // A packed bottom-up 24-bit picture: the pixels follow the header, rows of 4-byte multiples.
  const i32 stride = (header->biWidth + 1) * 3 / 4 * 4;
  const i32 row = header->biHeight - 1 - y;
  const u8 FAR* pixel = reinterpret_cast<const u8 FAR*>(header) + header->biSize +
                        static_cast<ptrdiff_t>(row) * stride + 3 * x;
  *blue = pixel[0];
  *green = pixel[1];
  *red = pixel[2];
  return 1;
}

u16 FocusAndSelectAll(HWND hDlg, u16 id) {
  if (!IsWindow(hDlg)) return 0;
  const HWND control = GetDlgItem(hDlg, id);
  if (control == 0) return 0;
  SetFocus(control);
  SendMessage(control, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
  return 1;
}

void SyncSliderToEdit(HWND hDlg, u16 code, i16 position, u16 editId, i16 FAR* field) {
  if (code == PK_SLIDER_FINAL) *field = position;
  SetDlgItemInt(hDlg, editId, static_cast<UINT>(position), TRUE);
}

i16 CALLBACK EyedropperPaneHook(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      eyedropperPane = PaneImageFromLParam(lParam);
      return 0;
    case WM_SETCURSOR:
      return EyedropperSetCursor(hwnd);
    case WM_LBUTTONDOWN:
      return EyedropperClick(hwnd, lParam);
    default:
      return -1;
  }
}

// ---------------------------------------------------------------------------------------------
// Marker dragging
// ---------------------------------------------------------------------------------------------

namespace {

constexpr int kMarkerHitHalf = 5;

// A marker's pixel on the pane: trunc(size x position x 0.00125), the product of the size and
// the position taken as an integer first.
int MarkerPixel(i16 paneSize, i16 position) {
  const long product = static_cast<long>(static_cast<u16>(paneSize)) * position;
  return static_cast<int>(std::trunc(static_cast<double>(product) * 0.00125));
}

// A pane point as a position in 1/800 of the pane's size: trunc(800 x (p / size)).
i16 PanePosition(i16 p, i16 paneSize) {
  return static_cast<i16>(std::trunc(POSITION_SCALE * (static_cast<double>(p) / paneSize)));
}

}  // namespace

void SetPaneCursor(u16 id) {
  SetCursor(id == 0 ? LoadCursor(0, IDC_ARROW) : LoadCursor(Shell()->hInstance, MAKEINTRESOURCE(id)));
}

bool MarkerHolds(const PaneImage FAR* pane, i16 x, i16 y, int px, int py) {
  const int mx = MarkerPixel(pane->width, x);
  const int my = MarkerPixel(pane->height, y);
  return px >= mx - kMarkerHitHalf && px < mx + kMarkerHitHalf && py >= my - kMarkerHitHalf &&
         py < my + kMarkerHitHalf;
}

bool PanePointToPosition(const PaneImage FAR* pane, i16 px, i16 py, i16 FAR* x, i16 FAR* y) {
  if (pane == nullptr || pane->width <= 0 || pane->height <= 0) return false;
  if (px < 0 || px > pane->width || py < 0 || py > pane->height) return false;
  *x = PanePosition(px, pane->width);
  *y = PanePosition(py, pane->height);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Item markers
// ---------------------------------------------------------------------------------------------

namespace {

constexpr COLORREF kCurrentMarker = RGB(0, 0, 0);
constexpr COLORREF kOtherMarker = RGB(0xC0, 0xC0, 0xC0);
i16 RecordWord(const u8 FAR* record, u16 offset) {
  i16 value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}
void SetRecordWord(u8 FAR* record, u16 offset, i16 value) { std::memcpy(record + offset, &value, sizeof value); }

i16 ItemX(const ItemMarkers& m, int k) { return RecordWord(ListRecord(*m.list, editedParams, k), m.list->xOffset); }
i16 ItemY(const ItemMarkers& m, int k) { return RecordWord(ListRecord(*m.list, editedParams, k), m.list->yOffset); }

// The first item (in index order) whose marker's hit box holds the point; -1 for none.
int ItemUnder(const ItemMarkers& m, int px, int py) {
  if (m.pane == nullptr) return -1;
  const int count = ListItemsInUse(*m.list, editedParams);
  for (int k = 0; k < count; ++k) {
    if (MarkerHolds(m.pane, ItemX(m, k), ItemY(m, k), px, py)) return k;
  }
  return -1;
}

void DrawItemMarker(const ItemMarkers& m, HDC hdc, int k, COLORREF colour) {
  DrawPositionMarker(hdc, ItemY(m, k), ItemX(m, k), m.pane, colour);
}

// Every item's marker but `skipped` (-1: none).
void DrawItemMarkers(const ItemMarkers& m, HWND hwnd, int skipped) {
  if (m.pane == nullptr) return;
  const HDC hdc = GetDC(hwnd);
  if (hdc == 0) return;
  const int count = ListItemsInUse(*m.list, editedParams);
  const int current = ListCurrent(*m.list, editedParams);
  for (int k = 0; k < count; ++k) {
    if (k == skipped || (m.currentOnTop != 0 && k == current)) continue;
    DrawItemMarker(m, hdc, k, k == current ? kCurrentMarker : kOtherMarker);
  }
  if (m.currentOnTop != 0 && current >= 0 && current < count && current != skipped) {
    DrawItemMarker(m, hdc, current, kCurrentMarker);
  }
  ReleaseDC(hwnd, hdc);
}

i16 ItemMarkersCommand(const ItemMarkers& m, HWND hwnd, WPARAM id) {
  switch (id) {
    case CMD_ITEM_ADDED:
      DrawItemMarkers(m, hwnd, -1);
      return 0;
    case CMD_ITEM_DELETED:
      if (m.pane != nullptr) DrawPane(m.pane, 0);
      DrawItemMarkers(m, hwnd, -1);
      return 0;
  }
  return -1;
}

// The cursor between the markers.
u16 IdleCursor(const ItemMarkers& m) { return m.eyedropper != 0 ? IDC_EYEDROPPER : 0; }

i16 TrackMarkerMouse(const ItemMarkers& m, WPARAM wParam, LPARAM lParam) {
  if ((wParam & MK_LBUTTON) != 0) {
    SetPaneCursor(m.dragging != 0 ? u16{IDC_DRAG_CROSS} : IdleCursor(m));
  } else {
    const bool over = ItemUnder(m, static_cast<i16>(LOWORD(lParam)), static_cast<i16>(HIWORD(lParam))) >= 0;
    SetPaneCursor(over ? u16{IDC_POINT_HAND} : IdleCursor(m));
  }
  return 0;
}

// The item becomes current and its marker leaves the picture while it is held.
void PickUpItem(ItemMarkers& m, HWND hwnd, int k) {
  SetCapture(hwnd);
  m.showItem(GetParent(hwnd), k);
  m.dragging = 1;
  SetPaneCursor(IDC_DRAG_CROSS);
  DrawPane(m.pane, 0);
  SetRecordWord(editedParams, m.list->currentOffset, static_cast<i16>(k));
  DrawItemMarkers(m, hwnd, k);
}

i16 PressOnMarkers(ItemMarkers& m, HWND hwnd, LPARAM lParam) {
  const i16 px = static_cast<i16>(LOWORD(lParam));
  const i16 py = static_cast<i16>(HIWORD(lParam));
  const int k = ItemUnder(m, px, py);
  if (k >= 0) {
    PickUpItem(m, hwnd, k);
    return 0;
  }
  if (m.eyedropper == 0 || m.pane == nullptr) return 0;
  u16 red = 0, green = 0, blue = 0;
  if (PickPreviewPixel(&red, &green, &blue, px, py, m.pane->header) == 1) {
    SendMessage(GetParent(hwnd), WM_COMMAND, CMD_COLOR_PICKED, static_cast<LPARAM>(RGB(red, green, blue)));
  }
  return 0;
}

i16 DropItem(ItemMarkers& m, HWND hwnd, LPARAM lParam) {
  if (m.dragging == 0) return -1;
  ReleaseCapture();
  m.dragging = 0;
  SetPaneCursor(0);
  const i16 px = static_cast<i16>(LOWORD(lParam));
  const i16 py = static_cast<i16>(HIWORD(lParam));
  i16 x = 0, y = 0;
  if (PanePointToPosition(m.pane, px, py, &x, &y)) {
    const int k = ListIndex(*m.list, editedParams);
    u8 FAR* edited = ListRecord(*m.list, editedParams, k);
    SetRecordWord(edited, m.list->xOffset, x);
    SetRecordWord(edited, m.list->yOffset, y);
    if (RecordWord(edited, m.list->stationaryOffset) == 1) {
      u8 FAR* other = ListRecord(*m.list, otherParams, k);
      SetRecordWord(other, m.list->xOffset, x);
      SetRecordWord(other, m.list->yOffset, y);
    }
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  return 0;
}

}  // namespace

i16 ItemMarkersPaneHook(ItemMarkers FAR* markers, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ItemMarkers& m = *markers;
  switch (msg) {
    case WM_PAINT:
      if (PaneImage FAR* pane = PaneImageFromLParam(lParam)) m.pane = pane;
      DrawItemMarkers(m, hwnd, -1);
      return 0;
    case WM_SETCURSOR:
      if (m.eyedropper == 0) return -1;
      SetPaneCursor(IDC_EYEDROPPER);
      return 1;
    case WM_COMMAND:
      return ItemMarkersCommand(m, hwnd, wParam);
    case WM_MOUSEMOVE:
      return TrackMarkerMouse(m, wParam, lParam);
    case WM_LBUTTONDOWN:
      return PressOnMarkers(m, hwnd, lParam);
    case WM_LBUTTONUP:
      return DropItem(m, hwnd, lParam);
  }
  return -1;
}

void CloseOpenDropDown() {
  HWND window = GetFocus();
  if (!IsWindow(window)) return;

  char name[32];
  int length = ReadClassName(window, name);
  AnsiLower(name);
  if (lstrcmpi(name, "edit") == 0) {
    window = GetParent(window);
    length = ReadClassName(window, name);
  }
  // The host library's classes start with P: their own names begin at the fourth character.
  const char* compared = name;
  if (length > 5 && (name[0] == 'P' || name[0] == 'p')) compared = name + 3;
  if (lstrcmpi(compared, "combobox") == 0) SendMessage(window, CB_SHOWDROPDOWN, FALSE, 0);
}
