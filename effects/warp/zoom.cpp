// Zoom Motion: radial streaks out of the picture's centre. Digital rays run from the centre to
// every pixel of the border; along each ray every pixel becomes the mean of itself and up to
// speed - 1 samples before it, towards the centre. In Camera mode the mean replaces the pixel;
// in Light mode it replaces only the bytes that it brightens, so bright parts streak outwards
// over darker ones. Only the rays of the upper-left quarter are traced: each ray point serves
// two columns (mirrored about the centre) in an upper and a lower pass.
#include <algorithm>
#include <cstring>

#include "warp_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct ZoomMotionParams {
  i16 mode;   // 0 Camera, 1 Light
  i16 speed;  // length of the averaging window, in samples, 1..100
};
#pragma pack(pop)
static_assert(sizeof(ZoomMotionParams) == 4);
static_assert(offsetof(ZoomMotionParams, mode) == 0);
static_assert(offsetof(ZoomMotionParams, speed) == 2);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr i16 kCameraMode = 0;
constexpr i16 kLightMode = 1;
constexpr ZoomMotionParams kDefaultParams{kLightMode, 20};

constexpr i16 kMinSpeed = 1;
constexpr i16 kMaxSpeed = 100;
constexpr StatusCode kSpeedRangeMessage = IDS_FIRST_RANGE_MESSAGE;

// The longest ray the 16-bit sample arithmetic allows.
constexpr i16 kMaxRayPoints = 31999;

constexpr int kPixelBytes = 3;

// ---- Digital lines -----------------------------------------------------------------------------

// The points of the digital line from (x0, y0) to (x1, y1), both ends included, stored as pairs
// of i16 when a buffer is given; returns their count. A tie between the two spans is x-major.
i16 ZoomMotionTraceLine(i16 x0, i16 y0, i16 x1, i16 y1, i16 FAR* buffer) {
  const int dxa = x1 >= x0 ? x1 - x0 : x0 - x1;
  const int dya = y1 >= y0 ? y1 - y0 : y0 - y1;
  const int sx = x1 >= x0 ? 1 : -1;
  const int sy = y1 >= y0 ? 1 : -1;
  const bool yMajor = dya > dxa;
  const int major = yMajor ? dya : dxa;
  const int minor = yMajor ? dxa : dya;
  const i16 count = static_cast<i16>(major + 1);
  if (buffer == nullptr) return count;

  int x = x0, y = y0;
  int err = 2 * minor - major;
  for (i16 k = 0; k < count; ++k) {
    buffer[2 * k] = static_cast<i16>(x);
    buffer[2 * k + 1] = static_cast<i16>(y);
    if (err < 0) {
      err += 2 * minor;
    } else {
      err += 2 * (minor - major);
      if (yMajor) {
        x += sx;
      } else {
        y += sy;
      }
    }
    if (yMajor) {
      y += sy;
    } else {
      x += sx;
    }
  }
  return count;
}

// ---- Smoothing ---------------------------------------------------------------------------------

// Output k of each run: the mean of the up to w = min(speed, count) input samples from k back
// towards the centre, each byte on its own, dropping the remainder. The running sums stay below
// 100 x 255 + 1 and fit 16 bits.
void ZoomMotionSmoothRayRgb(u8 FAR* outA, const u8 FAR* inA, u8 FAR* outB, const u8 FAR* inB, i16 count,
                            i16 speed) {
  const int w = std::min(speed, count);
  i16 sumA[kPixelBytes], sumB[kPixelBytes];
  for (int c = 0; c < kPixelBytes; ++c) {
    outA[c] = inA[c];
    outB[c] = inB[c];
    sumA[c] = inA[c];
    sumB[c] = inB[c];
  }
  for (int k = 1; k < w; ++k) {
    for (int c = 0; c < kPixelBytes; ++c) {
      const int at = k * kPixelBytes + c;
      sumA[c] = static_cast<i16>(sumA[c] + inA[at]);
      sumB[c] = static_cast<i16>(sumB[c] + inB[at]);
      outA[at] = static_cast<u8>(sumA[c] / (k + 1));
      outB[at] = static_cast<u8>(sumB[c] / (k + 1));
    }
  }
  for (int k = w; k < count; ++k) {
    for (int c = 0; c < kPixelBytes; ++c) {
      const int at = k * kPixelBytes + c;
      const int gone = (k - w) * kPixelBytes + c;
      sumA[c] = static_cast<i16>(sumA[c] + inA[at] - inA[gone]);
      sumB[c] = static_cast<i16>(sumB[c] + inB[at] - inB[gone]);
      outA[at] = static_cast<u8>(sumA[c] / w);
      outB[at] = static_cast<u8>(sumB[c] / w);
    }
  }
}

// ---- Rays --------------------------------------------------------------------------------------

// One 3-byte destination pixel from its smoothed sample: Camera takes the sample; Light takes
// only the bytes that the sample makes brighter than the input at the same point.
void WritePixel(u8 FAR* dst, const u8 FAR* smoothed, const u8 FAR* input, bool light) {
  for (int c = 0; c < kPixelBytes; ++c) {
    if (!light || smoothed[c] > input[c]) dst[c] = smoothed[c];
  }
}

struct RayGeometry {
  i16 ex, ey;  // the centre of the upper-left part
  i16 xr, yr;  // the mirror axes of the right and lower parts
};

struct RayBuffers {
  const i16 FAR* points;
  u8 FAR* a;  // input samples, then the smoothed ones, of the left column of each point
  u8 FAR* b;  // the same for the mirrored column
  i16 n;      // room for n samples in each half
};

