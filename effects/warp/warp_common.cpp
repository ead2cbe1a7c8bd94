// Routines shared by the warp effects (see warp_common.h).
#include "warp_common.h"

#include <cstring>

#include "hostlibs/pk3dui.h"
#include "shell/bands.h"

namespace {

constexpr int kPixelBytes = 3;

const u8 FAR* PixelAt(RowPointer row, i16 column) { return row + column * kPixelBytes; }

}  // namespace

// Row by row: a row that crosses a 64 KB boundary is a private copy, so the picture is never
// copied in one piece.
// The rows go in bands, each band copying its own.
i16 CopySourceRows(RenderJob FAR* job) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  const u16 rowBytes = static_cast<u16>(job->rowBytes);
  ForEachRowBand(job->height, PlanRowBands(job->height), [&](int first, int count, int) {
    for (int row = first; row < first + count; ++row) {
      std::memcpy(GetRowPointer(dst, static_cast<i16>(row)), GetRowPointer(src, static_cast<i16>(row)), rowBytes);
    }
  });
  return 0;
}

void SampleBilinear(u8 FAR* out, float srcX, float srcY, RowTable srcRows) {
  i16 ix = 0, iy = 0;
  const BilinearWeights w = ComputeBilinearWeights(srcX, srcY, &ix, &iy);
  RowPointer top = nullptr, bottom = nullptr;
  GetRowPair(srcRows, iy, static_cast<i16>(iy + 1), &top, &bottom);
  BlendPixels(out, w, PixelAt(top, ix), PixelAt(top, static_cast<i16>(ix + 1)), PixelAt(bottom, ix),
              PixelAt(bottom, static_cast<i16>(ix + 1)));
}

// ---------------------------------------------------------------------------------------------
// ValueRadioDialogHook
// ---------------------------------------------------------------------------------------------

namespace {

enum : u16 {
  IDC_VALUE_EDIT = 210,
  IDC_CHOICE_FIRST = 250,
  IDC_CHOICE_SECOND = 251,
  IDC_VALUE_SLIDER = 260,
  IDC_VALUE_SPIN = 270,
};
constexpr u16 kValueRangeMessage = IDS_FIRST_RANGE_MESSAGE;
constexpr i16 kValueRadioBlockSize = 4;

constexpr ValueRadioMember kValueRadioMembers[] = {
    {"swirl", 0, 720, 1, 46},  // twist, direction
    {"zoom", 1, 100, 0, 33},   // speed, mode
};

// 1 while the hook writes edit 210 itself.
u16 valueRadioGuard = 0;

// The module's own row; a module outside the table edits word 0 with no upper limit, its
// choice in word 1, with its own help context.
const ValueRadioMember& ThisValueRadioMember() {
  static ValueRadioMember fallback;
  const PluginConstants& plugin = ThisPlugin();
  if (const ValueRadioMember* member = FindValueRadioMember(plugin.library)) return *member;
  fallback = {plugin.library, 0, 0x7FFF, 1, plugin.helpContext};
  return fallback;
}

// The reload tail: a stored value out of range becomes 1; the slider is left where it is and
// the radio buttons keep their state (the choice is the same in both keys).
BOOL ReloadValueRadio(HWND hDlg, const ValueRadioMember& member) {
  i16 value = ReadBlockWord(editedParams, member.valueWord);
  if (value < 1 || value > member.maximum) {
    value = 1;
    WriteBlockWord(editedParams, member.valueWord, value);
  }
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_VALUE_SPIN), 1, member.maximum, IDC_VALUE_EDIT, value);
  SetEditValueGuarded(hDlg, IDC_VALUE_EDIT, value, FALSE, &valueRadioGuard);
  return 0;
}

BOOL ValidateValueRadioEdit(HWND hDlg, LPARAM lParam, const ValueRadioMember& member) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (valueRadioGuard == 1) return 0;
  BOOL ok = FALSE;
  // Read unsigned, so that a minus sign is refused.
  const UINT value = GetDlgItemInt(hDlg, IDC_VALUE_EDIT, &ok, FALSE);
  if (ok && value >= 1 && value <= static_cast<UINT>(member.maximum)) {
    WriteBlockWord(editedParams, member.valueWord, static_cast<i16>(value));
    MoveFieldSlider(hDlg, IDC_VALUE_SLIDER, static_cast<i16>(value));
    return 1;
  }
  return RefuseEntry(hDlg, IDC_VALUE_EDIT, kValueRangeMessage, ReadBlockWord(editedParams, member.valueWord));
}

BOOL ChooseRadio(HWND hDlg, u16 id, const ValueRadioMember& member) {
  const i16 choice = static_cast<i16>(id - IDC_CHOICE_FIRST);
  WriteBlockWord(editedParams, member.choiceWord, choice);
  WriteBlockWord(otherParams, member.choiceWord, choice);
  CheckRadioButton(hDlg, IDC_CHOICE_FIRST, IDC_CHOICE_SECOND, id);
  return 0;
}

BOOL TrackValueRadioSlider(HWND hDlg, LPARAM lParam, const ValueRadioMember& member) {
  i16 value = ReadBlockWord(editedParams, member.valueWord);
  TrackFieldSlider(hDlg, lParam, IDC_VALUE_EDIT, &value, &valueRadioGuard);
  WriteBlockWord(editedParams, member.valueWord, value);
  return 0;
}

BOOL ValueRadioCommand(HWND hDlg, u16 id, LPARAM lParam, const ValueRadioMember& member) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_VALUE_EDIT:
      return ValidateValueRadioEdit(hDlg, lParam, member);
    case IDC_CHOICE_FIRST:
    case IDC_CHOICE_SECOND:
      return ChooseRadio(hDlg, id, member);
    case IDC_VALUE_SLIDER:
      return TrackValueRadioSlider(hDlg, lParam, member);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, member.helpContext);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kValueRadioBlockSize) == 0) return 0;
      return ReloadValueRadio(hDlg, member);
    default:
      return 0;
  }
}

}  // namespace

const ValueRadioMember* FindValueRadioMember(const char* library) {
  if (library == nullptr) return nullptr;
  for (const ValueRadioMember& member : kValueRadioMembers) {
    if (std::strcmp(member.library, library) == 0) return &member;
  }
  return nullptr;
}

BOOL CALLBACK ValueRadioDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  const ValueRadioMember& member = ThisValueRadioMember();
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_VALUE_EDIT));
      startShown = 1;
      CheckRadioButton(hDlg, IDC_CHOICE_FIRST, IDC_CHOICE_SECOND,
                       IDC_CHOICE_FIRST + ReadBlockWord(editedParams, member.choiceWord));
      return ReloadValueRadio(hDlg, member);
    case WM_COMMAND:
      return ValueRadioCommand(hDlg, static_cast<u16>(wParam), lParam, member);
    default:
      return 0;
  }
}
