// DrawDib (Video for Windows): draws device-independent bitmaps into a device context.
#pragma once

#include "win16/types.h"

typedef WORD HDRAWDIB;

#define DDF_UPDATE 0x0002
#define DDF_SAME_HDC 0x0004
#define DDF_SAME_DRAW 0x0008
#define DDF_DONTDRAW 0x0010
#define DDF_BACKGROUNDPAL 0x0200

W16_BEGIN_DECLS

W16API HDRAWDIB DrawDibOpen();
W16API BOOL DrawDibClose(HDRAWDIB hdd);
W16API BOOL DrawDibBegin(HDRAWDIB hdd, HDC hdc, int dxDest, int dyDest,
                         const BITMAPINFOHEADER FAR* header, int dxSrc, int dySrc, UINT flags);
W16API BOOL DrawDibEnd(HDRAWDIB hdd);
// Copies the DIB (source rectangle xSrc, ySrc, dxSrc, dySrc, y counted from the top) into the
// device context at xDst, yDst scaled to dxDst x dyDst.
W16API BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst,
                        const BITMAPINFOHEADER FAR* header, const void FAR* bits, int xSrc,
                        int ySrc, int dxSrc, int dySrc, UINT flags);
W16API UINT DrawDibRealize(HDRAWDIB hdd, HDC hdc, BOOL background);

W16_END_DECLS
