// PREVIEWDLGPROC: the dialog procedure of every effect dialog (DIALOG 100). It owns the shell
// half of the dialog: the Original and Preview panes with their frame sliders, time codes and
// play buttons, the refresh timer that re-renders the Preview when the edited key changed, its
// note of the selected key button, and the palette messages. Every message it does not consume
// goes to the effect's dialog hook, whose result is then the dialog's.
#include <cstring>
#include <initializer_list>

#include "hostlibs/pk3dui.h"
#include "hostlibs/pkmisc.h"
#include "shell/shell.h"

namespace {

constexpr COLORREF kDialogGrey = 0x00C0C0C0;
// Written over the first byte of the snapshot when the other key is selected. See KeyButtonClicked
// and Tick.
constexpr u8 kSnapshotMark = 0x7F;
// Shares lParam with the slider position, so the position must be masked before use and must stay
// clear of this bit.
constexpr LPARAM kMoverFinalBit = PK_MOVER_FINAL;

BOOL ForwardToHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Shell()->dialogHook(hDlg, msg, wParam, lParam);
}

void ShowIfMessage(StatusCode status) {
  // Statuses 0 and 1 pass silently, so callers can hand over a render result without testing it
  // first.
  if (status >= 2) ShowStatusMessage(status);
}

void ShowTimeCodeIn(HWND hDlg, int id, const TimeCode& tc) {
  ShowTimeCode(GetDlgItem(hDlg, id), &tc);
}

// Leaves the cursor alone, so PlayPreview can call it for each frame under one wait cursor of its
// own.
StatusCode RenderPreviewAt(u32 position) {
  ShellContext FAR* shell = Shell();
  return RenderPreviewFrame(shell->hwndPreview, position, shell->frameCount, shell->hostCallback,
                            shell->paramSize, shell->info->depthFlags, shell->interpolate,
                            shell->render);
}

// Renders the Preview at its slider's position under the wait cursor.
StatusCode RenderPreviewWithWaitCursor() {
  const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
  const StatusCode r = RenderPreviewAt(dialogState.previewPos);
  SetCursor(previous);
  return r;
}

void TakeSnapshot() {
  hmemcpy(dialogState.paramSnapshot, Shell()->editedParams, Shell()->paramSize);
}

// Compares exactly paramSize bytes, so a change in a single byte of the edited key is enough for
// Tick to act.
bool SnapshotMatchesEditedKey() {
  return std::memcmp(dialogState.paramSnapshot, Shell()->editedParams, Shell()->paramSize) == 0;
}

void FreeSnapshot() {
  // Only the locked pointer is kept, so the handle is recovered from it. Clearing the pointer
  // afterwards makes Tick return early and keeps Destroy from freeing the block twice.
  const HGLOBAL block = GlobalHandle(dialogState.paramSnapshot);
  GlobalUnlock(block);
  GlobalFree(block);
  dialogState.paramSnapshot = nullptr;
}

