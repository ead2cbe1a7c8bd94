// String routines of KERNEL and USER: copies, comparisons, case mapping and wsprintf.
//
// Case mapping follows the Windows ANSI code page: ASCII letters and the Latin-1 letters
// 0xC0..0xDE (less 0xD7) with their lower-case forms 0xE0..0xFE (less 0xF7).
#include <cstdarg>
#include <cstring>
#include <string>

#include "internal.h"

namespace {

// Carries out the string calls directly on the caller's NUL-terminated buffers and keeps no state
// between calls. Two byte mappers move a letter by 32 to change its case; AnsiLower and AnsiUpper
// run them over a string through MapCase, and lstrcmpi folds both sides with the lower-case one.
// wsprintf walks its format once, parses each '%' into a fresh Conversion and takes the arguments
// in that order. The output grows in a std::string and reaches the caller's buffer only at the
// end, after the cut to the limit.
unsigned char ToLowerAnsi(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

unsigned char ToUpperAnsi(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  return c;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// AnsiLower and AnsiUpper take either a string or, with a zero high word, one character.
LPSTR MapCase(LPSTR s, unsigned char (*map)(unsigned char)) {
  uintptr_t value = reinterpret_cast<uintptr_t>(s);
  // For 'a' (0x61) AnsiUpper returns the value 0x41 in place of a pointer. Only the low byte is
  // mapped, and a null pointer takes this path too and comes back null.
  if (value >> 16 == 0) return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(map(value & 0xFF)));
  for (char* p = s; *p; ++p) *p = static_cast<char>(map(static_cast<unsigned char>(*p)));
  return s;
}

// ---- wsprintf ----

// The output limit of wsprintf on 16-bit Windows, the terminating NUL included.
constexpr size_t kWsprintfLimit = 1024;

struct Conversion {
  bool leftAlign = false;
  bool zeroPad = false;
  bool alternate = false;
  int width = 0;
  // -1 means no precision was given, which differs from 0: "%.0s" prints nothing of the string.
  int precision = -1;
  bool isLong = false;
  char type = 0;
};

// Reads flags, width, precision, size and type after a '%'; returns the first character after.
const char* ReadConversion(const char* p, Conversion& c) {
  // Flags may come in any order. A leading 0 is taken here as a flag, so "%08lX" gives zeroPad,
  // width 8, isLong and type 'X'.
  for (;; ++p) {
    if (*p == '-') c.leftAlign = true;
    else if (*p == '0') c.zeroPad = true;
    else if (*p == '#') c.alternate = true;
    else break;
  }
  while (*p >= '0' && *p <= '9') c.width = c.width * 10 + (*p++ - '0');
  if (*p == '.') {
    ++p;
    c.precision = 0;
    while (*p >= '0' && *p <= '9') c.precision = c.precision * 10 + (*p++ - '0');
  }
  if (*p == 'l' || *p == 'L') {
    c.isLong = true;
    ++p;
  }
  c.type = *p;
  // Stays on the NUL when the format ends inside a conversion, so the loop in wsprintf stops
  // there.
  return *p ? p + 1 : p;
}

std::string Digits(unsigned long value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // The body runs once even for 0, which gives "0".
  do {
    out.insert(out.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return out;
}

void Pad(std::string& out, const std::string& body, const std::string& prefix, const Conversion& c) {
  // The sign or "0x" counts towards the width: "%05d" with -42 has a fill of 2 and gives "-0042".
  // Left alignment wins over zero padding.
  int fill = c.width - static_cast<int>(body.size() + prefix.size());
  if (fill <= 0) {
    out += prefix + body;
  } else if (c.leftAlign) {
    out += prefix + body + std::string(fill, ' ');
  } else if (c.zeroPad) {
    out += prefix + std::string(fill, '0') + body;
  } else {
    out += std::string(fill, ' ') + prefix + body;
  }
}

// Numbers without the 'l' size are 16-bit values, as the arguments of 16-bit Windows are.
void FormatNumber(std::string& out, const Conversion& c, va_list& args) {
  // args is a reference, so each value taken here also moves the list wsprintf reads on from.
  // Without 'l', 0x12345 is cut to 0x2345 and "%u" prints 9029.
  unsigned long raw = c.isLong ? static_cast<u32>(va_arg(args, unsigned long))
                               : static_cast<u16>(va_arg(args, unsigned int));
  std::string prefix;
  std::string body;
  if (c.type == 'd' || c.type == 'i') {
    long v = c.isLong ? static_cast<i32>(raw) : static_cast<i16>(raw);
    if (v < 0) prefix = "-";
    // Negating in unsigned arithmetic keeps the lowest 32-bit value, -2147483648, from
    // overflowing.
    body = Digits(v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v), 10, false);
  } else if (c.type == 'u') {
    body = Digits(raw, 10, false);
  } else {
    body = Digits(raw, 16, c.type == 'X');
    if (c.alternate && raw != 0) prefix = c.type == 'X' ? "0X" : "0x";
  }
  // Precision is the least number of digits: "%.3d" with 7 gives "007" before the width is
  // applied.
  if (c.precision >= 0 && static_cast<int>(body.size()) < c.precision)
    body.insert(0, c.precision - body.size(), '0');
  Pad(out, body, prefix, c);
}

}  // namespace

LPSTR lstrcpy(LPSTR dest, LPCSTR src) { return std::strcpy(dest, src); }

LPSTR lstrcpyn(LPSTR dest, LPCSTR src, int count) {
  if (count <= 0) return dest;
  int n = 0;
  // count includes the NUL: with 4, "abcdef" is copied as "abc".
  while (n < count - 1 && src[n]) {
    dest[n] = src[n];
    ++n;
  }
  dest[n] = 0;
  return dest;
}

LPSTR lstrcat(LPSTR dest, LPCSTR src) { return std::strcat(dest, src); }

int lstrlen(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

int lstrcmp(LPCSTR a, LPCSTR b) { return Sign(std::strcmp(a, b)); }

int lstrcmpi(LPCSTR a, LPCSTR b) {
  auto pa = reinterpret_cast<const unsigned char*>(a);
  auto pb = reinterpret_cast<const unsigned char*>(b);
  for (;; ++pa, ++pb) {
    int d = ToLowerAnsi(*pa) - ToLowerAnsi(*pb);
    // With no difference and a zero in a, b has ended as well.
    if (d != 0 || *pa == 0) return Sign(d);
  }
}

LPSTR AnsiLower(LPSTR s) { return MapCase(s, ToLowerAnsi); }

LPSTR AnsiUpper(LPSTR s) { return MapCase(s, ToUpperAnsi); }

int wsprintf(LPSTR out, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      text += *p++;
      continue;
    }
    Conversion c;
    p = ReadConversion(p + 1, c);
    switch (c.type) {
      case 'd': case 'i': case 'u': case 'x': case 'X':
        FormatNumber(text, c, args);
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        std::string body = s ? s : "(null)";
        // The whole argument is read before the cut, so it needs its NUL even with a precision.
        if (c.precision >= 0 && static_cast<int>(body.size()) > c.precision) body.resize(c.precision);
        Pad(text, body, "", c);
        break;
      }
      case 'c':
        Pad(text, std::string(1, static_cast<char>(va_arg(args, int))), "", c);
        break;
      case 0:
        break;
      default:  // '%%' and unknown conversions give the character itself
        text += c.type;
        break;
    }
  }
  va_end(args);
  // At most 1023 characters remain, and the returned length leaves out the NUL.
  if (text.size() > kWsprintfLimit - 1) text.resize(kWsprintfLimit - 1);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}
