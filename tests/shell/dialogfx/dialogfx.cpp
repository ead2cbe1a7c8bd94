// A test-only effect with a dialog: a 5-byte block whose byte 0 is edited in edit 210 and
// animated from the Start to the End key; the render writes every destination byte as its
// source byte XOR that value. Its hook follows the dialog-hook conventions (OK and Cancel free
// the panes and end the dialog, Start and End swap the keys and reload the edit, edit 210
// validates 0..255) and reports every message to the host first, as its interpolation, render
// and pane hook report their calls (kDialogFxReport). Built once per form of the action entry;
// DIALOGFX_LIBRARY, DIALOGFX_FORM and DIALOGFX_KEYED give the module's constants.
#include <cstring>

#include "dialogfx_report.h"

#ifndef DIALOGFX_LIBRARY
#error "DIALOGFX_LIBRARY names the test module"
#endif
#ifndef DIALOGFX_FORM
#error "DIALOGFX_FORM picks the form of the action entry"
#endif
#ifndef DIALOGFX_KEYED
#error "DIALOGFX_KEYED gives the keyed constant"
#endif

namespace {

constexpr PluginConstants kConstants = {
    .library = DIALOGFX_LIBRARY,
    .blockSize = kDialogFxBlockSize,
    .keyed = DIALOGFX_KEYED,
    .helpContext = 98,
    .form = ActionForm::DIALOGFX_FORM,
    .identifier = "Pelko zqDX",
    .displayName = "Dialog Test",
    .category = "Test",
};

constexpr u16 kRangeMessage = 330;
u16 valueGuard = 0;

void FillState(DialogFxState& state) {
  ShellContext FAR* shell = Shell();
  state.dialog = dialogState;
  state.original = originalPane;
  state.preview = previewPane;
  state.hwndOriginal = shell->hwndOriginal;
  state.hwndPreview = shell->hwndPreview;
  std::memcpy(state.edited, editedParams, kDialogFxBlockSize);
  std::memcpy(state.other, otherParams, kDialogFxBlockSize);
  if (dialogState.paramSnapshot != nullptr)
    std::memcpy(state.snapshot, dialogState.paramSnapshot, kDialogFxBlockSize);
  state.startShown = startShown;
}

void Report(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogFxHookCall call{hDlg, msg, wParam, lParam, {}};
  FillState(call.state);
  Shell()->hostCallback(kDialogFxReport, ReportHookMessage, &call, nullptr);
}

BOOL ReloadControls(HWND hDlg) {
  valueGuard = 1;
  SetDlgItemInt(hDlg, IDC_DIALOGFX_VALUE, editedParams[0], FALSE);
  valueGuard = 0;
  return 0;
}

BOOL ValueChanged(HWND hDlg) {
  if (valueGuard == 1) return 0;
  BOOL ok = FALSE;
  const UINT value = GetDlgItemInt(hDlg, IDC_DIALOGFX_VALUE, &ok, FALSE);
  if (ok && value <= 255) {
    editedParams[0] = static_cast<u8>(value);
    return 1;
  }
  char text[128];
  if (GetDlgItemText(hDlg, IDC_DIALOGFX_VALUE, text, sizeof text) > 0)
    ShowStatusMessage(kRangeMessage);
  SetDlgItemInt(hDlg, IDC_DIALOGFX_VALUE, editedParams[0], FALSE);
  return 1;
}

BOOL Command(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      FreePreviewPanes();
      EndDialog(hDlg, id);
      return 1;
    case IDC_START_KEY:
    case IDC_END_KEY: {
      const i16 start = id == IDC_START_KEY ? 1 : 0;
      if (start == startShown) return 0;
      startShown = start;
      SwapParamBlocks(otherParams, editedParams, kDialogFxBlockSize);
      return ReloadControls(hDlg);
    }
    case IDC_DIALOGFX_VALUE:
      return HIWORD(lParam) == EN_CHANGE ? ValueChanged(hDlg) : 0;
    default:
      return 0;
  }
}

BOOL CALLBACK DialogFxHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  Report(hDlg, msg, wParam, lParam);
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_DIALOGFX_VALUE));
      startShown = 1;
      return ReloadControls(hDlg);
    case WM_COMMAND:
      return Command(hDlg, wParam, lParam);
    default:
      return 0;
  }
}

i16 CALLBACK DialogFxPane(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogFxPaneCall call{hwnd, msg, wParam, lParam, nullptr};
  if (msg == WM_PAINT) call.paintedPane = PaneImageFromLParam(lParam);
  return Shell()->hostCallback(kDialogFxReport, ReportPaneHook, &call, nullptr);
}

void FAR* CALLBACK DialogFxInterpolate(void FAR* out, u32 frame, u32 frameCount) {
  const u8* start = startShown == 1 ? editedParams : otherParams;
  const u8* end = startShown == 1 ? otherParams : editedParams;
  u8* block = static_cast<u8*>(out);
  std::memcpy(block, start, kDialogFxBlockSize);
  if (frameCount > 1) {
    const long difference = static_cast<long>(end[0]) - start[0];
    block[0] = static_cast<u8>(start[0] + difference * static_cast<long>(frame) /
                                              static_cast<long>(frameCount - 1));
  }
  DialogFxInterpolation report{frame, frameCount, block[0]};
  Shell()->hostCallback(kDialogFxReport, ReportInterpolation, &report, nullptr);
  return out;
}

StatusCode CALLBACK DialogFxRender(RenderJob FAR* job) {
  ShellContext FAR* shell = Shell();
  const u8 value = static_cast<const u8*>(job->params)[0];
  DialogFxRenderCall report{value, job->width, job->height, job->srcBits};
  const StatusCode status = shell->hostCallback(kDialogFxReport, ReportRender, &report, nullptr);
  for (i16 row = 0; row < job->height; ++row) {
    const RowPointer src = GetRowPointer(shell->srcRows, row);
    const RowPointer dst = GetRowPointer(shell->dstRows, row);
    for (i16 k = 0; k < job->rowBytes; ++k) dst[k] = static_cast<u8>(src[k] ^ value);
  }
  return status;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = DIALOGFX_LIBRARY,
    .defaultParams = kDialogFxDefaults,
    .dialogHook = DialogFxHook,
    .paneHook = DialogFxPane,
    .interpolate = DialogFxInterpolate,
    .render = DialogFxRender,
    .constants = &kConstants,
};
