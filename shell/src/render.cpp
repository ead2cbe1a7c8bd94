// The render pipeline: one host frame becomes one rendered frame. RenderClipFrame drives a
// clip render (fetch, result picture, hand-back); ApplyEffectToImage, shared with the dialog's
// preview, decides whether the frame is rendered at all, brings the source to the working
// depth, lets the effect interpolate its block, runs the render routine over row tables and
// restores the pixels the host's mask excludes.
#include <cstring>

#include "hostlibs/pkcvrt.h"
#include "shell/bands.h"
#include "shell/shell.h"

namespace {

constexpr DWORD kHeaderBytes = sizeof(BITMAPINFOHEADER);  // the 40 bytes that are copied
constexpr int kNoMemoryBufferSize = 64;
constexpr i16 kLargestRowArithmetic = 31999;
constexpr i16 kTinyPicture = 6;
constexpr DWORD kMaxColourTableEntries = 256;
constexpr DWORD kMaxHeaderBytes = 0xFFFF;
constexpr long kMaxSigned16 = 32767;

// Bytes of one row, padded to 4: (width x bits / 8 + 3) rounded down to a multiple of 4.
DWORD DibStride(LONG width, u16 bitCount) {
  return static_cast<DWORD>((width * bitCount / 8 + 3) / 4 * 4);
}

DWORD PictureBytes(const BITMAPINFOHEADER FAR* header, u16 bitCount) {
  return DibStride(header->biWidth, bitCount) * static_cast<DWORD>(header->biHeight);
}

bool IsSupportedDepth(u16 bitCount) {
  switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32:
      return true;
    default:
      return false;
  }
}

// The colour table that a result picture or a conversion buffer reserves after the header:
// an 8-bit source's biClrUsed entries.
DWORD SourceTableBytes(const BITMAPINFOHEADER FAR* header) {
  return header->biBitCount == 8 ? header->biClrUsed * sizeof(RGBQUAD) : 0;
}

// A movable block, locked; null when there is no memory.
void FAR* AllocateLocked(UINT flags, DWORD bytes) {
  const HGLOBAL handle = GlobalAlloc(flags, bytes);
  if (handle == 0) return nullptr;
  return GlobalLock(handle);
}

void FreeLocked(const void FAR* block) {
  const HGLOBAL handle = GlobalHandle(block);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

void ShowNoMemory(HostCallbackProc callback) {
  char text[kNoMemoryBufferSize] = {};
  LoadString(Shell()->hInstance, IDS_NO_MEMORY, text, sizeof text);
  callback(HostShowMessage, 0, text, nullptr);
}

// A status of 2 or more, as the dialog shows it: its string through a 128-byte buffer.
void ShowRenderStatus(HostCallbackProc callback, StatusCode status) {
  char text[128] = {};
  LoadString(Shell()->hInstance, static_cast<UINT>(status), text, sizeof text);
  callback(HostShowMessage, 0, text, nullptr);
}

// A clip render's result picture taken without zeroing (for an effect that claims its
// destination): its pixel bytes, which read as zeros unless a render claims them or a
// pass-through fills them.
struct UnclaimedResult {
  u8 FAR* bits;
  DWORD bytes;
};
UnclaimedResult unclaimedResult{};

void ClearUnclaimedResult() {
  if (unclaimedResult.bits != nullptr) std::memset(unclaimedResult.bits, 0, unclaimedResult.bytes);
  unclaimedResult = {};
}

// The result is filled whole by the copy that follows: nothing of it needs zeroing.
void ForgetUnclaimedResult() { unclaimedResult = {}; }

// The frame handed on unchanged: the source's bits copied into the destination. A source of
// another depth than the destination's is converted into it instead, so that the bits match
// the destination's header and never run past its end.
void PassThrough(BITMAPINFOHEADER FAR* srcHeader, void FAR* srcBits,
                 BITMAPINFOHEADER FAR* dstHeader, void FAR* dstBits) {
  if (srcHeader->biBitCount == dstHeader->biBitCount) {
    hmemcpy(dstBits, srcBits, static_cast<long>(PictureBytes(srcHeader, srcHeader->biBitCount)));
    if (dstBits == unclaimedResult.bits) ForgetUnclaimedResult();
  } else {
    ClearUnclaimedResult();
    PkConvertImage(srcBits, srcHeader, dstBits, dstHeader);
  }
}

// The row geometry of the job, from the (working-depth) source header.
void SetJobGeometry(RenderJob& job, const BITMAPINFOHEADER FAR* header) {
  job.width = static_cast<i16>(LOWORD(header->biWidth));
  job.bytesPerPixel = static_cast<i16>(static_cast<i16>(header->biBitCount) / 8);
  job.rowBytes = static_cast<i16>(job.width * job.bytesPerPixel);
  job.stride = static_cast<i16>((job.rowBytes + 3) / 4 * 4);
  job.height = static_cast<i16>(LOWORD(header->biHeight));
}

// Copies count pixels of a row from the source to the destination (as hmemcpy does, without
// its call: the mask's rows are restored in bands).
void RestorePixels(const u8 FAR* srcRow, u8 FAR* dstRow, int first, int count, int bytesPerPixel) {
  if (count <= 0) return;
  std::memmove(dstRow + first * bytesPerPixel, srcRow + first * bytesPerPixel,
               static_cast<size_t>(count) * bytesPerPixel);
}

// Mask rows are cheap: a band takes at least this many, so the workers pay for their start.
constexpr int kMaskRowsPerBand = 64;

// Bytes of the mask row before the first byte equal to `value`; the row's width when none is.
int CountUntil(const u8 FAR* row, int from, int width, u8 value) {
  if (from >= width) return 0;
  const void* found = std::memchr(row + from, value, static_cast<size_t>(width - from));
  return found ? static_cast<int>(static_cast<const u8*>(found) - row) - from : width - from;
}

}  // namespace

