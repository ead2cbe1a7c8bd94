// GDI on real pixel surfaces: device contexts, pens, brushes, lines, shapes, pixels, palettes.
#pragma once

#include "win16/types.h"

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
W16API BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);

W16API HPALETTE CreatePalette(const LOGPALETTE FAR* palette);
W16API HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
W16API UINT RealizePalette(HDC hdc);
W16API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY FAR* out);

// Bitmaps of a module's resources: LoadBitmap gives a handle whose DIB can be read back.
W16API HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name);

W16_END_DECLS
