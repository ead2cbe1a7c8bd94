// Text on a device context's surface: TextOut, ExtTextOut, DrawText and the measures of text.
//
// A text's top left is at the given point; its cells are the glyphs' advances wide and the
// font's tmHeight high, with the baseline tmAscent below the top. In OPAQUE mode the cells are
// filled with the background colour before the glyphs are drawn in the text colour; in
// TRANSPARENT mode only the glyphs' pixels change.
//
// DrawText lays out the text in its rectangle: lines end at '\n' (a '\r' before it, or alone,
// ends one too) unless DT_SINGLELINE; DT_WORDBREAK breaks a line that would pass the right edge
// after its last blank (a word wider than the rectangle at the last character that fits); tabs
// expand to eight average character widths with DT_EXPANDTABS; '&' underlines the character
// after it and "&&" shows one '&', unless DT_NOPREFIX. Lines are aligned left, centred
// (DT_CENTER) or right (DT_RIGHT); DT_VCENTER and DT_BOTTOM place a single line. The text is
// clipped to the rectangle unless DT_NOCLIP; DT_CALCRECT only measures, setting the rectangle's
// right to the widest line and its bottom to the text's height.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gdi_internal.h"

namespace w16::gdi {
namespace {

constexpr int kTabColumns = 8;

struct Box {
  int left, top, right, bottom;
};

Box Intersect(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

constexpr Box kNoClip{-0x8000, -0x8000, 0x8000, 0x8000};

// One line as it is drawn: its characters, their advances, and the character to underline.
struct Line {
  std::string text;
  std::vector<int> advances;
  int underline = -1;
  int Width() const {
    int w = 0;
    for (int a : advances) w += a;
    return w;
  }
};

void Fill(Surface& s, const Box& b, COLORREF c) {
  for (int y = std::max(b.top, 0); y < std::min(b.bottom, s.height); ++y)
    for (int x = std::max(b.left, 0); x < std::min(b.right, s.width); ++x) s.Set(x, y, c);
}

void DrawGlyph(Surface& s, const Glyph& g, int penX, int baseline, COLORREF c, const Box& clip) {
  for (int gy = 0; gy < g.rows; ++gy) {
    const int y = baseline - g.top + gy;
    if (y < clip.top || y >= clip.bottom) continue;
    for (int gx = 0; gx < g.width; ++gx) {
      const int x = penX + g.left + gx;
      if (x >= clip.left && x < clip.right && g.ink[static_cast<size_t>(gy * g.width + gx)])
        s.Set(x, y, c);
    }
  }
}

// Draws a line with its cells' top left at (x, y); returns its width.
int DrawLine(Surface& s, const DeviceContext& dc, const RealFont& f, int x, int y,
             const Line& line, const Box& clip, bool underlineAll) {
  const TEXTMETRIC& tm = f.Metrics();
  const int width = line.Width();
  if (dc.bkMode == OPAQUE) Fill(s, Intersect({x, y, x + width, y + tm.tmHeight}, clip), dc.bkColour);
  const int baseline = y + tm.tmAscent;
  int pen = x;
  for (size_t i = 0; i < line.text.size(); ++i) {
    const int advance = line.advances[i];
    DrawGlyph(s, f.GlyphOf(static_cast<u8>(line.text[i])), pen, baseline, dc.textColour, clip);
    if (underlineAll || static_cast<int>(i) == line.underline)
      Fill(s, Intersect({pen, baseline + 1, pen + advance, baseline + 2}, clip), dc.textColour);
    pen += advance;
  }
  return width;
}

Line PlainLine(const RealFont& f, const char* text, int count, const i16* dx) {
  Line line;
  line.text.assign(text, static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    line.advances.push_back(dx ? dx[i] : f.Advance(static_cast<u8>(text[i])));
  return line;
}

bool Underlined(const DeviceContext& dc) {
  const GdiObject* o = FindObject(dc.font, ObjectKind::Font);
  return o && o->font.lfUnderline;
}

int Length(LPCSTR text, int count) {
  if (!text) return 0;
  return count < 0 ? static_cast<int>(std::strlen(text)) : count;
}

// ---- DrawText's layout ----

// The characters of a piece of text as shown: prefixes taken out (their character marked),
// tabs expanded from the line's start at `column` pixels.
class LineBuilder {
 public:
  LineBuilder(const RealFont& f, UINT format) : font_(f), format_(format) {}

  void Add(char ch, bool prefixed) {
    if (ch == '\t' && (format_ & DT_EXPANDTABS)) {
      const int tab = kTabColumns * std::max<int>(font_.Metrics().tmAveCharWidth, 1);
      const int width = line_.Width();
      line_.text.push_back(' ');
      line_.advances.push_back(tab - width % tab);
      return;
    }
    if (prefixed) line_.underline = static_cast<int>(line_.text.size());
    line_.text.push_back(ch);
    line_.advances.push_back(font_.Advance(static_cast<u8>(ch)));
  }
  Line& line() { return line_; }
  Line Take() {
    Line out = std::move(line_);
    line_ = Line{};
    return out;
  }

 private:
  const RealFont& font_;
  UINT format_;
  Line line_;
};

// The part of `line` from `from` (of `size` characters) as a line of its own.
Line Slice(const Line& line, size_t from, size_t size) {
  Line out;
  out.text = line.text.substr(from, size);
  out.advances.assign(line.advances.begin() + static_cast<ptrdiff_t>(from),
                      line.advances.begin() + static_cast<ptrdiff_t>(from + size));
  if (line.underline >= static_cast<int>(from) && line.underline < static_cast<int>(from + size))
    out.underline = line.underline - static_cast<int>(from);
  return out;
}

// Breaks one line into lines no wider than `width`, after blanks where it can; the blanks at
// a break are dropped.
void BreakWords(const Line& line, int width, std::vector<Line>& out) {
  size_t start = 0;
  const size_t n = line.text.size();
  while (start < n) {
    int used = 0;
    size_t end = start, lastBlank = std::string::npos;
    while (end < n && (end == start || used + line.advances[end] <= width)) {
      if (line.text[end] == ' ') lastBlank = end;
      used += line.advances[end];
      ++end;
    }
    if (end < n && lastBlank != std::string::npos && lastBlank > start) end = lastBlank;
    out.push_back(Slice(line, start, end - start));
    start = end;
    while (start < n && line.text[start] == ' ') ++start;
  }
  if (n == 0) out.push_back(line);
}

std::vector<Line> Layout(const RealFont& f, const char* text, int count, UINT format, int width) {
  std::vector<Line> lines;
  LineBuilder builder(f, format);
  auto endLine = [&] {
    Line line = builder.Take();
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
      BreakWords(line, width, lines);
    else
      lines.push_back(std::move(line));
  };
  for (int i = 0; i < count; ++i) {
    const char ch = text[i];
    if (!(format & DT_SINGLELINE) && (ch == '\n' || ch == '\r')) {
      if (ch == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
      endLine();
      continue;
    }
    if (ch == '&' && !(format & DT_NOPREFIX)) {
      if (i + 1 >= count) break;
      const char next = text[++i];
      builder.Add(next, next != '&');
      continue;
    }
    builder.Add(ch, false);
  }
  endLine();
  return lines;
}

}  // namespace
}  // namespace w16::gdi

using namespace w16::gdi;

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || count < 0 || (count > 0 && !text)) return FALSE;
  const RealFont& f = FontOf(*dc);
  if (w16::Surface* s = TargetOf(*dc))
    DrawLine(*s, *dc, f, x, y, PlainLine(f, text, count, nullptr), kNoClip, Underlined(*dc));
  return TRUE;
}

// ETO_OPAQUE fills the rectangle with the background colour (whatever the mode), ETO_CLIPPED
// clips the text to it; dx, when given, holds the advance of each character.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT FAR* rect, LPCSTR text,
                UINT count, const i16 FAR* dx) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || (count > 0 && !text)) return FALSE;
  w16::Surface* s = TargetOf(*dc);
  if (!s) return TRUE;
  Box clip = kNoClip;
  if (rect) {
    const Box r{rect->left, rect->top, rect->right, rect->bottom};
    if (options & ETO_OPAQUE) Fill(*s, r, dc->bkColour);
    if (options & ETO_CLIPPED) clip = r;
  }
  const RealFont& f = FontOf(*dc);
  DrawLine(*s, *dc, f, x, y, PlainLine(f, text, count, dx), clip, Underlined(*dc));
  return TRUE;
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || count < 0 || (count > 0 && !text)) return 0;
  const RealFont& f = FontOf(*dc);
  const int width = PlainLine(f, text, count, nullptr).Width();
  return static_cast<DWORD>(MAKELONG(width, f.Metrics().tmHeight));
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC FAR* out) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || !out) return FALSE;
  *out = FontOf(*dc).Metrics();
  if (const GdiObject* o = FindObject(dc->font, ObjectKind::Font)) {
    out->tmUnderlined = o->font.lfUnderline ? 1 : 0;
    out->tmStruckOut = o->font.lfStrikeOut ? 1 : 0;
    out->tmItalic = o->font.lfItalic ? 1 : 0;
  }
  return TRUE;
}