// ---- Host frames ---------------------------------------------------------------------------

StatusCode CheckHostFrame(const BITMAPINFOHEADER FAR* header, const void FAR* bits,
                          u16 depthFlags) {
  if (header == nullptr || bits == nullptr) return StatusFailed;
  if (header->biSize < kHeaderBytes || header->biSize > kMaxHeaderBytes) return StatusFailed;
  if (header->biWidth <= 0 || header->biHeight <= 0) return StatusFailed;  // top-down refused
  if (header->biPlanes != 1 || header->biCompression != BI_RGB) return StatusFailed;
  if (!IsSupportedDepth(header->biBitCount)) return StatusFailed;
  const DWORD tableLimit =
      header->biBitCount <= 8 ? DWORD{1} << header->biBitCount : kMaxColourTableEntries;
  if (header->biClrUsed > tableLimit) return StatusFailed;
  // The render job keeps the row geometry of the working depth in signed 16-bit values, and
  // the render callback takes no more than 31999 rows of at most 31999 bytes. The width is
  // bounded first, so that no product below can wrap.
  if (header->biWidth > kMaxSigned16 || header->biHeight > kLargestRowArithmetic)
    return StatusTooLarge;
  const u16 workingDepth = ChooseWorkingDepth(header->biBitCount, depthFlags);
  const DWORD rowBytes = static_cast<DWORD>(header->biWidth) * (workingDepth / 8);
  if (rowBytes > static_cast<DWORD>(kLargestRowArithmetic)) return StatusTooLarge;
  return StatusDone;
}

// ---- The clip render -----------------------------------------------------------------------

