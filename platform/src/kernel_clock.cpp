// The calendar clock in seconds: the real time, unless a test has set it.
#include <ctime>
#include <optional>

#include "internal.h"
#include "win16/testing.h"

namespace {

std::optional<DWORD>& SetSeconds() {
  static std::optional<DWORD> seconds;
  return seconds;
}

}  // namespace

DWORD GetCalendarSeconds() {
  if (SetSeconds()) return *SetSeconds();
  return static_cast<DWORD>(std::time(nullptr));
}

namespace w16test {

void SetCalendarSeconds(DWORD seconds) { SetSeconds() = seconds; }

void UseRealCalendar() { SetSeconds().reset(); }

}  // namespace w16test
