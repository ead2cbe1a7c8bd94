// Pinch: inside the ellipse inscribed in the picture, the picture is drawn in towards the
// centre; one factor (1..100) sets the strength. The radial warp is shared with Punch
// (punch_pinch.cpp).
#include "punch_pinch.h"

namespace {

constexpr RadialWarpParams kDefaultParams{kDefaultFactor};

StatusCode CALLBACK PinchRender(RenderJob FAR* job) { return RenderRadialWarp(job, RadialProfile::Pinch); }

}  // namespace

const EffectDescriptor kEffect = {
    .library = "pinch",
    .defaultParams = &kDefaultParams,
    .dialogHook = SingleValueDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = PinchRender,
};
