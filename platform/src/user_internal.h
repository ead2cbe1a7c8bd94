// What the USER sources (user_*.cpp) share: the window and class tables, the message queue,
// the focus, activation and capture, the modal dialogs running, and the hooks between the
// window manager, the controls, the timers and the scripted user.
// Only the USER sources include this header.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"

namespace w16::user {

// Messages the scripted user posts to put a person's actions into the queue in order; the
// dispatcher (focus) and the built-in combo box (choose) answer them.
constexpr UINT WM_SCRIPT_FOCUS = 0x7F10;   // focus the window, selecting an edit's whole text
constexpr UINT WM_SCRIPT_CHOOSE = 0x7F11;  // wParam = item index: open, select, close

// Hit-test code of a window border (no constant in the public header).
constexpr i16 HTBORDER_CODE = 18;

// The fixed non-client frame of windows with a caption: a 1-pixel border on every side and an
// 18-pixel caption under the top border. Every other window's client area is its window rect.
constexpr int kBorder = 1;
constexpr int kCaption = 18;

// Dialog units: 2 pixels per horizontal and per vertical unit (base units 8 x 16 pixels per
// 4 x 8 units), so 80 x 59 units are 160 x 118 pixels.
constexpr int kDialogUnitX = 2;
constexpr int kDialogUnitY = 2;

// The height of a closed drop-down combo box, in pixels; the template's height is the height
// of the open list.
constexpr int kComboClosedHeight = 24;

struct WindowClass {
  std::string name;  // as registered
  UINT style = 0;
  WNDPROC proc = nullptr;
  i16 classExtra = 0;
  i16 windowExtra = 0;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  bool builtin = false;
  const void* moduleBase = nullptr;  // the loaded object the procedure lives in
};

struct DialogData {
  DLGPROC proc = nullptr;
  bool modal = false;
  bool ended = false;
  int result = 0;
  HWND owner = 0;
  HWND savedFocus = 0;
  // The scripted user's run-out: cancel posted once, then empty polls counted until the
  // dialog is ended by force.
  bool cancelPosted = false;
  int pollsAfterCancel = 0;
  // The font of the template's FONT statement (0: the system font); deleted with the dialog.
  HFONT font = 0;
};

// State of the built-in controls (one record serves every class; each uses its own fields).
struct ControlState {
  // edit
  int selStart = 0;
  int selEnd = 0;
  int limit = 30000;
  bool modified = false;
  // button
  int check = 0;
  bool pushed = false;
  // combo box
  std::vector<std::string> items;
  std::vector<DWORD> itemData;
  int current = -1;
  bool dropped = false;
  int droppedHeight = 0;
  HWND edit = 0;
};

struct Window {
  HWND hwnd = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  HWND parent = 0;  // child windows
  HWND owner = 0;   // top-level windows
  HINSTANCE instance = 0;
  WORD id = 0;
  std::string text;
  RECT rect{};  // window rect: children in the parent's client coordinates, others on screen
  std::vector<u8> extra;
  Surface surface;
  std::vector<HWND> children;  // creation order
  bool destroying = false;
  // Update region: a rectangle union, in client coordinates.
  bool needsPaint = false;
  bool erase = false;
  RECT update{};
  std::shared_ptr<DialogData> dialog;
  ControlState ctl;
  HFONT font = 0;  // a control's WM_SETFONT (0: the system font)
  // Pixels a mouse-transparent control painted as ink; when set, only these are composed into
  // pictures of the parent, so that what the parent draws under the control shows.
  std::vector<u8> ink;
};

// A queued message. Mouse input carries the hit-test code for the WM_SETCURSOR sent when the
// message is taken from the queue.
struct Queued {
  MSG msg{};
  bool mouse = false;
  i16 hit = HTCLIENT;
};

struct State {
  std::map<HWND, std::shared_ptr<Window>> windows;
  std::vector<HWND> order;  // every window, in creation order
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::deque<Queued> queue;
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<HWND> modal;  // modal dialogs running, innermost last
  HWND nextHandle = 0x2000;
  HCURSOR cursor = 0;
  POINT mouse{0, 0};  // screen position of the scripted mouse
  bool leftDown = false;
};

State& S();
std::shared_ptr<Window> Find(HWND hwnd);
Window* W(HWND hwnd);  // null when no such window

// ---- classes (user_class.cpp) ----
std::shared_ptr<WindowClass> LookupClass(HINSTANCE instance, const std::string& name);
void EnsureBuiltinClasses();
bool ClassIs(HWND hwnd, const char* name);  // case-insensitive class name test

// ---- windows (user_window.cpp) ----
POINT ClientOrigin(const Window& w);  // screen coordinates
RECT ScreenRect(const Window& w);
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);
RECT FrameOf(DWORD style, bool child);  // left, top, right, bottom thickness
HWND TopLevelOf(HWND hwnd);
bool IsDescendant(HWND ancestor, HWND hwnd);  // hwnd is ancestor or lies inside it
// The window the mouse would reach at a screen point under the top-level window `root`
// (hidden and disabled windows and those answering HTTRANSPARENT are passed over); 0 when the
// point lies outside it. `hit` receives the hit-test code.
HWND HitTest(HWND root, POINT screen, i16* hit);
void DestroyAll();

