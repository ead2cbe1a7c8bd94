// USER: window classes, windows, messages, dialogs, controls, timers, cursors, capture, help.
#pragma once

#include "win16/types.h"

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT, DWORD);

#pragma pack(push, 1)

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  i16 cbClsExtra;
  i16 cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[16];
};

// Owner-drawn controls.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  DWORD itemData;
};

#pragma pack(pop)

typedef MSG* LPMSG;

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define CS_GLOBALCLASS 0x4000  // usable by every module (the host control library's classes)

// Window messages (16-bit values).
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_DRAWITEM 0x002B
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSELAST 0x0209
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTEISCHANGING 0x0310
#define WM_PALETTECHANGED 0x0311
#define WM_USER 0x0400

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_CTLCOLOR: wParam = HDC, lParam = MAKELONG(control window, type).
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// WM_SETCURSOR hit-test codes (LOWORD of lParam).
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2

// Mouse key state (wParam of mouse messages).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// Virtual keys.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW 0x00CF0000L

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L

// Button styles, messages and notifications.
#define BS_PUSHBUTTON 0x00L
#define BS_DEFPUSHBUTTON 0x01L
#define BS_CHECKBOX 0x02L
#define BS_AUTOCHECKBOX 0x03L
#define BS_RADIOBUTTON 0x04L
#define BS_3STATE 0x05L
#define BS_AUTO3STATE 0x06L
#define BS_GROUPBOX 0x07L
#define BS_USERBUTTON 0x08L
#define BS_AUTORADIOBUTTON 0x09L
#define BS_OWNERDRAW 0x0BL
#define BS_LEFTTEXT 0x20L
#define BM_GETCHECK (WM_USER + 0)
#define BM_SETCHECK (WM_USER + 1)
#define BM_GETSTATE (WM_USER + 2)
#define BM_SETSTATE (WM_USER + 3)
#define BM_SETSTYLE (WM_USER + 4)
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5

// Static styles.
#define SS_LEFT 0x00L
#define SS_CENTER 0x01L
#define SS_RIGHT 0x02L
#define SS_ICON 0x03L
#define SS_BLACKRECT 0x04L
#define SS_GRAYRECT 0x05L
#define SS_WHITERECT 0x06L
#define SS_BLACKFRAME 0x07L
#define SS_SIMPLE 0x0BL
#define SS_NOPREFIX 0x80L

// Edit styles, messages and notifications.
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NUMBER 0x2000L
#define EM_GETSEL (WM_USER + 0)
#define EM_SETSEL (WM_USER + 1)  // lParam = MAKELONG(start, end); end clamped to the text
#define EM_GETRECT (WM_USER + 2)
#define EM_GETMODIFY (WM_USER + 8)
#define EM_SETMODIFY (WM_USER + 9)
#define EM_GETLINECOUNT (WM_USER + 10)
#define EM_REPLACESEL (WM_USER + 18)
#define EM_LIMITTEXT (WM_USER + 21)
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

// Combo box styles, messages and notifications.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_HASSTRINGS 0x0200L
#define CB_GETEDITSEL (WM_USER + 0)
#define CB_LIMITTEXT (WM_USER + 1)
#define CB_SETEDITSEL (WM_USER + 2)
#define CB_ADDSTRING (WM_USER + 3)
#define CB_DELETESTRING (WM_USER + 4)
#define CB_DIR (WM_USER + 5)
#define CB_GETCOUNT (WM_USER + 6)
#define CB_GETCURSEL (WM_USER + 7)
#define CB_GETLBTEXT (WM_USER + 8)
#define CB_GETLBTEXTLEN (WM_USER + 9)
#define CB_INSERTSTRING (WM_USER + 10)
#define CB_RESETCONTENT (WM_USER + 11)
#define CB_FINDSTRING (WM_USER + 12)
#define CB_SELECTSTRING (WM_USER + 13)
#define CB_SETCURSEL (WM_USER + 14)
#define CB_SHOWDROPDOWN (WM_USER + 15)
#define CB_GETITEMDATA (WM_USER + 16)
#define CB_SETITEMDATA (WM_USER + 17)
#define CB_GETDROPPEDSTATE (WM_USER + 23)
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8

// Owner-draw.
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001
#define ODS_SELECTED 0x0001
#define ODS_DISABLED 0x0004
#define ODS_FOCUS 0x0010

// Messages the scripted user sends to a control that a person would drag or press with the
// mouse; the host library's sliders, movers and spin buttons answer them as they answer a drag.
#define WM_SCRIPT_DRAG 0x7F01  // wParam position, lParam 1 on the final position (the release)
#define WM_SCRIPT_SPIN 0x7F02  // wParam 1 up, 0 down

// Window words.
#define GWW_HINSTANCE (-6)
#define GWW_HWNDPARENT (-8)
#define GWW_ID (-12)
#define GWL_STYLE (-16)
#define GWL_WNDPROC (-4)
#define DWL_MSGRESULT 0

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// System cursors (MAKEINTRESOURCE ids for LoadCursor(NULL, ...)).
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)

// WinHelp commands.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003

// System colours.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18

// Dialog codes.
#define IDOK 1
#define IDCANCEL 2

W16_BEGIN_DECLS

// Classes.
W16API ATOM RegisterClass(const WNDCLASS FAR* wc);
W16API BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
W16API BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS FAR* out);
W16API int GetClassName(HWND hwnd, LPSTR out, int maxCount);

