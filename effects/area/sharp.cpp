// Sharpen: the level 1..5 picks one of five kernels with a positive centre and negative
// surroundings (3 x 3 for levels 1 to 4, 5 x 5 for level 5), applied to every colour byte; the
// weighted sum is divided by the kernel's sum K and clamped to 0..255.
#include "area_common.h"
#include "level_kernel.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct SharpenParams {
  i16 level;  // 1..5
};
#pragma pack(pop)
static_assert(sizeof(SharpenParams) == 2);
static_assert(offsetof(SharpenParams, level) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr SharpenParams kDefaultParams{5};

// A sum of at most 0 gives 0, one of 255 x K or more gives 255; otherwise the sum divided by K
// (a shift where K is a power of two). T is int for one sum or Lanes for several.
template <int K, typename T>
T ClampedQuotient(T sum) {
  T quotient;
  if constexpr (K == 4) {
    quotient = sum >> 2;
  } else if constexpr (K == 2) {
    quotient = sum >> 1;
  } else {
    quotient = sum / K;
  }
  const T zero = sum - sum;
  const T full = zero + 255;
  return sum <= 0 ? zero : (sum >= 255 * K ? full : quotient);
}

struct SharpenKernel1 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{0, -1, 0}, {-1, 8, -1}, {0, -1, 0}};
  template <typename T>
  static T ToByte(T sum) {
    return ClampedQuotient<4>(sum);
  }
};

struct SharpenKernel2 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}};
  template <typename T>
  static T ToByte(T sum) {
    return ClampedQuotient<2>(sum);
  }
};

struct SharpenKernel3 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}};
  template <typename T>
  static T ToByte(T sum) {
    return ClampedQuotient<1>(sum);
  }
};

struct SharpenKernel4 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{-1, -3, -1}, {-3, 19, -3}, {-1, -3, -1}};
  template <typename T>
  static T ToByte(T sum) {
    return ClampedQuotient<3>(sum);
  }
};

struct SharpenKernel5 {
  static constexpr int kSize = 5;
  static constexpr i8 kWeights[5][5] = {{0, -1, -1, -1, 0},
                                        {-1, -1, -1, -1, -1},
                                        {-1, -1, 24, -1, -1},
                                        {-1, -1, -1, -1, -1},
                                        {0, -1, -1, -1, 0}};
  template <typename T>
  static T ToByte(T sum) {
    return ClampedQuotient<4>(sum);
  }
};

// ---- The kernel routines ----------------------------------------------------------------------

StatusCode SharpenLevel1(RenderJob FAR* job) { return ApplyKernel<SharpenKernel1>(job); }
StatusCode SharpenLevel2(RenderJob FAR* job) { return ApplyKernel<SharpenKernel2>(job); }
StatusCode SharpenLevel3(RenderJob FAR* job) { return ApplyKernel<SharpenKernel3>(job); }
StatusCode SharpenLevel4(RenderJob FAR* job) { return ApplyKernel<SharpenKernel4>(job); }
StatusCode SharpenLevel5(RenderJob FAR* job) { return ApplyKernel<SharpenKernel5>(job); }

constexpr KernelRoutine kLevels[kLevelCount] = {SharpenLevel1, SharpenLevel2, SharpenLevel3,
                                                SharpenLevel4, SharpenLevel5};

// ---- Render -------------------------------------------------------------------------------------

StatusCode CALLBACK SharpenRender(RenderJob FAR* job) { return RenderLevelKernel(job, kLevels); }

}  // namespace

const EffectDescriptor kEffect = {
    .library = "sharp",
    .defaultParams = &kDefaultParams,
    .dialogHook = SingleValueDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWordRounded,
    .render = SharpenRender,
};
