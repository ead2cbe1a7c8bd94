// Punch: inside the ellipse inscribed in the picture, the middle of the radius swells outwards;
// one factor (1..100) sets the strength. The radial warp is shared with Pinch (punch_pinch.cpp).
#include "punch_pinch.h"

namespace {

constexpr RadialWarpParams kDefaultParams{kDefaultFactor};

StatusCode CALLBACK PunchRender(RenderJob FAR* job) { return RenderRadialWarp(job, RadialProfile::Punch); }

}  // namespace

const EffectDescriptor kEffect = {
    .library = "punch",
    .defaultParams = &kDefaultParams,
    .dialogHook = SingleValueDialogHook,
    .paneHook = nullptr,
    .interpolate = InterpolateWord,
    .render = PunchRender,
};
