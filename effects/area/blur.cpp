// Blur: the level 1..5 picks one of five normalised kernels (3 x 3 for levels 1 to 3, 5 x 5 for
// levels 4 and 5), applied to every colour byte; the weighted sum is divided by the kernel's
// sum, truncating.
#include "area_common.h"
#include "level_kernel.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct BlurParams {
  // Counts from 1 while kLevels counts from 0, so level 5, the default, belongs to kLevels[4].
  i16 level;  // 1..5
};
#pragma pack(pop)
// The effect's key is this one packed word; adding or moving a field stops the build here.
static_assert(sizeof(BlurParams) == 2);
static_assert(offsetof(BlurParams, level) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr BlurParams kDefaultParams{5};

// The centre weighs 4 of 8 and the corners nothing: a byte of 200 among neighbours of 100 gives (4
// x 200 + 4 x 100) / 8 = 150.
struct BlurKernel1 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{0, 1, 0}, {1, 4, 1}, {0, 1, 0}};
  static constexpr int kDivisor = 8;
  // No weight is negative and the divisor equals their sum, so the quotient stays within 0..255
  // without clamping; changed weights must keep both.
  static constexpr bool kClamps = false;
};

// The centre weighs no more than its side neighbours: a lone 255 on black leaves 2 x 255 / 14 =
// 36.
struct BlurKernel2 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{1, 2, 1}, {2, 2, 2}, {1, 2, 1}};
  static constexpr int kDivisor = 14;
  static constexpr bool kClamps = false;
};

// A plain mean of nine bytes; a lone 255 on black leaves 255 / 9 = 28.
struct BlurKernel3 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  static constexpr int kDivisor = 9;
  static constexpr bool kClamps = false;
};

struct BlurKernel4 {
  static constexpr int kSize = 5;
  static constexpr i8 kWeights[5][5] = {
      {1, 1, 2, 1, 1}, {1, 2, 3, 2, 1}, {2, 3, 5, 3, 2}, {1, 2, 3, 2, 1}, {1, 1, 2, 1, 1}};
  // The row sums 6 + 9 + 15 + 9 + 6.
  static constexpr int kDivisor = 45;
  static constexpr bool kClamps = false;
};

struct BlurKernel5 {
  static constexpr int kSize = 5;
  static constexpr i8 kWeights[5][5] = {
      {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
  static constexpr int kDivisor = 25;
  static constexpr bool kClamps = false;
};

// ---- The kernel routines ----------------------------------------------------------------------

StatusCode BlurLevel1(RenderJob FAR* job) { return ApplyKernel<BlurKernel1>(job); }
StatusCode BlurLevel2(RenderJob FAR* job) { return ApplyKernel<BlurKernel2>(job); }
StatusCode BlurLevel3(RenderJob FAR* job) { return ApplyKernel<BlurKernel3>(job); }
StatusCode BlurLevel4(RenderJob FAR* job) { return ApplyKernel<BlurKernel4>(job); }
StatusCode BlurLevel5(RenderJob FAR* job) { return ApplyKernel<BlurKernel5>(job); }

// The order is the level order; a missing entry would leave a null pointer at the end.
constexpr KernelRoutine kLevels[kLevelCount] = {BlurLevel1, BlurLevel2, BlurLevel3, BlurLevel4,
                                                BlurLevel5};

// ---- Render -------------------------------------------------------------------------------------

StatusCode CALLBACK BlurRender(RenderJob FAR* job) { return RenderLevelKernel(job, kLevels); }

}  // namespace

const EffectDescriptor kEffect = {
    .library = "blur",
    .defaultParams = &kDefaultParams,
    .dialogHook = SingleValueDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWordRounded,
    .render = BlurRender,
};
