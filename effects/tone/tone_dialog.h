// The dialog aids the tone effects share: the channel list (Master, Red, Green, Blue), the
// reload of a value edit with its spin button, and the typing aid of their signed edits.
#pragma once

#include "shell/shell.h"

constexpr i16 kToneChannelCount = 4;  // Master, Red, Green, Blue

// Fills the channel list with the four names, string `firstName` on.
void FillChannelList(HWND hDlg, u16 comboId, u16 firstName);
// The channel list's notices: a new selection that names a channel goes to `choose`, a list
// without a selection (CB_ERR) names none; a closed drop-down repaints the list. Returns 1.
BOOL ChannelListNotice(HWND hDlg, u16 comboId, LPARAM lParam, void (*choose)(HWND hDlg, i16 channel));
// The messages on which an open drop-down list closes: the dialog moved or clicked.
bool ClosesDropDown(UINT msg);

// A reloaded value: its spin button set up for the range, then the edit written guarded.
void ReloadValueEdit(HWND hDlg, u16 spinId, u16 editId, i16 minimum, i16 maximum, i16 value,
                     u16 FAR* guard);

// Whether a signed edit holds a lone minus sign.
bool EditHoldsLoneMinus(HWND hDlg, u16 editId);
// A lone minus sign, the caller having stored -1: the edit shows -1 (unguarded, so its change
// notice stores -1 again and moves the slider) with the 1 selected, so that the next digit
// typed replaces it. Returns 1.
BOOL ShowMinusOneSelected(HWND hDlg, u16 editId);
