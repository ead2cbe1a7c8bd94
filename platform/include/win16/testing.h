// What tests (and the host stand-in, for a user at a terminal) can see and steer of the
// platform: failing allocations, counting blocks, the clocks, the display depth, the module
// folder, the scripted user, and read-back of windows, controls, cursors and help calls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "win16/windows.h"

namespace w16test {

// ---- memory ----
// Makes the k-th GlobalAlloc/LocalAlloc from now fail (k = 1: the next one); 0 disarms.
W16API_CXX void FailAllocation(int k);
// Allocations made since the last FailAllocation/ResetAllocationCount.
W16API_CXX long AllocationCount();
W16API_CXX void ResetAllocationCount();
W16API_CXX long LiveGlobalBlocks();
W16API_CXX long LiveLocalBlocks();

// ---- clocks ----
W16API_CXX void SetCalendarSeconds(DWORD seconds);  // the next GetCalendarSeconds results
W16API_CXX void UseRealCalendar();
// Lets virtual time pass: due timers post WM_TIMER as they come due.
W16API_CXX void AdvanceTime(DWORD milliseconds);

// ---- display and modules ----
W16API_CXX void SetDisplayDepth(int bitsPerPixel);  // 24 by default; 8 reaches palette paths
W16API_CXX void SetModulePath(const std::string& folder);  // where LoadLibrary looks by name
W16API_CXX std::string ModulePath();

// ---- the scripted user ----
// The text form: one action a line (documented in the README). Replaces any pending script.
// Returns an empty string when the script parsed, else the first error.
W16API_CXX std::string SetScript(const std::string& text);
W16API_CXX std::string AppendScript(const std::string& text);
W16API_CXX bool ScriptFinished();
W16API_CXX void ClearScript();

// ---- read-back ----
W16API_CXX HWND ActiveDialog();  // the innermost modal dialog running, or 0
W16API_CXX HWND FindChild(HWND parent, const char* className, int index);  // n-th of a class
W16API_CXX std::string ControlText(HWND hDlg, int id);
W16API_CXX std::pair<int, int> EditSelection(HWND edit);
W16API_CXX COLORREF WindowPixel(HWND hwnd, int x, int y);  // client coordinates
W16API_CXX int WindowSurfaceWidth(HWND hwnd);
W16API_CXX int WindowSurfaceHeight(HWND hwnd);
// Saves the window's client surface (children composed on top) as a 24-bit BMP file.
W16API_CXX bool SaveWindowPicture(HWND hwnd, const std::string& path);
W16API_CXX HCURSOR CurrentCursor();
W16API_CXX HCURSOR SystemCursor(LPCSTR id);  // the handle LoadCursor(NULL, id) gives
// The instance and resource id a cursor handle was loaded from (0, 0 for system cursors).
W16API_CXX std::pair<HINSTANCE, int> CursorOrigin(HCURSOR cursor);

struct HelpCall {
  HWND hwnd;
  std::string file;
  UINT command;
  DWORD data;
};
W16API_CXX const std::vector<HelpCall>& HelpCalls();

// Destroys every window, kills every timer, clears the script, the queue, the help calls and
// the failure injection; keeps loaded modules and registered global classes.
W16API_CXX void ResetUser();

// ---- GDI ----
// The packed DIB (header, colour table, bits) of a bitmap from LoadBitmap; null for a handle
// that names no bitmap.
W16API_CXX const std::vector<u8>* BitmapDib(HBITMAP bitmap);
// Pens, brushes, palettes and bitmaps created and not yet deleted (stock objects not counted),
// and device contexts not yet released. ResetUser also releases every window's device context
// and sets the display depth back to 24.
W16API_CXX long LiveGdiObjects();
W16API_CXX long LiveDCs();
// What text is drawn with: the FreeType version, then the family, style and FNV-1a checksum
// of the regular and of the bold font file ("none" for a missing one), separated by "; ".
W16API_CXX std::string FontIdentity();

}  // namespace w16test
