// The effect of the pipeline test program: it has no row in the plug-in table; the tests call
// the pipeline's routines with render routines of their own.
#include "shell/shell.h"

namespace {

constexpr PluginConstants kConstants = {
    .library = "pipeline_test",
    .blockSize = 7,
    .keyed = 1,
    .helpContext = 0,
    .form = ActionForm::Plain,
    .identifier = "Pelko zqPT",
    .displayName = "Pipeline Test",
    .category = "Test",
};

constexpr u8 kDefaults[7] = {};

BOOL CALLBACK NoDialogHook(HWND, UINT, WPARAM, LPARAM) { return 0; }
void FAR* CALLBACK NoInterpolation(void FAR* out, u32, u32) { return out; }
StatusCode CALLBACK NoRender(RenderJob FAR*) { return 0; }

}  // namespace

const EffectDescriptor kEffect = {
    .library = "pipeline_test",
    .defaultParams = kDefaults,
    .dialogHook = NoDialogHook,
    .paneHook = nullptr,
    .interpolate = NoInterpolation,
    .render = NoRender,
    .constants = &kConstants,
};
