// What the USER tests share: the test module with their dialogs, a dialog procedure that
// records the messages it gets and runs a test's handler, and a window class that records.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "win16/testing.h"
#include "win16/windows.h"

namespace usertest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// The messages of the dialog procedure and of the recording window class, in order.
inline std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

// A test's own handling of dialog messages; its result is the dialog procedure's.
inline std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>& Handler() {
  static std::function<BOOL(HWND, UINT, WPARAM, LPARAM)> handler;
  return handler;
}

inline BOOL CALLBACK RecordingDialogProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Seen{hDlg, msg, wParam, lParam});
  if (Handler()) return Handler()(hDlg, msg, wParam, lParam);
  if (msg == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
    EndDialog(hDlg, wParam);
    return TRUE;
  }
  return FALSE;
}

inline LRESULT CALLBACK RecordingWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Seen{hwnd, msg, wParam, lParam});
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// WM_COMMAND notifications the log holds for a control id and code.
inline int Notifications(WPARAM id, WORD code) {
  int n = 0;
  for (const Seen& s : Log())
    if (s.msg == WM_COMMAND && s.wParam == id && HIWORD(s.lParam) == code) ++n;
  return n;
}

inline int Count(UINT msg, HWND hwnd = 0) {
  int n = 0;
  for (const Seen& s : Log())
    if (s.msg == msg && (!hwnd || s.hwnd == hwnd)) ++n;
  return n;
}

// Loads the test module once for every test, resets the user state around each test.
class UserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    w16test::SetModulePath(std::string(FX_PLUGIN_DIR) + "/test");
    module_ = LoadLibrary("user_dialogs");
    w16test::SetModulePath("");
  }
  static void TearDownTestSuite() {
    if (module_ >= 32) FreeLibrary(module_);
  }
  void SetUp() override {
    ASSERT_GE(module_, 32) << "the test module user_dialogs did not load";
    w16test::ResetUser();
    Log().clear();
    Handler() = nullptr;
  }
  void TearDown() override {
    w16test::ResetUser();
    Handler() = nullptr;
  }
  // Runs dialog `id` of the test module with the script; returns DialogBox's result.
  int Run(int id, const std::string& script, HWND owner = 0, LPARAM init = 0) {
    EXPECT_EQ(w16test::SetScript(script), "");
    return DialogBoxParam(module_, MAKEINTRESOURCE(id), owner, RecordingDialogProc, init);
  }
  static HINSTANCE module() { return module_; }

 private:
  static inline HINSTANCE module_ = 0;
};

}  // namespace usertest
