// Punch and Pinch: the radial warp that both effects share. A destination pixel at normalised
// radius r (0 at the centre, 1 on the ellipse inscribed in the picture) takes the source at the
// same angle and at radius s(r) x r, with the scale s read from a 256-step table built per
// render from a Gaussian bump; the two effects differ only in the sign of the bump.
#pragma once

#include "shell/shell.h"

#pragma pack(push, 1)
// The stored key of both effects.
struct RadialWarpParams {
  i16 factor;  // strength of the displacement, 1..100
};
#pragma pack(pop)
static_assert(sizeof(RadialWarpParams) == 2);
static_assert(offsetof(RadialWarpParams, factor) == 0);

constexpr i16 kMinFactor = 1;
constexpr i16 kMaxFactor = 100;
constexpr i16 kDefaultFactor = 100;
constexpr StatusCode kFactorRangeMessage = 330;

// Entries 0..256 of the table; entry 257 is never read.
constexpr int kRadialScaleEntries = 258;
constexpr u32 kRadialScaleTableBytes = kRadialScaleEntries * sizeof(float);
static_assert(kRadialScaleTableBytes == 1032);

enum class RadialProfile {
  Punch,  // the middle of the radius swells outwards
  Pinch,  // the picture is drawn in towards the centre
};

// Entry j: source radius / destination radius at destination radius j (255 = the ellipse).
void BuildRadialScaleTable(float FAR* table, i16 factor, RadialProfile profile);

// The source copied into the destination, then the warp of the pixels inside the ellipse.
StatusCode RadialWarp(RenderJob FAR* job, const float FAR* table);
i16 RadialWarpRgb(RenderJob FAR* job, const float FAR* table);

// The whole render of either effect: range test, table, warp.
StatusCode RenderRadialWarp(RenderJob FAR* job, RadialProfile profile);