StatusCode RenderClipFrame(u32 frameIndex, u32 frameCount, u16 depthFlags, HostCallbackProc callback) {
  FrameRef source{};
  const i16 fetched = callback(HostGetFrame, 0, &source, nullptr);
  if (fetched <= 0) return fetched;
  // The bands of the render start within microseconds: the workers wake meanwhile.
  WakeRowBandWorkers();
  // The host's frame is outside input: nothing of it but its header is read before it is
  // known to be a picture the pipeline can address. One over the row limits is refused with
  // the message the render callback would give, before anything is allocated for it.
  const StatusCode usable = CheckHostFrame(source.header, source.bits, depthFlags);
  if (usable >= StatusNoMemory) ShowRenderStatus(callback, usable);
  if (usable != StatusDone) return StatusFailed;

  BITMAPINFOHEADER FAR* srcHeader = source.header;
  const u16 workingDepth = ChooseWorkingDepth(srcHeader->biBitCount, depthFlags);
  const DWORD tableBytes = SourceTableBytes(srcHeader);
  const DWORD bytes = srcHeader->biSize + tableBytes + PictureBytes(srcHeader, workingDepth);
  // A picture whose render writes every pixel byte is zeroed only where nothing writes it.
  const bool claimed = kEffect.claimsDestination;
  const UINT flags = claimed ? GMEM_MOVEABLE : GMEM_MOVEABLE | GMEM_ZEROINIT;
  u8 FAR* result = static_cast<u8 FAR*>(AllocateLocked(flags, bytes));
  if (result == nullptr) {
    ShowNoMemory(callback);
    return StatusFailed;
  }

  hmemcpy(result, srcHeader, kHeaderBytes);
  BITMAPINFOHEADER FAR* dstHeader = reinterpret_cast<BITMAPINFOHEADER FAR*>(result);
  const DWORD bitsOffset = dstHeader->biSize + tableBytes;
  u8 FAR* dstBits = result + bitsOffset;
  dstHeader->biBitCount = workingDepth;
  if (claimed) {
    std::memset(result + kHeaderBytes, 0, bitsOffset - kHeaderBytes);
    unclaimedResult = {dstBits, bytes - bitsOffset};
  }

  // A render that failed (no memory, a picture too large, the effect's own refusal) is told
  // to the user, and the host gets no frame rather than a half-written one.
  ShellContext FAR* context = Shell();
  const StatusCode status =
      ApplyEffectToImage(srcHeader, source.bits, dstHeader, dstBits, frameIndex, frameCount,
                         context->paramSize, depthFlags, context->interpolate, context->render);
  if (status >= StatusNoMemory) {
    ForgetUnclaimedResult();
    FreeLocked(result);
    ShowRenderStatus(callback, status);
    return StatusFailed;
  }
  // Every render that succeeds has claimed, filled or cleared the picture by now.
  ClearUnclaimedResult();

  FrameRef rendered{dstHeader, dstBits};
  callback(HostPutFrame, 0, &rendered, nullptr);
  FreeLocked(result);
  return StatusDone;
}

// ---- One picture through the effect ----------------------------------------------------------

StatusCode ApplyEffectToImage(BITMAPINFOHEADER FAR* srcHeader, void FAR* srcBits,
                              BITMAPINFOHEADER FAR* dstHeader, void FAR* dstBits, u32 frame,
                              u32 frameCount, u16 paramSize, u16 depthFlags,
                              InterpolateProc interpolate, RenderProc render) {
  if (srcHeader->biWidth < kTinyPicture && srcHeader->biHeight < kTinyPicture) {
    PassThrough(srcHeader, srcBits, dstHeader, dstBits);
    return StatusDone;
  }

  // The mask is asked for only outside the dialog; the host may change the frame count. Only
  // a pair of two null pointers means no mask; the mask bytes are those of the second, and a
  // pair without them renders the whole frame.
  MaskRef mask{};
  if (dialogState.dialogOpen == 0) {
    Shell()->hostCallback(HostGetMask, frame, &mask, &frameCount);
    if (mask.hostData == nullptr && mask.bits == nullptr) {
      PassThrough(srcHeader, srcBits, dstHeader, dstBits);
      return StatusDone;
    }
  }

  const u16 workingDepth = ChooseWorkingDepth(srcHeader->biBitCount, depthFlags);
  // Room for the header, the colour table the conversion keeps, and the converted picture.
  const DWORD tableBytes = workingDepth <= 8 ? srcHeader->biClrUsed * sizeof(RGBQUAD)
                                             : SourceTableBytes(srcHeader);
  void FAR* conversion = AllocateLocked(
      GMEM_MOVEABLE, srcHeader->biSize + tableBytes + PictureBytes(srcHeader, workingDepth));
  if (conversion == nullptr) return StatusNoMemory;
  void FAR* params = AllocateLocked(GMEM_MOVEABLE, static_cast<DWORD>(paramSize) + 16);
  if (params == nullptr) {
    FreeLocked(conversion);
    return StatusNoMemory;
  }

  if (workingDepth != srcHeader->biBitCount)
    ConvertImageDepth(conversion, &srcHeader, &srcBits, workingDepth);

  RenderJob job{};
  job.srcBits = static_cast<u8 FAR*>(srcBits);
  job.dstBits = static_cast<u8 FAR*>(dstBits);
  job.srcRowsIn = nullptr;
  job.dstRowsIn = nullptr;
  interpolate(params, frame, frameCount);
  job.params = params;
  SetJobGeometry(job, srcHeader);
  if (workingDepth >= 16) {
    job.formatCode = FormatDirect;
    job.palette = 0;
  } else {
    job.formatCode = FormatPalette;
    job.palette = CreatePaletteFromColors(
        srcHeader->biClrUsed,
        reinterpret_cast<const RGBQUAD FAR*>(reinterpret_cast<u8 FAR*>(srcHeader) + kHeaderBytes));
  }

  StatusCode status = RunRenderCallback(render, &job);
  if (status <= StatusDone) {
    CopyJobPalette(&job, dstHeader);
    if (dialogState.dialogOpen == 0 && mask.bits != nullptr)
      ApplyMask(job.srcBits, job.dstBits, mask.bits, job.width, job.height, job.bytesPerPixel);
    status = StatusDone;
  }

  FreeLocked(params);
  FreeLocked(conversion);
  return status;
}