// One pass of one ray over the rows row(py): sample the two columns of every point from the
// source, smooth both runs, write them back in the given order.
template <typename RowOf>
void SmoothRayPass(const RayGeometry& g, const RayBuffers& buf, i16 count, i16 speed, bool light,
                   bool backwards, RowOf rowOf) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  u8 FAR* inA = buf.a;
  u8 FAR* outA = buf.a + buf.n * kPixelBytes;
  u8 FAR* inB = buf.b;
  u8 FAR* outB = buf.b + buf.n * kPixelBytes;
  for (i16 k = 0; k < count; ++k) {
    const i16 px = buf.points[2 * k], py = buf.points[2 * k + 1];
    const RowPointer row = GetRowPointer(src, rowOf(py));
    std::memcpy(inA + k * kPixelBytes, row + (g.ex + px) * kPixelBytes, kPixelBytes);
    std::memcpy(inB + k * kPixelBytes, row + (g.xr - px) * kPixelBytes, kPixelBytes);
  }
  ZoomMotionSmoothRayRgb(outA, inA, outB, inB, count, speed);
  for (i16 step = 0; step < count; ++step) {
    const i16 k = backwards ? static_cast<i16>(count - 1 - step) : step;
    const i16 px = buf.points[2 * k], py = buf.points[2 * k + 1];
    u8 FAR* row = GetRowPointer(dst, rowOf(py));
    const int at = k * kPixelBytes;
    WritePixel(row + (g.ex + px) * kPixelBytes, outA + at, inA + at, light);
    WritePixel(row + (g.xr - px) * kPixelBytes, outB + at, inB + at, light);
  }
}

// The rays i = 0 .. ex + ey + 1: up the left border from the centre row to the top-left corner,
// then along the top border to one column right of the centre. Each serves an upper pass (rows
// ey + py, written from the end back to the centre) and a lower pass (rows yr - py, written from
// the centre out).
void TraceRays(const RayGeometry& g, const RayBuffers& buf, i16 FAR* points, i16 speed, bool light) {
  const int rays = g.ex + g.ey + 1;
  for (int i = 0; i <= rays; ++i) {
    const i16 endX = static_cast<i16>(i <= g.ey ? -g.ex : i - g.ex - g.ey);
    const i16 endY = static_cast<i16>(i <= g.ey ? -i : -g.ey);
    const i16 count = ZoomMotionTraceLine(0, 0, endX, endY, points);
    SmoothRayPass(g, buf, count, speed, light, true, [&](i16 py) { return static_cast<i16>(g.ey + py); });
    SmoothRayPass(g, buf, count, speed, light, false, [&](i16 py) { return static_cast<i16>(g.yr - py); });
  }
}

// A movable zero-initialised block, locked; null (and nothing kept) when either step fails.
void FAR* AllocLocked(u32 bytes, HGLOBAL* handle) {
  *handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  if (*handle == 0) return nullptr;
  void FAR* p = GlobalLock(*handle);
  if (p == nullptr) {
    GlobalFree(*handle);
    *handle = 0;
  }
  return p;
}

void FreeLocked(HGLOBAL handle) {
  if (handle == 0) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}

StatusCode ZoomMotionBlurRgb(RenderJob FAR* job) {
  ZoomMotionParams params;
  std::memcpy(&params, job->params, sizeof params);
  // Any stored mode but Camera's 0 is taken as Light, which starts from the copied source.
  const bool light = params.mode != kCameraMode;
  const i16 speed = params.speed;
  const i16 w = job->width, h = job->height;
  if (light || w <= 2) {
    const i16 copied = CopySourceRows(job);
    if (copied < 0) return copied;
    if (w <= 2) return 0;
  }

  const RayGeometry g{static_cast<i16>((w - 1) >> 1), static_cast<i16>((h - 1) >> 1), static_cast<i16>(w >> 1),
                      static_cast<i16>(h >> 1)};
  int n = ZoomMotionTraceLine(0, 0, g.ex, g.ey, nullptr);
  if (n % 2 != 0) n += 1;
  if (n < 0 || n > kMaxRayPoints) return StatusTooLarge;

  HGLOBAL pointHandle = 0, aHandle = 0, bHandle = 0;
  i16 FAR* points = static_cast<i16 FAR*>(AllocLocked(static_cast<u32>(n + 2) * 4, &pointHandle));
  u8 FAR* a = points ? static_cast<u8 FAR*>(AllocLocked(6u * static_cast<u32>(n) + 8, &aHandle)) : nullptr;
  u8 FAR* b = a ? static_cast<u8 FAR*>(AllocLocked(6u * static_cast<u32>(n) + 8, &bHandle)) : nullptr;
  if (b == nullptr) {
    FreeLocked(aHandle);
    FreeLocked(pointHandle);
    return StatusNoMemory;
  }

  const RayBuffers buffers{points, a, b, static_cast<i16>(n)};
  TraceRays(g, buffers, points, speed, light);

  FreeLocked(bHandle);
  FreeLocked(aHandle);
  FreeLocked(pointHandle);
  return 0;
}

// ---- The four routines -----------------------------------------------------------------------

StatusCode CALLBACK ZoomMotionRender(RenderJob FAR* job) {
  ZoomMotionParams params;
  std::memcpy(&params, job->params, sizeof params);
  if (params.speed < kMinSpeed || params.speed > kMaxSpeed) return kSpeedRangeMessage;
  return ZoomMotionBlurRgb(job);
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "zoom",
    .defaultParams = &kDefaultParams,
    .dialogHook = ValueRadioDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = ZoomMotionRender,
};