// Windows.
W16API HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                         int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                         void FAR* param);
W16API BOOL DestroyWindow(HWND hwnd);  // children are destroyed with their parent
W16API BOOL IsWindow(HWND hwnd);
W16API HWND GetParent(HWND hwnd);
// GW_CHILD: the first child; GW_HWNDNEXT: the next sibling (children in creation order).
#define GW_HWNDNEXT 2
#define GW_CHILD 5
W16API HWND GetWindow(HWND hwnd, UINT relation);
W16API HWND GetDlgItem(HWND hDlg, int id);
W16API int GetDlgCtrlID(HWND hwnd);
W16API BOOL EnableWindow(HWND hwnd, BOOL enable);  // returns the previous disabled state
W16API BOOL IsWindowEnabled(HWND hwnd);
W16API BOOL IsWindowVisible(HWND hwnd);
W16API BOOL ShowWindow(HWND hwnd, int cmd);
W16API BOOL IsIconic(HWND hwnd);
W16API HWND GetActiveWindow();
W16API HWND SetActiveWindow(HWND hwnd);
W16API HWND SetFocus(HWND hwnd);  // returns the window that had the focus
W16API HWND GetFocus();
W16API WORD GetWindowWord(HWND hwnd, int index);
W16API WORD SetWindowWord(HWND hwnd, int index, WORD value);
W16API LONG GetWindowLong(HWND hwnd, int index);
W16API LONG SetWindowLong(HWND hwnd, int index, LONG value);
W16API void GetWindowRect(HWND hwnd, RECT FAR* out);  // screen coordinates
W16API void GetClientRect(HWND hwnd, RECT FAR* out);
W16API void ScreenToClient(HWND hwnd, POINT FAR* pt);
W16API void ClientToScreen(HWND hwnd, POINT FAR* pt);
W16API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
W16API void SetWindowText(HWND hwnd, LPCSTR text);
W16API int GetWindowText(HWND hwnd, LPSTR out, int maxCount);
W16API int GetWindowTextLength(HWND hwnd);
W16API HWND WindowFromPoint(POINT screenPoint);
W16API HWND ChildWindowFromPoint(HWND parent, POINT clientPoint);

// Far pointers in a 32-bit LPARAM. Messages whose lParam is a pointer (WM_SETTEXT, WM_GETTEXT,
// EM_REPLACESEL, CB_ADDSTRING, CB_INSERTSTRING, CB_FINDSTRING, CB_SELECTSTRING, CB_GETLBTEXT,
// WM_DRAWITEM, GWL_WNDPROC) carry a token that names the pointer: the same pointer always gives
// the same token, NULL gives 0, and a value that is no token gives NULL back.
W16API LPARAM PointerToLParam(const void FAR* pointer);
W16API void FAR* LParamToPointer(LPARAM token);

// Messages.
W16API LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
W16API BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
W16API BOOL PeekMessage(MSG FAR* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags);
W16API BOOL GetMessage(MSG FAR* msg, HWND hwnd, UINT filterMin, UINT filterMax);
W16API BOOL TranslateMessage(const MSG FAR* msg);
W16API LONG DispatchMessage(const MSG FAR* msg);
W16API void PostQuitMessage(int exitCode);
W16API LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
W16API LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Dialogs. Templates are DIALOG resources of the instance's module.
W16API int DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc);
W16API int DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                          LPARAM initParam);
W16API HWND CreateDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc);
W16API void EndDialog(HWND hDlg, int result);
W16API LRESULT DefDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
W16API void MapDialogRect(HWND hDlg, RECT FAR* rect);
W16API DWORD GetDialogBaseUnits();  // MAKELONG(x units, y units) in pixels per 4 x / 8 y units
W16API void SetDlgItemText(HWND hDlg, int id, LPCSTR text);
W16API int GetDlgItemText(HWND hDlg, int id, LPSTR out, int maxCount);  // returns the length
W16API void SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned);
W16API UINT GetDlgItemInt(HWND hDlg, int id, BOOL FAR* translated, BOOL isSigned);
W16API BOOL CheckDlgButton(HWND hDlg, int id, UINT check);
W16API UINT IsDlgButtonChecked(HWND hDlg, int id);
W16API BOOL CheckRadioButton(HWND hDlg, int firstId, int lastId, int checkId);
W16API LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
W16API HWND GetNextDlgTabItem(HWND hDlg, HWND control, BOOL previous);

// Painting.
W16API void InvalidateRect(HWND hwnd, const RECT FAR* rect, BOOL erase);
W16API void ValidateRect(HWND hwnd, const RECT FAR* rect);
W16API void UpdateWindow(HWND hwnd);
W16API HDC BeginPaint(HWND hwnd, PAINTSTRUCT FAR* ps);
W16API void EndPaint(HWND hwnd, const PAINTSTRUCT FAR* ps);

// Timers, on the virtual clock. Returns the timer id (or 0 on failure).
W16API UINT SetTimer(HWND hwnd, UINT id, UINT elapseMs, TIMERPROC proc);
W16API BOOL KillTimer(HWND hwnd, UINT id);

// Cursors and the mouse.
W16API HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);  // NULL instance: system cursors
W16API HCURSOR SetCursor(HCURSOR cursor);  // returns the previous cursor
W16API HCURSOR GetCursor();
W16API HWND SetCapture(HWND hwnd);
W16API void ReleaseCapture();
W16API HWND GetCapture();
W16API void GetCursorPos(POINT FAR* out);

// Help (recorded; no help viewer runs).
W16API BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, DWORD data);

W16API DWORD GetSysColor(int index);
W16API void MessageBeep(UINT type);

W16_END_DECLS