void ConvertImageDepth(void FAR* buffer, BITMAPINFOHEADER FAR* FAR* header, void FAR* FAR* bits, u16 depth) {
  BITMAPINFOHEADER FAR* prepared = static_cast<BITMAPINFOHEADER FAR*>(buffer);
  hmemcpy(prepared, *header, kHeaderBytes);
  prepared->biBitCount = depth;
  prepared->biSizeImage = PictureBytes(prepared, depth);
  if (depth > 8) prepared->biClrUsed = 0;

  const DWORD tableBytes = depth <= 8 ? prepared->biClrUsed * sizeof(RGBQUAD) : 0;
  u8 FAR* newBits = static_cast<u8 FAR*>(buffer) + prepared->biSize + tableBytes;
  PkConvertImage(*bits, *header, newBits, prepared);

  *header = prepared;
  *bits = newBits;
}

// Each row keeps one rendered span: from its first fully selected byte (0xFF) through every
// following non-zero byte. The pixels before and after it are restored from the source.
void ApplyMask(const u8 FAR* srcBits, u8 FAR* dstBits, const u8 FAR* mask, i16 width, i16 height,
               i16 bytesPerPixel) {
  const long stride = (static_cast<long>(width) * bytesPerPixel + 3) / 4 * 4;
  ForEachRowBand(height, PlanRowBands(height, kMaskRowsPerBand), [&](int first, int count, int) {
    for (int r = first; r < first + count; ++r) {
      const u8 FAR* maskRow = mask + static_cast<long>(r) * width;
      const long memoryRow = height - 1 - r;
      const u8 FAR* srcRow = srcBits + memoryRow * stride;
      u8 FAR* dstRow = dstBits + memoryRow * stride;

      const int lead = CountUntil(maskRow, 0, width, 0xFF);
      const int span = lead < width ? 1 + CountUntil(maskRow, lead + 1, width, 0) : 0;
      const int tail = width - lead - span;
      RestorePixels(srcRow, dstRow, 0, lead, bytesPerPixel);
      RestorePixels(srcRow, dstRow, lead + span, tail, bytesPerPixel);
    }
  });
}

StatusCode RunRenderCallback(RenderProc render, RenderJob FAR* job) {
  ShellContext FAR* context = Shell();
  context->srcRows = nullptr;
  context->dstRows = nullptr;

  const bool prebuilt = job->srcRowsIn != nullptr && job->dstRowsIn != nullptr;
  if (prebuilt) {
    context->srcRows = job->srcRowsIn;
    context->dstRows = job->dstRowsIn;
  } else {
    // The tables are built into locals (the context is packed) and stored as soon as each
    // build returns, so a build that fails part way leaves a table to release.
    const u16 stride = static_cast<u16>(job->stride);
    const u16 rows = static_cast<u16>(job->height);
    RowTable srcRows = nullptr;
    RowTable dstRows = nullptr;
    StatusCode built = BuildRenderRowTable(&srcRows, job->srcBits, stride, rows);
    context->srcRows = srcRows;
    if (built <= StatusDone) {
      built = BuildRenderRowTable(&dstRows, job->dstBits, stride, rows);
      context->dstRows = dstRows;
    }
    if (built >= StatusNoMemory) {
      ReleaseRenderRowTables();
      return built;
    }
  }

  if (job->height > kLargestRowArithmetic || job->rowBytes > kLargestRowArithmetic) {
    if (!prebuilt) ReleaseRenderRowTables();
    return StatusTooLarge;
  }

  // Only a routine that writes the pixels can claim the destination; a palette picture's
  // routine changes the palette alone.
  if (job->formatCode == FormatPalette) ClearUnclaimedResult();
  const StatusCode status = render(job);

  // A palette picture's routine has changed only the palette: the pixels go across as they are.
  if (job->formatCode == FormatPalette) {
    for (int row = 0; context->srcRows[row] != nullptr && context->dstRows[row] != nullptr; ++row)
      hmemcpy(context->dstRows[row], context->srcRows[row], job->rowBytes);
  }

  if (!prebuilt) ReleaseRenderRowTables();
  // A routine that did not claim the destination wrote nothing in it.
  ClearUnclaimedResult();
  return status;
}

