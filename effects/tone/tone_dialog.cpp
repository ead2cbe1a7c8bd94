// The dialog aids the tone effects share (see tone_dialog.h).
#include "tone_dialog.h"

#include <cstring>

#include "hostlibs/pk3dui.h"

// Entries are added in channel order because ChannelListNotice passes the list position on as the
// channel number; a list that sorts its strings would break that match.
void FillChannelList(HWND hDlg, u16 comboId, u16 firstName) {
  for (u16 k = 0; k < kToneChannelCount; ++k) {
    char text[128] = {};
    LoadString(Shell()->hInstance, firstName + k, text, sizeof text);
    SendDlgItemMessage(hDlg, comboId, CB_ADDSTRING, 0, PointerToLParam(text));
  }
}

BOOL ChannelListNotice(HWND hDlg, u16 comboId, LPARAM lParam, void (*choose)(HWND hDlg, i16 channel)) {
  // The notification code travels in the high word of lParam here, not in wParam.
  switch (HIWORD(lParam)) {
    case CBN_SELCHANGE: {
      const LRESULT selected = SendDlgItemMessage(hDlg, comboId, CB_GETCURSEL, 0, 0);
      if (selected >= 0 && selected < kToneChannelCount) choose(hDlg, static_cast<i16>(selected));
      return 1;
    }
    case CBN_CLOSEUP:
      InvalidateRect(GetDlgItem(hDlg, comboId), nullptr, FALSE);
      return 1;
    default:
      return 1;
  }
}

bool ClosesDropDown(UINT msg) { return msg == WM_MOVE || msg == WM_NCLBUTTONDOWN || msg == WM_LBUTTONDOWN; }

void ReloadValueEdit(HWND hDlg, u16 spinId, u16 editId, i16 minimum, i16 maximum, i16 value,
                     u16 FAR* guard) {
  Pk3dSetupSpin(GetDlgItem(hDlg, spinId), minimum, maximum, editId, value);
  SetEditValueGuarded(hDlg, editId, value, TRUE, guard);
}

bool EditHoldsLoneMinus(HWND hDlg, u16 editId) {
  char text[128] = {};
  GetDlgItemText(hDlg, editId, text, sizeof text);
  // Only the bare sign matches: "-5" or an empty edit gives false.
  return std::strcmp(text, "-") == 0;
}

BOOL ShowMinusOneSelected(HWND hDlg, u16 editId) {
  // The TRUE makes the unsigned argument print as signed, so the text is "-1".
  SetDlgItemInt(hDlg, editId, static_cast<UINT>(-1), TRUE);
  const HWND edit = GetDlgItem(hDlg, editId);
  SetFocus(edit);
  // Position 1 leaves the minus unselected, and the end, 4, lies past the two characters, so
  // typing 5 gives "-5".
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(1, 4));
  return 1;
}
