// The host's image-conversion library.
#pragma once

#include "win16/windows.h"

#define PKCVRT_API W16_EXTERN_C __attribute__((visibility("default")))

// Ordinal 5: writes the source picture, converted to the destination header's bit count at the
// same width and height, into the destination bits (rows in bitmap order, the stride of the
// new depth). The source is left untouched. 1 done, 0 for a depth it does not know.
PKCVRT_API LRESULT PkConvertImage(const void FAR* srcBits, const BITMAPINFOHEADER FAR* srcHeader,
                                  void FAR* dstBits, const BITMAPINFOHEADER FAR* dstHeader);
