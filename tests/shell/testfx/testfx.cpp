// A test-only effect: a 7-byte block, an interpolation routine and a render routine that
// report every call to the host (kTestFxReport), and a render that writes each destination
// byte as the complement of its source byte. Built once for each form of the action entry;
// TESTFX_LIBRARY and TESTFX_FORM name the module and its form.
#include <cstring>

#include "testfx_report.h"

#ifndef TESTFX_LIBRARY
#error "TESTFX_LIBRARY names the test module"
#endif
#ifndef TESTFX_FORM
#error "TESTFX_FORM picks the form of the action entry"
#endif

namespace {

constexpr PluginConstants kConstants = {
    .library = TESTFX_LIBRARY,
    .blockSize = kTestFxBlockSize,
    .keyed = 1,
    .helpContext = 99,
    .form = ActionForm::TESTFX_FORM,
    .identifier = "Pelko zqTX",
    .displayName = "Test Effect",
    .category = "Test",
};

// Its dialog (none in its resources) never opens.
BOOL CALLBACK TestFxDialogHook(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The last frame of a clip of two or more gets the End key, every other frame the Start key.
void FAR* CALLBACK TestFxInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  TestFxInterpolation report{out, frame, frameCount};
  Shell()->hostCallback(kTestFxReport, TestFxReportInterpolation, &report, nullptr);
  const u8* start = startShown == 1 ? editedParams : otherParams;
  const u8* end = startShown == 1 ? otherParams : editedParams;
  const bool last = frameCount > 1 && frame + 1 == frameCount;
  std::memcpy(out, last ? end : start, kTestFxBlockSize);
  return out;
}

StatusCode CALLBACK TestFxRender(RenderJob FAR* job) {
  ShellContext FAR* context = Shell();
  const StatusCode status = context->hostCallback(kTestFxReport, TestFxReportRender, job, context);
  for (i16 row = 0; row < job->height; ++row) {
    const RowPointer src = GetRowPointer(context->srcRows, row);
    const RowPointer dst = GetRowPointer(context->dstRows, row);
    for (i16 k = 0; k < job->rowBytes; ++k) dst[k] = static_cast<u8>(~src[k]);
  }
  return status;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = TESTFX_LIBRARY,
    .defaultParams = kTestFxDefaults,
    .dialogHook = TestFxDialogHook,
    .paneHook = nullptr,
    .interpolate = TestFxInterpolate,
    .render = TestFxRender,
    .constants = &kConstants,
};
