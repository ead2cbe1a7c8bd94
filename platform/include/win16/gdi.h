// GDI on real pixel surfaces: device contexts, pens, brushes, lines, shapes, pixels, palettes,
// fonts and text.
#pragma once

#include "win16/types.h"

typedef HANDLE HFONT;

#pragma pack(push, 1)

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);

// What GetObject reports of a bitmap.
struct BITMAP {
  i16 bmType;
  i16 bmWidth;
  i16 bmHeight;
  i16 bmWidthBytes;
  BYTE bmPlanes;
  BYTE bmBitsPixel;
  void FAR* bmBits;
};

#define LF_FACESIZE 32

struct LOGFONT {
  i16 lfHeight;  // < 0: character height (em) in pixels; > 0: cell height; 0: default
  i16 lfWidth;
  i16 lfEscapement;
  i16 lfOrientation;
  i16 lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONT) == 50);
static_assert(offsetof(LOGFONT, lfFaceName) == 18);

struct TEXTMETRIC {
  i16 tmHeight;
  i16 tmAscent;
  i16 tmDescent;
  i16 tmInternalLeading;
  i16 tmExternalLeading;
  i16 tmAveCharWidth;
  i16 tmMaxCharWidth;
  i16 tmWeight;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  i16 tmOverhang;
  i16 tmDigitizedAspectX;
  i16 tmDigitizedAspectY;
};
static_assert(sizeof(TEXTMETRIC) == 31);
static_assert(offsetof(TEXTMETRIC, tmItalic) == 16);

#pragma pack(pop)

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_NULL 5

// Hatch styles.
#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// GetDeviceCaps indices.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define SIZEPALETTE 104
#define RC_PALETTE 0x0100

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

#define CLR_INVALID 0xFFFFFFFFu

// Raster operations.
#define SRCCOPY 0x00CC0020u

// Font weights.
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700

// Character sets and pitches (TEXTMETRIC tmPitchAndFamily: the low bit set means variable
// pitch, as on Windows).
#define ANSI_CHARSET 0
#define DEFAULT_PITCH 0
#define VARIABLE_PITCH 2
#define TMPF_FIXED_PITCH 0x01
#define FF_SWISS 0x20

// ExtTextOut options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// DrawText formats.
#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_EXPANDTABS 0x0040
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800

W16_BEGIN_DECLS

W16API HDC GetDC(HWND hwnd);  // a device context on the window's client surface
W16API int ReleaseDC(HWND hwnd, HDC hdc);
W16API int GetDeviceCaps(HDC hdc, int index);

W16API HGDIOBJ GetStockObject(int index);
W16API HPEN CreatePen(int style, int width, COLORREF colour);
W16API HBRUSH CreateSolidBrush(COLORREF colour);
W16API HBRUSH CreateHatchBrush(int hatchStyle, COLORREF colour);
W16API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);  // returns the previous object
W16API BOOL DeleteObject(HGDIOBJ object);
W16API int GetObject(HGDIOBJ object, int size, void FAR* out);

W16API DWORD MoveTo(HDC hdc, int x, int y);  // returns the previous position, MAKELONG(x, y)
W16API BOOL LineTo(HDC hdc, int x, int y);   // the end point is not drawn
W16API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
W16API COLORREF GetPixel(HDC hdc, int x, int y);
W16API int FillRect(HDC hdc, const RECT FAR* rect, HBRUSH brush);
W16API int FrameRect(HDC hdc, const RECT FAR* rect, HBRUSH brush);
W16API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
W16API BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
W16API COLORREF SetBkColor(HDC hdc, COLORREF colour);
W16API COLORREF GetBkColor(HDC hdc);
W16API int SetBkMode(HDC hdc, int mode);
W16API COLORREF SetTextColor(HDC hdc, COLORREF colour);

// Text. The fonts are rasterised without smoothing from the sans-serif outlines the system
// installs: every face name maps to them, regular below FW_SEMIBOLD and bold from it on. A
// device context starts with the system font (SYSTEM_FONT: bold, 16-pixel cells). The text's
// top left is at x, y; in OPAQUE mode its cells are filled with the background colour first.
W16API HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                        BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet,
                        BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                        BYTE pitchAndFamily, LPCSTR face);
W16API HFONT CreateFontIndirect(const LOGFONT FAR* font);
W16API BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
W16API BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT FAR* rect, LPCSTR text,
                       UINT count, const i16 FAR* dx);
W16API DWORD GetTextExtent(HDC hdc, LPCSTR text, int count);  // MAKELONG(width, height)
W16API BOOL GetTextMetrics(HDC hdc, TEXTMETRIC FAR* out);
// DrawText (USER's on Windows, kept with the text routines here): a count of -1 takes the
// text up to its NUL; returns the height of the text drawn (or measured, with DT_CALCRECT).
W16API int DrawText(HDC hdc, LPCSTR text, int count, RECT FAR* rect, UINT format);

W16API HPALETTE CreatePalette(const LOGPALETTE FAR* palette);
W16API HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
W16API UINT RealizePalette(HDC hdc);
W16API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY FAR* out);

// Bitmaps of a module's resources: LoadBitmap gives a handle whose DIB can be read back.
// A bitmap is drawn by selecting it into a memory device context and copying from there.
W16API HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);
W16API HDC CreateCompatibleDC(HDC hdc);
W16API BOOL DeleteDC(HDC hdc);
W16API BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int xSrc,
                   int ySrc, DWORD rop);

W16_END_DECLS
