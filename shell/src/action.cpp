// The action entry: every call from the host after loading fills the module's one shell
// context, registers it, and then edits the host's keys in the effect dialog, renders one
// frame, or creates keys. One body serves every plug-in; the form of its action entry (what
// action 2 does, whether OK swaps the keys back, which results are passed on) comes from the
// plug-in's constants.
#include <cstring>

#include "shell/shell.h"

u8 editedParams[kMaxBlockSize];
u8 otherParams[kMaxBlockSize];
i16 startShown = 0;

namespace {

ShellContext shellContext{};
ShellContext FAR* registeredContext = nullptr;

constexpr int kMessageBufferSize = 128;

u8 FAR* StartBlock(void FAR* keys) { return static_cast<u8 FAR*>(keys); }
u8 FAR* EndBlock(void FAR* keys) { return static_cast<u8 FAR*>(keys) + Shell()->paramSize; }

void CopyHostKeysIn(void FAR* keys) {
  hmemcpy(editedParams, StartBlock(keys), Shell()->paramSize);
  hmemcpy(otherParams, EndBlock(keys), Shell()->paramSize);
}

void CopyKeysOutToHost(void FAR* keys) {
  hmemcpy(StartBlock(keys), editedParams, Shell()->paramSize);
  hmemcpy(EndBlock(keys), otherParams, Shell()->paramSize);
}

// Runs DIALOG 100 on the keys in editedParams and otherParams; on OK the host's buffer gets
// the Start key, then the End key. Returns the dialog result.
int RunEffectDialog(HWND owner, void FAR* keys, bool swapBack) {
  const int result = DialogBox(Shell()->hInstance, MAKEINTRESOURCE(IDD_EFFECT_DIALOG), owner,
                               PREVIEWDLGPROC);
  if (result == IDOK) {
    // editedParams holds the End key when the dialog ended with End selected.
    if (swapBack && startShown == 0)
      SwapParamBlocks(otherParams, editedParams, static_cast<i16>(Shell()->paramSize));
    CopyKeysOutToHost(keys);
  }
  return result;
}

// Steps 1 to 3 of every call: the host's values, the effect's constants and routines.
void FillShellContext(ShellContext& context, const PluginConstants& plugin, u16 tvStandard,
                      u32 hostExtraA, u32 frameCount, u32 frameBase, u32 hostExtraB,
                      const HostActionRecord FAR* record) {
  context.hInstance = KeptInstance();
  context.hDrawDib = *record->drawDibRef;

  context.tvStandard = tvStandard;
  context.keyed = plugin.keyed;
  context.hostExtraA = hostExtraA;
  context.frameCount = frameCount;
  context.frameBase = frameBase;
  context.hostExtraB = hostExtraB;
  context.paramSize = plugin.blockSize;
  context.editedParams = editedParams;
  context.info = &pluginInfo;

  context.hostCallback = record->callback;
  context.paneHook = kEffect.paneHook;
  context.interpolate = kEffect.interpolate;
  context.render = kEffect.render;
  context.dialogHook = kEffect.dialogHook;
}

StatusCode ServeAction(ActionForm form, HWND owner, u16 action, u32 frameCount, u32 frameBase,
                       void FAR* keys, HostActionRecord FAR* record) {
  if (action == PluginActionRender) {
    const StatusCode status = ActionRender(keys, frameBase, frameCount, record);
    if (form == ActionForm::Mirrorscope) return StatusDone;
    return status;
  }
  switch (form) {
    case ActionForm::Plain:
    case ActionForm::Invert:
      if (action == PluginActionEdit) return ActionEdit(owner, keys);
      return StatusDone;
    case ActionForm::DefaultKeys:
      if (action == PluginActionEdit) return ActionEdit(owner, keys);
      if (action == PluginActionNew) return ActionNew(owner, keys);
      return StatusDone;
    case ActionForm::Light:
      if (action == PluginActionEdit || action == PluginActionNew) return LightRunDialog(owner, keys);
      return StatusDone;
    case ActionForm::Mirrorscope:
      if (action == PluginActionEdit) ActionEdit(owner, keys);
      return StatusDone;
  }
  return StatusDone;
}

}  // namespace

void SetShellContext(ShellContext FAR* context) { registeredContext = context; }

ShellContext FAR* Shell() { return registeredContext; }

void SwapParamBlocks(void FAR* a, void FAR* b, i16 count) {
  u8 FAR* x = static_cast<u8 FAR*>(a);
  u8 FAR* y = static_cast<u8 FAR*>(b);
  for (i16 k = 0; k < count; ++k) {
    const u8 kept = x[k];
    x[k] = y[k];
    y[k] = kept;
  }
}

// Invert's dialog has no Start and End buttons: its form sends the blocks back as they stand.
StatusCode ActionEdit(HWND owner, void FAR* keys) {
  CopyHostKeysIn(keys);
  return static_cast<StatusCode>(
      RunEffectDialog(owner, keys, ThisPlugin().form != ActionForm::Invert));
}

StatusCode ActionRender(void FAR* keys, u32 frameIndex, u32 frameCount, HostActionRecord FAR* record) {
  startShown = 1;
  CopyHostKeysIn(keys);
  return RenderClipFrame(frameIndex, frameCount, Shell()->info->depthFlags, record->callback);
}

StatusCode ActionNew(HWND owner, void FAR* keys) {
  hmemcpy(otherParams, kEffect.defaultParams, Shell()->paramSize);
  hmemcpy(editedParams, kEffect.defaultParams, Shell()->paramSize);
  return static_cast<StatusCode>(RunEffectDialog(owner, keys, true));
}

StatusCode LightRunDialog(HWND owner, void FAR* keys) {
  CopyHostKeysIn(keys);
  RunEffectDialog(owner, keys, true);
  return StatusDone;
}

void ShowStatusMessage(StatusCode status) {
  if (status < StatusNoMemory) return;
  char text[kMessageBufferSize] = {};
  LoadString(Shell()->hInstance, static_cast<UINT>(status), text, sizeof text);
  Shell()->hostCallback(HostShowMessage, 0, text, nullptr);
}

extern "C" i16 WINAPI ZQPLUGINACTION(u16, u16, HWND owner, u16 action, u16, u16 tvStandard,
                                     u32 hostExtraA, u32 frameCount, u32 frameBase,
                                     u32 hostExtraB, void FAR* keys, HostActionRecord FAR* record) {
  const PluginConstants& plugin = ThisPlugin();
  FillShellContext(shellContext, plugin, tvStandard, hostExtraA, frameCount, frameBase,
                   hostExtraB, record);
  SetShellContext(&shellContext);
  return ServeAction(plugin.form, owner, action, frameCount, frameBase, keys, record);
}
