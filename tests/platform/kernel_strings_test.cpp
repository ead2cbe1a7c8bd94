// String routines and the calendar clock.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "win16/testing.h"

namespace {

// Checks the platform's string copying, comparing, case mapping and formatting, and the clock that
// counts calendar seconds. The string tests call a routine on a local buffer and check its
// contents, its result or both, often with asterisks filled in beforehand to show where writing
// stopped. The clock test changes shared state and has to end on the real calendar.
TEST(KernelStrings, LstrcpynCopiesAtMostCountLessOneAndTerminates) {
  struct Case {
    const char* src;
    int count;
    const char* expected;  // null: the buffer is left untouched
  } cases[] = {
      {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
      {"hello", 1, ""},       {"hello", 0, nullptr}, {"hello", -3, nullptr},
      {"", 4, ""},
  };
  for (const Case& c : cases) {
    char buffer[16];
    std::memset(buffer, '*', sizeof buffer);
    // The destination is returned even when the count leaves nothing to copy.
    EXPECT_EQ(lstrcpyn(buffer, c.src, c.count), buffer);
    if (c.expected) {
      EXPECT_STREQ(buffer, c.expected) << c.src << " " << c.count;
      // For "hell" the terminator is at index 4 and index 5 must still hold an asterisk, so the
      // rest of the buffer is not padded as strncpy would do.
      EXPECT_EQ(buffer[std::strlen(c.expected) + 1], '*') << "nothing written after the NUL";
    } else {
      EXPECT_EQ(buffer[0], '*') << c.count;
    }
  }
}

TEST(KernelStrings, CopiesLengthsAndComparisons) {
  char buffer[32];
  EXPECT_EQ(lstrcpy(buffer, "Pelko"), buffer);
  EXPECT_EQ(lstrcat(buffer, " zqIV"), buffer);
  EXPECT_STREQ(buffer, "Pelko zqIV");
  EXPECT_EQ(lstrlen(buffer), 10);
  EXPECT_EQ(lstrlen(nullptr), 0);

  EXPECT_EQ(lstrcmp("abc", "abc"), 0);
  EXPECT_LT(lstrcmp("abc", "abd"), 0);
  EXPECT_GT(lstrcmp("abcd", "abc"), 0);
  EXPECT_EQ(lstrcmpi("Blur", "bLUR"), 0);
  EXPECT_EQ(lstrcmpi("\xC9t\xC9", "\xE9T\xE9"), 0) << "Latin-1 letters fold too";
  // By plain byte values 'a' (0x61) comes after 'B' (0x42), so this order holds only if case is
  // folded before comparing.
  EXPECT_LT(lstrcmpi("apple", "BANANA"), 0);
  // These two differ by 0x20 just as letter pairs do, so folding by that distance alone would
  // wrongly make them equal.
  EXPECT_NE(lstrcmpi("\xD7", "\xF7"), 0) << "multiplication and division signs are no pair";
}

TEST(KernelStrings, AnsiCaseMappingOfStringsAndSingleCharacters) {
  // An array, because the mapping writes in place. 0xFF has no capital in Latin-1 and must stay as
  // it is.
  char text[] = "Zoom Motion \xE9\xFF 9";
  EXPECT_EQ(AnsiUpper(text), text);
  EXPECT_STREQ(text, "ZOOM MOTION \xC9\xFF 9");
  AnsiLower(text);
  EXPECT_STREQ(text, "zoom motion \xE9\xFF 9");

  // A pointer with a zero high word carries one character.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiUpper(reinterpret_cast<LPSTR>(uintptr_t{'q'}))), uintptr_t{'Q'});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiLower(reinterpret_cast<LPSTR>(uintptr_t{0xC0}))), uintptr_t{0xE0});
}

TEST(KernelStrings, WsprintfConversions) {
  char out[64];
  // wsprintf runs while the arguments are evaluated, so out is already filled when the body reads
  // it.
  auto check = [&](int length, const char* expected) {
    EXPECT_STREQ(out, expected);
    EXPECT_EQ(length, static_cast<int>(std::strlen(expected)));
  };
  check(wsprintf(out, "%d|%5d|%-5d|%05d", 42, -42, 7, -3), "42|  -42|7    |-0003");
  // Without the l prefix a value is cut to 16 bits: 40000 - 65536 = -25536, and -1 read as
  // unsigned is 65535.
  check(wsprintf(out, "%u %d %u", 65535, 40000, -1), "65535 -25536 65535");  // 16-bit words
  check(wsprintf(out, "%ld %lu %lx %lX", -70000L, 4000000000UL, 0xBEEFUL, 0xABCDEF01UL),
        "-70000 4000000000 beef ABCDEF01");
  check(wsprintf(out, "%x %X %04x %#x", 255, 255, 10, 16), "ff FF 000a 0x10");
  check(wsprintf(out, "[%s] [%6s] [%-6s] [%.2s]", "ab", "ab", "ab", "abcdef"),
        "[ab] [    ab] [ab    ] [ab]");
  check(wsprintf(out, "%c%c 100%% %.3d", 'o', 'k', 5), "ok 100% 005");
  check(wsprintf(out, "%02d:%02d:%02d:%02d", 0, 1, 59, 24), "00:01:59:24");
}

TEST(KernelStrings, WsprintfStopsAtItsOutputLimit) {
  std::string big(3000, 'x');
  // The buffer is far larger than the limit, so writing too much would show as a lost asterisk and
  // not run past the end.
  std::string out(3000, '*');
  int n = wsprintf(out.data(), "%s", big.c_str());
  // 1023 characters and the terminator make 1024 bytes.
  EXPECT_EQ(n, 1023);
  EXPECT_EQ(out[1023], '\0');
  EXPECT_EQ(out[1024], '*');
}

TEST(KernelClock, CalendarSecondsCanBeSetAndGoBackToRealTime) {
  w16test::SetCalendarSeconds(123456);
  EXPECT_EQ(GetCalendarSeconds(), 123456u);
  EXPECT_EQ(GetCalendarSeconds(), 123456u) << "stays set";
  // Needed for later tests too, which would otherwise see the clock stand still.
  w16test::UseRealCalendar();
  DWORD now = static_cast<DWORD>(std::time(nullptr));
  DWORD seen = GetCalendarSeconds();
  // Two seconds of tolerance either way. Adding to seen, not subtracting from now, keeps the
  // unsigned values from wrapping.
  EXPECT_GE(seen + 2, now);
  EXPECT_LE(seen, now + 2);
}

}  // namespace
