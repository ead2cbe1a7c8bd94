// Basic types of the 16-bit Windows programming interface, as this stand-in defines them.
//
// Widths are those of 16-bit Windows: handles, UINT, BOOL and WPARAM are 16 bits, LPARAM,
// LRESULT and COLORREF 32. Far pointers are native pointers; FAR, NEAR, PASCAL and the
// calling-convention words expand to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#define FAR
#define NEAR
#define PASCAL
#define CALLBACK
#define WINAPI
#define EXPORT
#define _export
#define _loadds

#ifdef __cplusplus
#define W16_EXTERN_C extern "C"
#define W16_BEGIN_DECLS extern "C" {
#define W16_END_DECLS }
#else
#define W16_EXTERN_C
#define W16_BEGIN_DECLS
#define W16_END_DECLS
#endif

// Functions of the platform library are visible to every module that links it.
#define W16API W16_EXTERN_C __attribute__((visibility("default")))
// C++ functions of the platform library (test and host support).
#define W16API_CXX __attribute__((visibility("default")))

using i8 = int8_t;
using u8 = uint8_t;
using i16 = int16_t;
using u16 = uint16_t;
using i32 = int32_t;
using u32 = uint32_t;

typedef u8 BYTE;
typedef u16 WORD;
typedef u32 DWORD;
typedef u16 UINT;
typedef i16 INT16;
typedef i16 BOOL;
typedef i32 LONG;
typedef u16 WPARAM;
typedef i32 LPARAM;
typedef i32 LRESULT;
typedef u32 COLORREF;
typedef u16 ATOM;
typedef char CHAR;

typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef void* HPSTR_VOID;
typedef char* HPSTR;  // huge pointer

// Handles: 16-bit values. 0 is never a valid handle.
typedef u16 HANDLE;
typedef HANDLE HWND;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE HDC;
typedef HANDLE HGDIOBJ;
typedef HANDLE HPEN;
typedef HANDLE HBRUSH;
typedef HANDLE HPALETTE;
typedef HANDLE HBITMAP;
typedef HANDLE HCURSOR;
typedef HANDLE HICON;
typedef HANDLE HMENU;
typedef HANDLE HRSRC;
typedef HANDLE HTASK;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif

#define LOBYTE(w) ((BYTE)((WORD)(w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((WORD)(w) >> 8) & 0xFF))
#define LOWORD(l) ((WORD)((DWORD)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((DWORD)(l) >> 16) & 0xFFFF))
#define MAKELONG(lo, hi) ((LONG)(((DWORD)(WORD)(lo)) | (((DWORD)(WORD)(hi)) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)MAKELONG(lo, hi))
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)(BYTE)(hi)) << 8)))
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | (((WORD)(BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c) & 0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))

// Resource names: either a text or an integer id carried in the pointer.
#define MAKEINTRESOURCE(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

#pragma pack(push, 1)

struct POINT {
  i16 x;
  i16 y;
};
static_assert(sizeof(POINT) == 4);

struct RECT {
  i16 left;
  i16 top;
  i16 right;
  i16 bottom;
};
static_assert(sizeof(RECT) == 8);

struct SIZE {
  i16 cx;
  i16 cy;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
static_assert(sizeof(BITMAPFILEHEADER) == 14);

#pragma pack(pop)

typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;
typedef BITMAPINFO* LPBITMAPINFO;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;

#define BI_RGB 0L
