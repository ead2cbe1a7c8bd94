// CellSizeDialogHook: the dialog of the area filters whose one key word is a cell size 2..50
// (Average, Tone High, Tone Medium): edit 210, slider 260, spin button 270, message 330.
#include <cstring>

#include "area_common.h"
#include "hostlibs/pk3dui.h"

namespace {

enum : u16 {
  IDC_CELL_EDIT = 210,
  IDC_CELL_SLIDER = 260,
  IDC_CELL_SPIN = 270,
};
constexpr u16 kCellRangeMessage = IDS_FIRST_RANGE_MESSAGE;  // "The cell size must be ... (2..50)."
constexpr i16 kMinCellSize = 2;
constexpr i16 kMaxCellSize = 50;
constexpr i16 kBlockSize = 2;
// Typing a lone "1" is taken as the start of a two-digit size: the edit shows 10 with the 0
// selected, so that the next digit replaces it.
constexpr i16 kTypedOneSize = 10;

// How each member's edit is read.
struct CellSizeMember {
  const char* library;
  BOOL signedEdit;
};
constexpr CellSizeMember kMembers[] = {
    {"average", FALSE},
    {"maximum", FALSE},
    {"median", TRUE},
};

BOOL EditReadSigned() {
  const char* library = ThisPlugin().library;
  for (const CellSizeMember& member : kMembers)
    if (library != nullptr && std::strcmp(member.library, library) == 0) return member.signedEdit;
  return FALSE;
}

// 1 while the hook writes edit 210 itself.
u16 cellGuard = 0;

i16 StoredCellSize() { return ReadBlockWord(editedParams, 0); }
void StoreCellSize(i16 value) { WriteBlockWord(editedParams, 0, value); }

// The reload tail: a stored size out of range becomes 2 in the key; the slider stays.
BOOL ReloadCellSize(HWND hDlg) {
  i16 size = StoredCellSize();
  if (size < kMinCellSize || size > kMaxCellSize) {
    size = kMinCellSize;
    StoreCellSize(size);
  }
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_CELL_SPIN), kMinCellSize, kMaxCellSize, IDC_CELL_EDIT, size);
  SetEditValueGuarded(hDlg, IDC_CELL_EDIT, size, FALSE, &cellGuard);
  return 0;
}

// A lone "1": the size becomes 10, shown unguarded (its change notice stores 10 again and moves
// the slider), with the 0 selected.
BOOL TakeTypedOne(HWND hDlg) {
  StoreCellSize(kTypedOneSize);
  SetDlgItemInt(hDlg, IDC_CELL_EDIT, static_cast<UINT>(kTypedOneSize), TRUE);
  const HWND edit = GetDlgItem(hDlg, IDC_CELL_EDIT);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(1, 4));
  return 1;
}

BOOL ValidateCellEdit(HWND hDlg, LPARAM lParam) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (cellGuard == 1) return 0;
  BOOL ok = FALSE;
  // Compared unsigned, so that a negative signed reading is refused too.
  const UINT value = GetDlgItemInt(hDlg, IDC_CELL_EDIT, &ok, EditReadSigned());
  if (ok && value >= static_cast<UINT>(kMinCellSize) && value <= static_cast<UINT>(kMaxCellSize)) {
    StoreCellSize(static_cast<i16>(value));
    MoveFieldSlider(hDlg, IDC_CELL_SLIDER, static_cast<i16>(value));
    return 1;
  }
  char text[128];
  GetDlgItemText(hDlg, IDC_CELL_EDIT, text, sizeof text);
  if (std::strcmp(text, "1") == 0) return TakeTypedOne(hDlg);
  return RefuseEntry(hDlg, IDC_CELL_EDIT, kCellRangeMessage, StoredCellSize());
}

BOOL TrackCellSlider(HWND hDlg, LPARAM lParam) {
  i16 size = StoredCellSize();
  TrackFieldSlider(hDlg, lParam, IDC_CELL_EDIT, &size, &cellGuard);
  StoreCellSize(size);
  return 0;
}

BOOL CellSizeCommand(HWND hDlg, WPARAM id, LPARAM lParam) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_CELL_EDIT:
      return ValidateCellEdit(hDlg, lParam);
    case IDC_CELL_SLIDER:
      return TrackCellSlider(hDlg, lParam);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kBlockSize) == 0) return 0;
      return ReloadCellSize(hDlg);
    default:
      return 0;
  }
}

}  // namespace

BOOL CALLBACK CellSizeDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_CELL_EDIT));
      startShown = 1;
      return ReloadCellSize(hDlg);
    case WM_COMMAND:
      return CellSizeCommand(hDlg, wParam, lParam);
    default:
      return 0;
  }
}