// A play loop stops on a left-button press or a key press or character sent to the dialog
// window itself; other key messages are removed and dropped.
bool PlayStopRequested(HWND hDlg) {
  MSG msg;
  if (PeekMessage(&msg, hDlg, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE | PM_NOYIELD)) return true;
  // Takes at most one key message per call, that is, one per frame played. A WM_KEYUP, for
  // instance, is removed and play goes on. Both filters leave WM_TIMER in the queue.
  if (PeekMessage(&msg, hDlg, WM_KEYDOWN, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
    return msg.message == WM_KEYDOWN || msg.message == WM_CHAR;
  }
  return false;
}

// ---- WM_INITDIALOG -------------------------------------------------------------------------

BOOL InitDialog(HWND hDlg, WPARAM wParam, LPARAM lParam) {
  ShellContext FAR* shell = Shell();
  dialogState.dialogOpen = 1;
  // The Preview is not rendered here. The first timer tick does it, when the panes already exist.
  dialogState.firstTick = 1;
  dialogState.resnapshotPending = 0;
  dialogState.startSelected = 1;
  dialogState.originalPos = 0;
  dialogState.previewPos = 0;
  dialogState.previewTimer = SetTimer(hDlg, kPreviewTimerId, kPreviewTimerMs, nullptr);
  PkMiscInitDialog(hDlg, 1);

  // Only paramSize bytes are ever copied or compared. A 40-byte key gets a block of 56 bytes, of
  // which the last 16 stay unused.
  const DWORD snapshotBytes = static_cast<DWORD>(shell->paramSize) + 16;
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, snapshotBytes);
  dialogState.paramSnapshot = static_cast<u8 FAR*>(GlobalLock(block));
  // Locking a null handle also gives null, so this one test covers a failed allocation and a
  // failed lock. Only in the second case is there a block to free.
  if (dialogState.paramSnapshot == nullptr) {
    if (block != 0) GlobalFree(block);
    ShowStatusMessage(StatusNoMemory);
    // The result is not IDOK, so RunEffectDialog leaves the host's keys untouched.
    EndDialog(hDlg, 2);
    return 1;
  }
  TakeSnapshot();

  const StatusCode r = InitPreviewPanes(hDlg, shell->hostCallback, shell->info);
  // Only 1 counts as success, and a 0 closes the dialog without a message. The snapshot and the
  // timer are released later, when WM_DESTROY reaches Destroy.
  if (r != 1) {
    ShowIfMessage(r);
    EndDialog(hDlg, 0);
    return 1;
  }

  CreatePreviewWindows(hDlg);
  DestroyWindow(GetDlgItem(hDlg, IDC_ORIGINAL_PLACEHOLDER));
  DestroyWindow(GetDlgItem(hDlg, IDC_PREVIEW_PLACEHOLDER));
  SetTimeCode(&dialogState.originalTimeCode, 0, 0, 0, 0);
  SetTimeCode(&dialogState.previewTimeCode, 0, 0, 0, 0);

  // A single frame leaves nothing to slide or play, so the controls are disabled and get no range.
  if (shell->frameCount == 1) {
    for (int id : {IDC_ORIGINAL_TIMECODE, IDC_PREVIEW_TIMECODE, IDC_ORIGINAL_SLIDER,
                   IDC_PREVIEW_SLIDER, IDC_ORIGINAL_PLAY, IDC_PREVIEW_PLAY}) {
      EnableWindow(GetDlgItem(hDlg, id), FALSE);
    }
  } else {
    // Positions count from 0, so a clip of 30 frames has 29 as its highest position.
    const LPARAM maximum = static_cast<LPARAM>(shell->frameCount - 1);
    SendDlgItemMessage(hDlg, IDC_ORIGINAL_SLIDER, PKM_MOVER_SETRANGE, 1, maximum);
    SendDlgItemMessage(hDlg, IDC_PREVIEW_SLIDER, PKM_MOVER_SETRANGE, 1, maximum);
    ShowTimeCodeIn(hDlg, IDC_ORIGINAL_TIMECODE, dialogState.originalTimeCode);
    ShowTimeCodeIn(hDlg, IDC_PREVIEW_TIMECODE, dialogState.previewTimeCode);
  }
  // The hook comes last, so it finds the snapshot, panes and sliders ready. Its result decides
  // whether Windows sets the default focus.
  return ForwardToHook(hDlg, WM_INITDIALOG, wParam, lParam);
}

// ---- Sliders -------------------------------------------------------------------------------

BOOL OriginalSliderMoved(HWND hDlg, LPARAM lParam) {
  // Unlike the Preview, the Original is redrawn on each slider message, final or not.
  ShellContext FAR* shell = Shell();
  const u32 position = static_cast<u32>(lParam) & ~static_cast<u32>(kMoverFinalBit);
  dialogState.originalPos = position;
  FramesToTimeCode(position, &dialogState.originalTimeCode);
  ShowTimeCodeIn(hDlg, IDC_ORIGINAL_TIMECODE, dialogState.originalTimeCode);
  ShowOriginalFrame(shell->hwndOriginal, position, shell->hostCallback, shell->info);
  return 1;
}

BOOL PreviewSliderMoved(HWND hDlg, LPARAM lParam) {
  const bool final = (static_cast<u32>(lParam) & static_cast<u32>(kMoverFinalBit)) != 0;
  const u32 position = static_cast<u32>(lParam) & ~static_cast<u32>(kMoverFinalBit);
  dialogState.previewPos = position;
  FramesToTimeCode(position, &dialogState.previewTimeCode);
  ShowTimeCodeIn(hDlg, IDC_PREVIEW_TIMECODE, dialogState.previewTimeCode);
  // While the slider is being dragged only the position and time code follow. The render waits for
  // the message that carries the final bit.
  if (!final) return 1;
  // Set only around renders that follow a change of position. Tick renders at an unchanged
  // position and runs with the flag at 0.
  previewPane.refetch = 1;
  const StatusCode r = RenderPreviewWithWaitCursor();
  previewPane.refetch = 0;
  ShowIfMessage(r);
  return 1;
}

// ---- Play loops ----------------------------------------------------------------------------

// The first step of a play loop: from the last frame it starts over at frame 0 and shows that
// frame first. Returns whether the first step advances.
bool PrepareToPlay(u32& position, TimeCode& tc) {
  // With 30 frames and position 29 the difference is 1, so play restarts at 0 and the loop shows
  // frames 0 to 29. From position 10 it returns true and the first frame shown is 11.
  if (Shell()->frameCount - position != 1) return true;
  position = 0;
  SetTimeCode(&tc, 0, 0, 0, 0);
  return false;
}