// ---- messages and painting (user_message.cpp) ----
void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool mouse = false,
          i16 hit = HTCLIENT);
void DropMessagesOf(HWND hwnd);
void ClearQueue();
void Notify(HWND control, WORD code);  // WM_COMMAND(id, MAKELONG(control, code)) to the parent
std::string TextOf(LPARAM pointerToken);

// ---- dialogs (user_dialog.cpp) ----
HWND InnermostModal();
// Runs one empty poll's share of the scripted user's run-out for the innermost modal dialog:
// posts Cancel once, then after a bounded number of further polls ends the dialog by force.
// False when no modal dialog runs.
bool RunOutPoll();
void ResetDialogs();
// DialogBoxParam on a template of the platform's own (the colour chooser's); -1 for none.
int RunDialogBox(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc,
                 LPARAM init);

// ---- controls (user_controls.cpp) ----
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
bool IsTransparentControl(const Window& w);
bool IsGroupBox(const Window& w);
// A combo box with its list open: it lies over its later siblings, in pictures and for the
// mouse, as the list of a drop-down box does.
bool IsOpenDropDown(const Window& w);

// ---- timers (user_timer.cpp) ----
// Takes a due timer's WM_TIMER that passes the filter (removing it when asked).
bool TakeTimer(HWND filter, UINT first, UINT last, bool remove, MSG* out);
// Calls the timer's procedure when it has one; false when the message names no such timer.
bool DispatchTimerProc(const MSG& msg);
// Lets time pass up to the next due timer or `ms`, whichever is first; returns the time passed.
DWORD AdvanceClockStep(DWORD ms);
void AdvanceClock(DWORD ms);
// Switches the clock between real time (the screen) and virtual time (the scripted user).
void UseRealTime(bool on);
// Milliseconds until the next timer comes due (0 when one is due), at most `most`.
DWORD TimeToNextTimer(DWORD most);
void KillTimersOf(HWND hwnd);
void ResetTimers();

// ---- cursors and mouse (user_cursor.cpp) ----
HCURSOR ArrowCursor();
void ResetCursors();

// ---- mouse input (user_script.cpp) ----
enum class Button { Down, Move, Up };
// A person's mouse at a screen point over the top-level window `root`, with the left button
// pressed, moved or released: the message goes to the window that has captured the mouse (in
// its client coordinates), else to the window under the point after WM_SETCURSOR.
void MouseAt(POINT screen, HWND root, Button b);

// ---- the scripted user (user_script.cpp) ----
// Asked when a poll finds no message; performs the next action (or the run-out). False when
// nothing can come any more: the script has run out and no modal dialog runs.
bool ScriptPoll();
// The colour chooser's answer: true when the next action was one (consumed); `chosen` false
// means Cancel.
bool TakeColourAnswer(COLORREF* colour, bool* chosen);

// ---- the screen (user_screen.cpp) ----
// True while the screen shows the windows to a person; empty polls then take their input.
bool ScreenOpen();
// An empty poll while the screen is open: shows what changed, then takes the person's input
// (waiting for it, or for the next due timer, when `wait`). False when nothing can come any
// more: no window is shown and no modal dialog runs.
bool ScreenPoll(bool wait);

// ---- pictures of windows (user_testing.cpp) ----
// The window's client surface with its visible children composed on top (as saved pictures
// show it): width x height pixels of blue, green, red, rows top first. False for no window.
bool ComposeWindow(HWND hwnd, int* width, int* height, std::vector<u8>* bgr);

// ---- small helpers ----
std::string Lower(std::string s);

}  // namespace w16::user