void ClaimDestination(const RenderJob FAR* job) {
  if (unclaimedResult.bits == nullptr || job->dstBits != unclaimedResult.bits) return;
  const RowTable rows = Shell()->dstRows;
  const int padding = job->stride - job->rowBytes;
  for (i16 row = 0; row < job->height; ++row) {
    if (rows[row] == nullptr) {
      // The routine stops at this row: what it leaves unwritten must read as zeros.
      ClearUnclaimedResult();
      return;
    }
  }
  if (padding > 0)
    for (i16 row = 0; row < job->height; ++row) std::memset(rows[row] + job->rowBytes, 0, padding);
  unclaimedResult = {};
}

u16 ChooseWorkingDepth(u16 sourceDepth, u16 depthFlags) {
  struct Order {
    u16 source;
    u16 depths[5];
  };
  static constexpr Order kOrders[] = {
      {4, {4, 8, 16, 24, 32}},  {8, {8, 16, 24, 32, 4}},   {16, {16, 24, 32, 8, 4}},
      {24, {24, 32, 16, 8, 4}}, {32, {32, 24, 16, 8, 4}},
  };
  for (const Order& order : kOrders) {
    if (order.source != sourceDepth) continue;
    for (u16 depth : order.depths) {
      const u16 bit = depth == 4 ? 1 : depth == 8 ? 2 : depth == 16 ? 4 : depth == 24 ? 8 : 16;
      if (depthFlags & bit) return depth;
    }
  }
  return 24;
}

// ---- Palette pictures ------------------------------------------------------------------------

HPALETTE CreatePaletteFromColors(u32 count, const RGBQUAD FAR* colours) {
  if (count > kMaxColourTableEntries) return 0;
#pragma pack(push, 1)
  struct {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY entries[kMaxColourTableEntries];
  } palette{};
#pragma pack(pop)
  palette.palVersion = 0x300;
  palette.palNumEntries = static_cast<WORD>(count);
  for (u32 k = 0; k < count; ++k) {
    palette.entries[k].peRed = colours[k].rgbRed;
    palette.entries[k].peGreen = colours[k].rgbGreen;
    palette.entries[k].peBlue = colours[k].rgbBlue;
    palette.entries[k].peFlags = 0;
  }
  return CreatePalette(reinterpret_cast<const LOGPALETTE FAR*>(&palette));
}

i16 CopyJobPalette(RenderJob FAR* job, BITMAPINFOHEADER FAR* dstHeader) {
  if (job->palette == 0) return 1;
  PALETTEENTRY entries[kMaxColourTableEntries];
  const DWORD wanted = dstHeader->biClrUsed < kMaxColourTableEntries ? dstHeader->biClrUsed
                                                                     : kMaxColourTableEntries;
  const UINT got = GetPaletteEntries(job->palette, 0, static_cast<UINT>(wanted), entries);
  RGBQUAD FAR* table =
      reinterpret_cast<RGBQUAD FAR*>(reinterpret_cast<u8 FAR*>(dstHeader) + dstHeader->biSize);
  for (UINT k = 0; k < got && k < wanted; ++k)
    table[k] = RGBQUAD{entries[k].peBlue, entries[k].peGreen, entries[k].peRed, 0};
  DeleteObject(job->palette);
  job->palette = 0;
  return 1;
}