BOOL PlayOriginal(HWND hDlg) {
  ShellContext FAR* shell = Shell();
  const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
  // A reference into the dialog state, so a stopped play leaves its position there and the next
  // click resumes from it.
  u32& position = dialogState.originalPos;
  bool advance = PrepareToPlay(position, dialogState.originalTimeCode);
  // The position is raised inside the body, so with 30 frames the pass entered at 28 shows frame
  // 29 and is the last.
  while (position < shell->frameCount - 1) {
    if (advance) {
      position += 1;
      NextTimeCode(&dialogState.originalTimeCode);
    } else {
      advance = true;
    }
    ShowOriginalFrame(shell->hwndOriginal, position, shell->hostCallback, shell->info);
    ShowTimeCodeIn(hDlg, IDC_ORIGINAL_TIMECODE, dialogState.originalTimeCode);
    SendDlgItemMessage(hDlg, IDC_ORIGINAL_SLIDER, PKM_MOVER_SETPOS, 1,
                       static_cast<LPARAM>(position));
    if (PlayStopRequested(hDlg)) break;
  }
  // The whole loop runs inside the button's WM_COMMAND, so the button is released here, whether
  // play ended or was stopped.
  CheckDlgButton(hDlg, IDC_ORIGINAL_PLAY, 0);
  SetCursor(previous);
  return 1;
}

BOOL PlayPreview(HWND hDlg) {
  ShellContext FAR* shell = Shell();
  const HCURSOR previous = SetCursor(LoadCursor(0, IDC_WAIT));
  u32& position = dialogState.previewPos;
  bool advance = PrepareToPlay(position, dialogState.previewTimeCode);
  previewPane.refetch = 1;
  StatusCode failure = 0;
  while (position < shell->frameCount - 1) {
    if (advance) {
      position += 1;
      NextTimeCode(&dialogState.previewTimeCode);
    } else {
      advance = true;
    }
    const StatusCode r = RenderPreviewAt(position);
    // Statuses 0 and 1 let play go on. A higher one is kept until the button, cursor and refetch
    // flag are restored, and only then shown.
    if (r >= 2) {
      failure = r;
      break;
    }
    ShowTimeCodeIn(hDlg, IDC_PREVIEW_TIMECODE, dialogState.previewTimeCode);
    SendDlgItemMessage(hDlg, IDC_PREVIEW_SLIDER, PKM_MOVER_SETPOS, 1,
                       static_cast<LPARAM>(position));
    if (PlayStopRequested(hDlg)) break;
  }
  CheckDlgButton(hDlg, IDC_PREVIEW_PLAY, 0);
  SetCursor(previous);
  previewPane.refetch = 0;
  ShowIfMessage(failure);
  return 1;
}

// ---- Start and End -------------------------------------------------------------------------

BOOL KeyButtonClicked(HWND hDlg, WPARAM id, LPARAM lParam) {
  const u8 start = id == IDC_START_KEY ? 1 : 0;
  // Clicking the button that is already selected changes nothing here, but the hook still receives
  // the click.
  if (start != dialogState.startSelected) {
    dialogState.startSelected = start;
    dialogState.resnapshotPending = 1;
    // The mark makes the next tick see a difference, so that it takes the swapped key over.
    if (dialogState.paramSnapshot != nullptr) dialogState.paramSnapshot[0] = kSnapshotMark;
  }
  return ForwardToHook(hDlg, WM_COMMAND, id, lParam);
}

// Slider and play commands are consumed here. Everything else, OK and Cancel included, goes to the
// hook.
BOOL Command(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDC_ORIGINAL_SLIDER: return OriginalSliderMoved(hDlg, lParam);
    case IDC_PREVIEW_SLIDER: return PreviewSliderMoved(hDlg, lParam);
    case IDC_ORIGINAL_PLAY: return PlayOriginal(hDlg);
    case IDC_PREVIEW_PLAY: return PlayPreview(hDlg);
    case IDC_START_KEY:
    case IDC_END_KEY: return KeyButtonClicked(hDlg, id, lParam);
    default: return ForwardToHook(hDlg, WM_COMMAND, id, lParam);
  }
}

// ---- The refresh timer ---------------------------------------------------------------------

// Keyed effects show the End key alone at the last frame and the Start key alone at frame 0,
// so an edit of the other key cannot change the Preview there.
bool KeyedSkip() {
  ShellContext FAR* shell = Shell();
  // In a one-frame clip frame 0 is both first and last, so neither key may be skipped.
  if (shell->keyed != 1 || shell->frameCount == 1) return false;
  const bool atLast = shell->frameCount - dialogState.previewPos == 1;
  const bool atFirst = dialogState.previewPos == 0;
  // With 30 frames, position 29 skips while Start is selected and position 0 skips while End is
  // selected. Position 15 never skips.
  return (atLast && dialogState.startSelected == 1) || (atFirst && dialogState.startSelected != 1);
}

