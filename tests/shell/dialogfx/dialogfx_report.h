// How the dialog test effect reports to the test host: through the host callback, with an
// action number that real hosts never receive. Shared by the effect and the tests.
#pragma once

#include "shell/shell.h"

constexpr u16 kDialogFxReport = 0x7E58;

enum : u32 {
  // out: a DialogFxHookCall, before the hook acts on the message. Result not looked at.
  ReportHookMessage = 1,
  // out: a DialogFxInterpolation. Result not looked at.
  ReportInterpolation = 2,
  // out: a DialogFxRenderCall. The result is the render routine's status.
  ReportRender = 3,
  // out: a DialogFxPaneCall. The result is the pane hook's result.
  ReportPaneHook = 4,
};

// The block: byte 0 is the edited value (edit 210) and is animated; the rest is fixed.
constexpr u16 kDialogFxBlockSize = 5;
constexpr u8 kDialogFxDefaults[kDialogFxBlockSize] = {0x0F, 0xA1, 0xA2, 0xA3, 0xA4};

// Controls of the test dialog beyond the shell's: the value edit and a button the scripted
// user presses when a test wants to look at the open dialog.
enum : u16 {
  IDC_DIALOGFX_VALUE = 210,
  IDC_DIALOGFX_PROBE = 500,
};

// What the shell and the effect hold while the dialog is open.
struct DialogFxState {
  ShellDialogState dialog;
  PaneImage original;
  PaneImage preview;
  HWND hwndOriginal;
  HWND hwndPreview;
  u8 edited[kDialogFxBlockSize];
  u8 other[kDialogFxBlockSize];
  u8 snapshot[kDialogFxBlockSize];  // the shell's parameter snapshot, zero while it has none
  i16 startShown;
};

struct DialogFxHookCall {
  HWND hDlg;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DialogFxState state;
};

struct DialogFxInterpolation {
  u32 frame;
  u32 frameCount;
  u8 value;  // byte 0 as written for the frame
};

struct DialogFxRenderCall {
  u8 value;  // byte 0 of the frame's block
  i16 width;
  i16 height;
  const u8 FAR* srcBits;
};

struct DialogFxPaneCall {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  PaneImage FAR* paintedPane;  // WM_PAINT: the record lParam names
};
