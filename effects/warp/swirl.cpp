// Whirlpool: turns the picture inside the ellipse inscribed in it. Every pixel inside the
// ellipse is rotated about the picture's centre by an angle that is the full twist at the centre
// and falls to zero at the ellipse with the square of (1 - normalised radius); pixels outside
// the ellipse and the outermost rows and columns keep the source. The twist (1..720 degrees) is
// animated; the direction comes from the Start key. Tables and per-pixel working values are
// single precision.
#include <cmath>
#include <cstring>

#include "warp_common.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct WhirlpoolParams {
  i16 twist;      // the angle at the centre, in degrees, 1..720
  i16 direction;  // 0 counter-clockwise, 1 clockwise
};
#pragma pack(pop)
static_assert(sizeof(WhirlpoolParams) == 4);
static_assert(offsetof(WhirlpoolParams, twist) == 0);
static_assert(offsetof(WhirlpoolParams, direction) == 2);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr WhirlpoolParams kDefaultParams{280, 1};

constexpr i16 kMinTwist = 1;
constexpr i16 kMaxTwist = 720;
constexpr StatusCode kTwistRangeMessage = IDS_FIRST_RANGE_MESSAGE;
constexpr i16 kCounterClockwise = 0;

// The degrees-to-radians factor of the table, as the effect has always used it.
constexpr double kRadiansPerDegree = 0.017453293;

// Sine and cosine tables of 258 floats each, sine first. Entries 0..255 hold the angle at
// normalised radius i / 255, entry 256 repeats entry 255 (a radius that rounds up to the ellipse
// reads it), entry 257 stays 0.
constexpr int kTwistEntries = 258;
constexpr u32 kTwistTablesBytes = 2 * kTwistEntries * sizeof(float);
static_assert(kTwistTablesBytes == 2064);

constexpr int kPixelBytes = 3;

// ---- Tables ----------------------------------------------------------------------------------

void BuildTwistTables(float FAR* sine, float FAR* cosine, i16 twist, i16 direction) {
  const double d = twist * kRadiansPerDegree;
  for (int i = 0; i <= 255; ++i) {
    const double f = 1.0 - i * (1.0 / 255);
    const double a = f * f * d;
    const float s = static_cast<float>(std::sin(a));
    sine[i] = direction == kCounterClockwise ? -s : s;
    cosine[i] = static_cast<float>(std::cos(a));
  }
  sine[256] = sine[255];
  cosine[256] = cosine[255];
}

// ---- Warp ------------------------------------------------------------------------------------

const u8 FAR* PixelAt(RowPointer row, i16 column) { return row + column * kPixelBytes; }

// The bilinear sample of the source at (srcX, srcY) into out. The rotation keeps the normalised
// radius below 1, so the sample lies inside the picture; the neighbour column and row are still
// held to the last ones, so that a position rounded onto the right or bottom edge never reads
// past the picture (its neighbour weight is then 0 or nearly so).
void SampleSource(u8 FAR* out, float srcX, float srcY, RowTable src, i16 width, i16 height) {
  i16 ix = 0, iy = 0;
  const BilinearWeights w = ComputeBilinearWeights(srcX, srcY, &ix, &iy);
  const i16 ix1 = ix + 1 < width ? static_cast<i16>(ix + 1) : ix;
  const i16 iy1 = iy + 1 < height ? static_cast<i16>(iy + 1) : iy;
  RowPointer top = nullptr, bottom = nullptr;
  GetRowPair(src, iy, iy1, &top, &bottom);
  BlendPixels(out, w, PixelAt(top, ix), PixelAt(top, ix1), PixelAt(bottom, ix), PixelAt(bottom, ix1));
}

i16 WhirlpoolWarpRgb(RenderJob FAR* job, const float FAR* sine, const float FAR* cosine) {
  const i16 w = job->width, h = job->height;
  // Without an inner pixel there is nothing to turn (and no centre to divide by).
  if (w < 3 || h < 3) return 0;
  const float cx = 0.5f * static_cast<float>(w - 1);
  const float cy = 0.5f * static_cast<float>(h - 1);
  const double cx2 = static_cast<double>(cx) * cx;
  const double cy2 = static_cast<double>(cy) * cy;
  const float kx = cx / cy;
  const float ky = cy / cx;
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;

  float dy = 1.0f - cy;
  for (i16 y = 1; y <= h - 2; ++y, dy += 1.0f) {
    u8 FAR* out = GetRowPointer(dst, y);
    float dx = 1.0f - cx;
    for (i16 x = 1; x <= w - 2; ++x, dx += 1.0f) {
      const double q = dx * dx / cx2 + dy * dy / cy2;
      if (q >= 1.0) continue;  // outside the ellipse: the copied source stays
      const float r = static_cast<float>(255 * std::sqrt(q));
      const int m = static_cast<int>(r);
      const float t = r - static_cast<float>(m);
      const float cosA = cosine[m] * (1.0f - t) + cosine[m + 1] * t;
      const float sinA = sine[m] * (1.0f - t) + sine[m + 1] * t;
      const float srcX = cx + dx * cosA + dy * sinA * kx;
      const float srcY = cy + dy * cosA - dx * sinA * ky;
      SampleSource(out + x * kPixelBytes, srcX, srcY, src, w, h);
    }
  }
  return 0;
}

StatusCode WhirlpoolWarp(RenderJob FAR* job, const float FAR* sine, const float FAR* cosine) {
  const i16 copied = CopySourceRows(job);
  if (copied < 0) return copied;
  if (job->formatCode == FormatDirect) return WhirlpoolWarpRgb(job, sine, cosine);
  return 0;
}

// ---- The four routines -----------------------------------------------------------------------

StatusCode CALLBACK WhirlpoolRender(RenderJob FAR* job) {
  WhirlpoolParams params;
  std::memcpy(&params, job->params, sizeof params);
  if (params.twist < kMinTwist || params.twist > kMaxTwist) return kTwistRangeMessage;

  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kTwistTablesBytes);
  if (handle == 0) return StatusNoMemory;
  float FAR* tables = static_cast<float FAR*>(GlobalLock(handle));
  if (tables == nullptr) {
    GlobalFree(handle);
    return StatusNoMemory;
  }
  float FAR* sine = tables;
  float FAR* cosine = tables + kTwistEntries;
  BuildTwistTables(sine, cosine, params.twist, params.direction);
  const StatusCode status = WhirlpoolWarp(job, sine, cosine);
  GlobalUnlock(handle);
  GlobalFree(handle);
  return status;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "swirl",
    .defaultParams = &kDefaultParams,
    .dialogHook = ValueRadioDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = WhirlpoolRender,
};