// The order of the tests matters: the first render happens even though the snapshot still matches,
// and a key switch is absorbed before an edit is considered.
BOOL Tick() {
  if (dialogState.paramSnapshot == nullptr) return 0;
  if (dialogState.firstTick == 1) {
    dialogState.firstTick = 0;
    ShowIfMessage(RenderPreviewWithWaitCursor());
    return 1;
  }
  if (SnapshotMatchesEditedKey()) return 0;
  // The difference comes from selecting the other key, not from an edit, so the snapshot is
  // renewed without a render.
  if (dialogState.resnapshotPending == 1) {
    dialogState.resnapshotPending = 0;
    TakeSnapshot();
    return 0;
  }
  // The snapshot stays stale on purpose of the test above: the difference remains, so a tick after
  // the slider leaves that end still renders the edit.
  if (KeyedSkip()) return 1;
  const StatusCode r = RenderPreviewWithWaitCursor();
  // Taken even if the render failed, so a failure is reported once for an edit and not again on
  // each tick.
  TakeSnapshot();
  ShowIfMessage(r);
  return 1;
}

// ---- Palettes ------------------------------------------------------------------------------

void InvalidatePanes() {
  InvalidateRect(Shell()->hwndPreview, nullptr, FALSE);
  InvalidateRect(Shell()->hwndOriginal, nullptr, FALSE);
}

BOOL QueryNewPalette(HWND hDlg) {
  // A minimised or inactive dialog leaves the palette alone.
  if (IsIconic(hDlg) || GetActiveWindow() != hDlg) return 0;
  RealizePanePalette(&previewPane, 0);
  const u16 r = RealizePanePalette(&originalPane, 1);
  // Repainting is needed only on a palette display, which has 8 bits per pixel.
  if (previewPane.screenDepth == 8) InvalidatePanes();
  return static_cast<BOOL>(r);
}

BOOL PaletteChanged(HWND hDlg, WPARAM realizer) {
  // The change came from one of the dialog's own panes. Answering it by realizing again could set
  // off an endless exchange of palette messages.
  if (realizer == Shell()->hwndOriginal || realizer == Shell()->hwndPreview) return 0;
  RealizePanePalette(&previewPane, GetActiveWindow() == hDlg ? 0 : 1);
  const u16 r = RealizePanePalette(&originalPane, 1);
  InvalidatePanes();
  return static_cast<BOOL>(r);
}

BOOL ControlColour(HWND hDlg, WPARAM wParam, LPARAM lParam) {
  // In 16-bit Windows the high word of lParam holds the control type and wParam holds the device
  // context.
  switch (HIWORD(lParam)) {
    case CTLCOLOR_BTN:
    case CTLCOLOR_DLG:
    case CTLCOLOR_STATIC:
      SetBkColor(static_cast<HDC>(wParam), kDialogGrey);
      // The returned brush paints the control's background, and the text background set above has
      // the same grey, so labels show no boxes.
      return static_cast<BOOL>(GetStockObject(LTGRAY_BRUSH));
    default:
      return ForwardToHook(hDlg, WM_CTLCOLOR, wParam, lParam);
  }
}

// Also runs after a failed InitDialog, so the snapshot and timer are each tested before release.
// The hook is told last, when both are gone.
BOOL Destroy(HWND hDlg, WPARAM wParam, LPARAM lParam) {
  if (dialogState.paramSnapshot != nullptr) FreeSnapshot();
  if (dialogState.previewTimer != 0) KillTimer(hDlg, kPreviewTimerId);
  dialogState.previewTimer = 0;
  dialogState.dialogOpen = 0;
  return ForwardToHook(hDlg, WM_DESTROY, wParam, lParam);
}

}  // namespace

BOOL WINAPI PREVIEWDLGPROC(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Sees each message before the shell does, and its result is ignored.
  Pk3dDialogMessage(hDlg, msg, wParam, lParam);
  switch (msg) {
    case WM_INITDIALOG: return InitDialog(hDlg, wParam, lParam);
    case WM_DESTROY: return Destroy(hDlg, wParam, lParam);
    // Consumed here, so the hook never receives WM_ACTIVATE.
    case WM_ACTIVATE: return 0;
    case WM_CTLCOLOR: return ControlColour(hDlg, wParam, lParam);
    case WM_COMMAND: return Command(hDlg, wParam, lParam);
    // The timer id is not checked, so a timer set by a hook on this window would also end up in
    // Tick.
    case WM_TIMER: return Tick();
    case WM_QUERYNEWPALETTE: return QueryNewPalette(hDlg);
    case WM_PALETTECHANGED: return PaletteChanged(hDlg, wParam);
    default: return ForwardToHook(hDlg, msg, wParam, lParam);
  }
}