int DrawText(HDC hdc, LPCSTR text, int count, RECT FAR* rect, UINT format) {
  const DeviceContext* dc = FindDC(hdc);
  if (!dc || !rect) return 0;
  const int n = Length(text, count);
  const RealFont& f = FontOf(*dc);
  const int lineHeight = f.Metrics().tmHeight;
  const std::vector<Line> lines = Layout(f, text, n, format, rect->right - rect->left);
  const int height = lineHeight * static_cast<int>(lines.size());
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& line : lines) widest = std::max(widest, line.Width());
    rect->right = static_cast<i16>(rect->left + widest);
    rect->bottom = static_cast<i16>(rect->top + height);
    return height;
  }
  w16::Surface* s = TargetOf(*dc);
  if (!s) return height;
  const Box box{rect->left, rect->top, rect->right, rect->bottom};
  const Box clip = (format & DT_NOCLIP) ? kNoClip : box;
  int y = box.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = box.top + (box.bottom - box.top - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = box.bottom - lineHeight;
  }
  for (const Line& line : lines) {
    const int width = line.Width();
    int x = box.left;
    if (format & DT_CENTER) x = box.left + (box.right - box.left - width) / 2;
    else if (format & DT_RIGHT) x = box.right - width;
    DrawLine(*s, *dc, f, x, y, line, clip, Underlined(*dc));
    y += lineHeight;
  }
  return height;
}
