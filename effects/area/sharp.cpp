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
// The block is exactly one 16-bit word with no padding, so adding a field or widening level stops
// the build here.
static_assert(sizeof(SharpenParams) == 2);
static_assert(offsetof(SharpenParams, level) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr SharpenParams kDefaultParams{5};

// The weights add up to the divisor, 8 - 4 = 4, so a flat area keeps its value: 100 gives (800 -
// 400) / 4 = 100. A byte of 120 among 100s gives (960 - 400) / 4 = 140, doubling its difference
// from them.
struct SharpenKernel1 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{0, -1, 0}, {-1, 8, -1}, {0, -1, 0}};
  static constexpr int kDivisor = 4;
  static constexpr bool kClamps = true;
};

// The same 120 among 100s gives (720 - 400) / 2 = 160, three times the difference.
struct SharpenKernel2 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{0, -1, 0}, {-1, 6, -1}, {0, -1, 0}};
  static constexpr int kDivisor = 2;
  static constexpr bool kClamps = true;
};

struct SharpenKernel3 {
  static constexpr int kSize = 3;
  static constexpr i8 kWeights[3][3] = {{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}};
  static constexpr int kDivisor = 1;
  // Results can leave the byte range on both sides: 200 among 100s gives 1000 - 400 = 600, and 0
  // among 255s gives -1020.
  static constexpr bool kClamps = true;
};

struct SharpenKernel4 {
  static constexpr int kSize = 3;
  // The corners count too, so the divisor is 19 - 4 x 3 - 4 x 1 = 3.
  static constexpr i8 kWeights[3][3] = {{-1, -3, -1}, {-3, 19, -3}, {-1, -3, -1}};
  static constexpr int kDivisor = 3;
  static constexpr bool kClamps = true;
};

struct SharpenKernel5 {
  static constexpr int kSize = 5;
  // Twenty surrounding weights of -1 leave 24 - 20 = 4; the zero corners round off the square.
  static constexpr i8 kWeights[5][5] = {{0, -1, -1, -1, 0},
                                        {-1, -1, -1, -1, -1},
                                        {-1, -1, 24, -1, -1},
                                        {-1, -1, -1, -1, -1},
                                        {0, -1, -1, -1, 0}};
  static constexpr int kDivisor = 4;
  static constexpr bool kClamps = true;
};

// ---- The kernel routines ----------------------------------------------------------------------

StatusCode SharpenLevel1(RenderJob FAR* job) { return ApplyKernel<SharpenKernel1>(job); }
StatusCode SharpenLevel2(RenderJob FAR* job) { return ApplyKernel<SharpenKernel2>(job); }
StatusCode SharpenLevel3(RenderJob FAR* job) { return ApplyKernel<SharpenKernel3>(job); }
StatusCode SharpenLevel4(RenderJob FAR* job) { return ApplyKernel<SharpenKernel4>(job); }
StatusCode SharpenLevel5(RenderJob FAR* job) { return ApplyKernel<SharpenKernel5>(job); }

// Entries stand in level order, level 1 at index 0. An entry too many fails to compile, but one
// too few would leave a null pointer at the end.
constexpr KernelRoutine kLevels[kLevelCount] = {SharpenLevel1, SharpenLevel2, SharpenLevel3,
                                                SharpenLevel4, SharpenLevel5};

// ---- Render -------------------------------------------------------------------------------------

StatusCode CALLBACK SharpenRender(RenderJob FAR* job) { return RenderLevelKernel(job, kLevels); }

}  // namespace

// No pane hook is set, as the block holds no position to drag.
const EffectDescriptor kEffect = {
    .library = "sharp",
    .defaultParams = &kDefaultParams,
    .dialogHook = SingleValueDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWordRounded,
    .render = SharpenRender,
};
