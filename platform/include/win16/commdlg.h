// COMMDLG: the colour chooser. The scripted user answers it; on the screen it is a dialog.
#pragma once

#include "win16/user.h"

#pragma pack(push, 1)

// Field order of the 16-bit record, packed; pointers are native.
struct CHOOSECOLOR {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;
  COLORREF FAR* lpCustColors;
  DWORD Flags;
  LPARAM lCustData;
  UINT(CALLBACK* lpfnHook)(HWND, UINT, WPARAM, LPARAM);
  LPCSTR lpTemplateName;
};

#pragma pack(pop)

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_ENABLETEMPLATE 0x00000020

W16_BEGIN_DECLS

// Non-zero when the user chose a colour (rgbResult then holds it), 0 on Cancel.
W16API BOOL ChooseColor(CHOOSECOLOR FAR* cc);

W16_END_DECLS
