// What tests can read back of windows and controls, pictures of windows, and the reset.
//
// SaveWindowPicture composes a window's client surface with its visible children on top at
// their places (group boxes first, behind the other controls; then the rest in creation
// order, each with its own children), and writes it as a 24-bit bottom-up BMP. Mouse-
// transparent controls (group boxes and the rectangle statics) add only the pixels they mark
// as ink (their frames), so that what the parent paints inside them shows.
#include <algorithm>
#include <cstdio>

#include "user_internal.h"
#include "win16/testing.h"

namespace w16::user {
namespace {

struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<u8> bgr;
};

// `root`: the window the picture is of, composed whole even when it is a transparent control.
void Compose(Canvas& canvas, const Window& w, int ox, int oy, bool root) {
  const Surface& s = w.surface;
  const bool masked = !root && !w.ink.empty();
  for (int y = 0; y < s.height; ++y) {
    const int cy = oy + y;
    if (cy < 0 || cy >= canvas.height) continue;
    for (int x = 0; x < s.width; ++x) {
      const int cx = ox + x;
      if (cx < 0 || cx >= canvas.width) continue;
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
      if (masked && (i >= w.ink.size() || !w.ink[i])) continue;
      const size_t o = (static_cast<size_t>(cy) * static_cast<size_t>(canvas.width) + static_cast<size_t>(cx)) * 3;
      for (int k = 0; k < 3; ++k) canvas.bgr[o + k] = s.bgr[i * 3 + k];
    }
  }
  std::vector<const Window*> children;
  for (HWND c : w.children)
    if (Window* k = W(c); k && (k->style & WS_VISIBLE)) children.push_back(k);
  std::stable_partition(children.begin(), children.end(),
                        [](const Window* k) { return IsGroupBox(*k); });
  std::stable_partition(children.begin(), children.end(),
                        [](const Window* k) { return !IsOpenDropDown(*k); });
  for (const Window* k : children) {
    const RECT f = FrameOf(k->style, true);
    Compose(canvas, *k, ox + k->rect.left + f.left, oy + k->rect.top + f.top, false);
  }
}

void PutLE(std::vector<u8>& out, u32 v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<u8>((v >> (8 * i)) & 0xFF));
}

std::vector<u8> Bmp(const Canvas& c) {
  const u32 stride = static_cast<u32>((c.width * 3 + 3) & ~3);
  const u32 image = stride * static_cast<u32>(c.height);
  std::vector<u8> out;
  out.reserve(54 + image);
  out.push_back('B');
  out.push_back('M');
  PutLE(out, 54 + image, 4);
  PutLE(out, 0, 4);
  PutLE(out, 54, 4);
  PutLE(out, 40, 4);
  PutLE(out, static_cast<u32>(c.width), 4);
  PutLE(out, static_cast<u32>(c.height), 4);
  PutLE(out, 1, 2);
  PutLE(out, 24, 2);
  PutLE(out, 0, 4);
  PutLE(out, image, 4);
  PutLE(out, 2835, 4);
  PutLE(out, 2835, 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  for (int y = c.height - 1; y >= 0; --y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(c.width) * 3;
    out.insert(out.end(), c.bgr.begin() + static_cast<long>(row),
               c.bgr.begin() + static_cast<long>(row + static_cast<size_t>(c.width) * 3));
    for (u32 pad = static_cast<u32>(c.width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

}  // namespace

bool ComposeWindow(HWND hwnd, int* width, int* height, std::vector<u8>* bgr) {
  Window* w = W(hwnd);
  if (!w) return false;
  Canvas c;
  c.width = w->surface.width;
  c.height = w->surface.height;
  c.bgr.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 3, 0);
  Compose(c, *w, 0, 0, true);
  *width = c.width;
  *height = c.height;
  *bgr = std::move(c.bgr);
  return true;
}

}  // namespace w16::user

namespace w16test {

using namespace w16::user;

HWND ActiveDialog() { return InnermostModal(); }

HWND FindChild(HWND parent, const char* className, int index) {
  Window* p = W(parent);
  if (!p || !className) return 0;
  const std::string wanted = Lower(className);
  for (HWND c : p->children)
    if (Window* k = W(c); k && Lower(k->cls->name) == wanted && index-- == 0) return c;
  return 0;
}

std::string ControlText(HWND hDlg, int id) {
  HWND c = GetDlgItem(hDlg, id);
  if (!c) return "";
  std::string text(static_cast<size_t>(std::max(GetWindowTextLength(c), 0)) + 1, '\0');
  const int n = GetWindowText(c, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(n, 0)));
  return text;
}

std::pair<int, int> EditSelection(HWND edit) {
  if (!IsWindow(edit)) return {0, 0};
  if (ClassIs(edit, "combobox"))
    if (HWND e = FindChild(edit, "edit", 0)) edit = e;
  const LRESULT sel = SendMessage(edit, EM_GETSEL, 0, 0);
  return {LOWORD(sel), HIWORD(sel)};
}

COLORREF WindowPixel(HWND hwnd, int x, int y) {
  Window* w = W(hwnd);
  if (!w) return CLR_INVALID;
  const w16::Surface& s = w->surface;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)) * 3;
  return RGB(s.bgr[i + 2], s.bgr[i + 1], s.bgr[i]);
}

int WindowSurfaceWidth(HWND hwnd) {
  Window* w = W(hwnd);
  return w ? w->surface.width : 0;
}

int WindowSurfaceHeight(HWND hwnd) {
  Window* w = W(hwnd);
  return w ? w->surface.height : 0;
}

bool SaveWindowPicture(HWND hwnd, const std::string& path) {
  Canvas c;
  if (!ComposeWindow(hwnd, &c.width, &c.height, &c.bgr)) return false;
  const std::vector<u8> bytes = Bmp(c);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void ResetUser() {
  DestroyAll();
  ResetDialogs();
  ResetTimers();
  ClearQueue();
  ClearScript();
  State& s = S();
  s.focus = s.active = 0;
  ResetCursors();
  w16::RunResetHooks();
}

}  // namespace w16test
