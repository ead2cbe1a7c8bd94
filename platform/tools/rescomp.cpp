// rescomp: the resource compiler. `rescomp input.rc output.res`
//
// Reads a resource script (the form is described in resources/README.md), with the pixmaps it
// names, and writes one self-contained compiled resource file. Errors are reported as
// `file:line: error: message` on stderr, and the exit status is then 1 (2 for wrong usage);
// no output is written unless the whole script compiled.
//
// Compiled format (all numbers little-endian):
//
//   magic      8 bytes  "FXRES01\n"
//   count      u32      number of records
//   records    count times:
//     type     u16      1 cursor, 2 bitmap, 5 dialog, 6 string, 16 export
//     name     u16 0xFFFF then u16 id (an integer name), or u16 length n < 0xFFFF then n
//              bytes (a text name, upper case)
//     length   u32      bytes of data that follow
//     data:
//       string   the text's bytes (Windows ANSI code page, no NUL)
//       export   the entry point's name; the record's id is the ordinal
//       bitmap   a packed DIB: 40-byte BITMAPINFOHEADER, colour table (256 entries for 8 bits
//                per pixel, 16 for 4, 2 for 1, none for 24), rows bottom first, each padded to
//                a multiple of 4 bytes
//       cursor   i16 width, i16 height, i16 hot spot x, i16 hot spot y, then width x height
//                bytes, rows top first: 0 transparent, 1 black, 2 white, 3 inverted screen
//       dialog   u32 style, i16 x, y, cx, cy, text caption, text font face, u16 font size,
//                u16 item count, then per item: i16 id, text class, text title, u32 style,
//                i16 x, y, cx, cy (a text is u16 length then its bytes)
//
// Texts of the script are UTF-8; rescomp stores them in the Windows ANSI code page (characters
// up to U+00FF; anything beyond is an error).
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "win16/user.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

struct Location {
  std::string file;
  // 0 means that no line applies; main then prints the message without a number.
  int line = 0;
};

// Thrown by Fail and caught only in main, so the first error ends the compilation.
struct CompileError {
  Location where;
  std::string message;
};

// Being [[noreturn]], it lets callers go on after a failed check without an else branch or a dummy
// return.
[[noreturn]] void Fail(const Location& where, const std::string& message) {
  throw CompileError{where, message};
}

// ---------------------------------------------------------------------------------------------
// Control and window style names
// ---------------------------------------------------------------------------------------------

#define STYLE(name) {#name, static_cast<uint32_t>(name)}
// Values come from the library's own header, so a script and the program that loads it agree.
// StyleExpression does not check that a style suits the control's class.
const std::map<std::string, uint32_t> kStyles = {
    STYLE(WS_OVERLAPPED), STYLE(WS_POPUP), STYLE(WS_CHILD), STYLE(WS_MINIMIZE),
    STYLE(WS_VISIBLE), STYLE(WS_DISABLED), STYLE(WS_CLIPSIBLINGS), STYLE(WS_CLIPCHILDREN),
    STYLE(WS_CAPTION), STYLE(WS_BORDER), STYLE(WS_DLGFRAME), STYLE(WS_VSCROLL),
    STYLE(WS_HSCROLL), STYLE(WS_SYSMENU), STYLE(WS_THICKFRAME), STYLE(WS_GROUP),
    STYLE(WS_TABSTOP), STYLE(WS_OVERLAPPEDWINDOW),
    STYLE(DS_ABSALIGN), STYLE(DS_SYSMODAL), STYLE(DS_LOCALEDIT), STYLE(DS_SETFONT),
    STYLE(DS_MODALFRAME), STYLE(DS_NOIDLEMSG),
    STYLE(BS_PUSHBUTTON), STYLE(BS_DEFPUSHBUTTON), STYLE(BS_CHECKBOX), STYLE(BS_AUTOCHECKBOX),
    STYLE(BS_RADIOBUTTON), STYLE(BS_3STATE), STYLE(BS_AUTO3STATE), STYLE(BS_GROUPBOX),
    STYLE(BS_USERBUTTON), STYLE(BS_AUTORADIOBUTTON), STYLE(BS_OWNERDRAW), STYLE(BS_LEFTTEXT),
    STYLE(SS_LEFT), STYLE(SS_CENTER), STYLE(SS_RIGHT), STYLE(SS_ICON), STYLE(SS_BLACKRECT),
    STYLE(SS_GRAYRECT), STYLE(SS_WHITERECT), STYLE(SS_BLACKFRAME), STYLE(SS_SIMPLE),
    STYLE(SS_NOPREFIX),
    STYLE(ES_LEFT), STYLE(ES_CENTER), STYLE(ES_RIGHT), STYLE(ES_MULTILINE),
    STYLE(ES_AUTOHSCROLL), STYLE(ES_NUMBER),
    STYLE(CBS_SIMPLE), STYLE(CBS_DROPDOWN), STYLE(CBS_DROPDOWNLIST), STYLE(CBS_HASSTRINGS),
};
#undef STYLE

// The style of a dialog without a `style` line.
constexpr uint32_t kDefaultDialogStyle = WS_POPUP | WS_BORDER | WS_SYSMENU;

// ---------------------------------------------------------------------------------------------
// Compiled resources
// ---------------------------------------------------------------------------------------------

enum RecordType : uint16_t {
  // These numbers go into the file as they are, and they order the records in it: cursors first,
  // exports last.
  kCursor = 1,
  kBitmap = 2,
  kDialog = 5,
  kString = 6,
  kExport = 16,
};

// `isId` tells which of `id` and `text` counts; the other is ignored in comparing and showing.
struct Name {
  bool isId = true;
  uint16_t id = 0;
  std::string text;  // upper case
  // Numbers sort before texts. Id 5 and the text "5" are different names.
  bool operator<(const Name& o) const {
    if (isId != o.isId) return isId;
    return isId ? id < o.id : text < o.text;
  }
  std::string Show() const { return isId ? std::to_string(id) : "\"" + text + "\""; }
};

// The number fields have no defaults, so whoever makes an Item must set them all, as the `control`
// statement does.
struct Item {
  int16_t id;
  std::string className;
  std::string text;
  uint32_t style;
  int16_t x, y, cx, cy;
};

// An empty `font` means that the script gave no font; size 0 is then written with it.
struct Dialog {
  uint32_t style = kDefaultDialogStyle;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string caption;
  std::string font;
  uint16_t fontSize = 0;
  std::vector<Item> items;
};

// Every resource by kind and name, with the line that defined it (for duplicate errors).
struct Resources {
  // The outer key lets a string and a bitmap share an id. Both maps are sorted, so the output does
  // not depend on the order of the statements.
  std::map<RecordType, std::map<Name, std::pair<std::vector<uint8_t>, Location>>> records;
};

// Collects output byte by byte, low byte first, so the result is the same on a host of either byte
// order.
class Bytes {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Raw(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void Raw(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  // "OK" becomes 02 00 4F 4B.
  void Text(const std::string& s) {
    U16(static_cast<uint16_t>(s.size()));
    Raw(s);
  }
  std::vector<uint8_t>& Data() { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// ---------------------------------------------------------------------------------------------
// Lexical helpers
// ---------------------------------------------------------------------------------------------

struct Token {
  // Keeps the text "12" apart from the number 12, and lets an empty text still count as a token.
  bool quoted = false;
  std::string text;
};

// A text of nothing but blanks gives an empty string, which callers test for blank lines.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// UTF-8 to the Windows ANSI code page (one byte per character up to U+00FF).
std::string ToAnsi(const std::string& utf8, const Location& where) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // Joins five bits of the first byte with six of the second: C3 A9 gives 3 << 6 | 0x29 =
      // 0xE9.
      unsigned code = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      // The lower bound rejects overlong forms, in which two bytes spell a plain ASCII character.
      if (code < 0x80 || code > 0xFF) Fail(where, "a character beyond U+00FF in a text");
      out += static_cast<char>(code);
      i += 2;
    } else {
      Fail(where, "a character beyond U+00FF or invalid UTF-8 in a text");
    }
  }
  return out;
}

// Splits a line into bare words and quoted texts; a bare word starting with '#' ends the line.
std::vector<Token> Tokenize(const std::string& line, const Location& where) {
  // `string 7 "a #1" # note` gives three tokens: the '#' inside the quotes is text, the later one
  // starts a comment. A '#' in the middle of a bare word is kept.
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      std::string raw;
      for (;;) {
        if (i >= line.size()) Fail(where, "a text without its closing quote");
        char d = line[i++];
        if (d == '"') break;
        if (d != '\\') {
          raw += d;
          continue;
        }
        // A backslash as the last character has nothing to escape, so it is reported as an open
        // text.
        if (i >= line.size()) Fail(where, "a text without its closing quote");
        char e = line[i++];
        switch (e) {
          case '"': raw += '"'; break;
          case '\\': raw += '\\'; break;
          case 'n': raw += '\n'; break;
          case 't': raw += '\t'; break;
          default: Fail(where, std::string("unknown escape \\") + e + " in a text");
        }
      }
      // Converted after the escapes are resolved. Bare words are not converted and keep their
      // bytes.
      t.text = ToAnsi(raw, where);
      // Rejects `"a"b` and `"a""b"`, where a quote inside the text was probably meant to be
      // escaped.
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        Fail(where, "a text must be followed by a blank");
    } else {
      if (c == '#') break;
      // A bare word also stops at a quote, so `x"y"` gives two tokens.
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"') ++i;
      t.text = line.substr(start, i - start);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

// Reads decimal or 0x numbers with an optional minus: "-0x10" is -16. An empty string, "-", "0x"
// and any stray character give nullopt, and the caller words the error.
std::optional<long long> ParseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    i = 1;
  }
  int base = 10;
  if (s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * base + d;
    // Checked after each digit, so the next multiplication by at most 16 cannot overflow. The
    // limit holds for the magnitude; the sign is applied at the end.
    if (v > 0xFFFFFFFFLL) return std::nullopt;
  }
  return negative ? -v : v;
}

// A quoted number is refused, even if its text would parse. Both ends of the range are allowed.
long long Number(const Token& t, long long low, long long high, const char* what,
                 const Location& where) {
  std::optional<long long> v = t.quoted ? std::nullopt : ParseNumber(t.text);
  if (!v) Fail(where, std::string("expected a number for ") + what + ", found '" + t.text + "'");
  if (*v < low || *v > high)
    Fail(where, std::string(what) + " " + t.text + " is out of range " + std::to_string(low) +
                    ".." + std::to_string(high));
  return *v;
}

// The range is exactly that of int16_t, so the cast loses nothing.
int16_t Coordinate(const Token& t, const char* what, const Location& where) {
  return static_cast<int16_t>(Number(t, -32768, 32767, what, where));
}

// Changes a to z only, whatever the locale; accented ANSI letters stay as they are.
std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// A resource name: a number, or a quoted text ("#123" meaning id 123).
Name ResourceName(const Token& t, const Location& where) {
  // The number 12 and the text "#12" both give id 12, while "about" gives the text name ABOUT.
  Name n;
  if (!t.quoted) {
    n.id = static_cast<uint16_t>(Number(t, 0, 0xFFFF, "a resource id", where));
    return n;
  }
  if (t.text.empty()) Fail(where, "an empty resource name");
  if (t.text[0] == '#') {
    std::optional<long long> v = ParseNumber(t.text.substr(1));
    if (!v || *v < 0 || *v > 0xFFFF) Fail(where, "bad resource id " + t.text);
    n.id = static_cast<uint16_t>(*v);
    return n;
  }
  n.isId = false;
  n.text = UpperCase(t.text);
  // In the compiled file a length of 0xFFFF marks an integer name, so no text may reach it.
  if (n.text.size() >= 0xFFFF) Fail(where, "resource name too long");
  return n;
}

// Joins the remaining tokens first, so that blanks around '|' do not matter. Names are
// case-sensitive and may be mixed with numbers: `WS_CHILD | 0x3` sets the child bit and the two
// lowest.
uint32_t StyleExpression(const std::vector<Token>& tokens, size_t first, const Location& where) {
  std::string joined;
  for (size_t i = first; i < tokens.size(); ++i) {
    if (tokens[i].quoted) Fail(where, "a style is a name or a number, not a text");
    joined += tokens[i].text;
  }
  if (joined.empty()) Fail(where, "missing style");
  uint32_t style = 0;
  std::stringstream parts(joined);
  std::string part;
  size_t count = 0;
  while (std::getline(parts, part, '|')) {
    ++count;
    if (part.empty()) Fail(where, "empty style name in '" + joined + "'");
    auto named = kStyles.find(part);
    if (named != kStyles.end()) {
      style |= named->second;
      continue;
    }
    std::optional<long long> v = ParseNumber(part);
    if (!v || *v < 0) Fail(where, "unknown style " + part);
    // ParseNumber allows at most 0xFFFFFFFF, so the cast keeps the value.
    style |= static_cast<uint32_t>(*v);
  }
  // getline yields no empty part after a final '|', so the loop above cannot notice it.
  if (joined.back() == '|') Fail(where, "empty style name in '" + joined + "'");
  return style;
}

// The counts include the keyword: `string 7 "a"` has three tokens.
void ExpectCount(const std::vector<Token>& t, size_t low, size_t high, const char* form,
                 const Location& where) {
  if (t.size() < low || t.size() > high) Fail(where, std::string("expected: ") + form);
}

void ExpectText(const Token& t, const char* what, const Location& where) {
  if (!t.quoted) Fail(where, std::string("expected a quoted text for ") + what);
}

// ---------------------------------------------------------------------------------------------
// Pixmaps
// ---------------------------------------------------------------------------------------------

struct Pixmap {
  int width = 0, height = 0, bpp = 0;
  std::optional<std::pair<int, int>> hotspot;
  // A colour's place in this list is its palette index in the bitmap.
  std::vector<std::pair<char, uint32_t>> colours;  // character, 0xRRGGBB, in order
  std::vector<std::string> rows;                  // top first
  std::vector<int> rowLines;                      // the line of each row in the file
  int hotspotLine = 0;
};

// `from` is the place that named the file, so a missing file is reported at the statement that
// asks for it.
std::vector<std::string> ReadLines(const fs::path& path, const Location& from) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(from, "cannot open " + path.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // The file is read in binary mode, so the CR of a CRLF line end is removed here; otherwise it
    // would count as one more pixel in a row.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The words of a pixmap header line; a word starting with '#' after `minimum` words is a comment.
std::vector<std::string> HeaderWords(const std::string& line, size_t minimum) {
  std::vector<std::string> words;
  std::stringstream in(line);
  std::string w;
  while (in >> w) {
    // `minimum` lets '#' itself be a colour character: in `colour # 000000` the second word is
    // kept, since fewer than three words have been read.
    if (words.size() >= minimum && w[0] == '#') break;
    words.push_back(w);
  }
  return words;
}

int PixNumber(const std::string& s, int low, int high, const char* what, const Location& where) {
  std::optional<long long> v = ParseNumber(s);
  if (!v || *v < low || *v > high)
    Fail(where, std::string("bad ") + what + " '" + s + "' (" + std::to_string(low) + ".." +
                    std::to_string(high) + ")");
  return static_cast<int>(*v);
}

// Reads header statements in any order up to `rows`, then takes exactly `height` lines as pixels.
// What the characters mean is checked later, by BitmapFromPixmap or CursorFromPixmap.
Pixmap ReadPixmap(const fs::path& path, const Location& from) {
  std::vector<std::string> lines = ReadLines(path, from);
  Pixmap pix;
  Location where{path.string(), 0};
  size_t i = 0;
  bool sawHeader = false;
  for (; i < lines.size(); ++i) {
    where.line = static_cast<int>(i + 1);
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == '#') continue;
    std::string keyword = line.substr(0, line.find_first_of(" \t"));
    if (keyword == "pixmap") {
      std::vector<std::string> w = HeaderWords(line, 4);
      if (w.size() != 4 || sawHeader) Fail(where, "expected: pixmap W H BPP, once");
      pix.width = PixNumber(w[1], 1, 4096, "width", where);
      pix.height = PixNumber(w[2], 1, 4096, "height", where);
      pix.bpp = PixNumber(w[3], 1, 24, "bits per pixel", where);
      if (pix.bpp != 1 && pix.bpp != 4 && pix.bpp != 8 && pix.bpp != 24)
        Fail(where, "bits per pixel must be 24, 8, 4 or 1");
      sawHeader = true;
    } else if (keyword == "hotspot") {
      std::vector<std::string> w = HeaderWords(line, 3);
      if (w.size() != 3) Fail(where, "expected: hotspot X Y");
      pix.hotspot = {PixNumber(w[1], 0, 4095, "hot spot x", where),
                     PixNumber(w[2], 0, 4095, "hot spot y", where)};
      pix.hotspotLine = where.line;
    } else if (keyword == "colour" || keyword == "color") {
      std::vector<std::string> w = HeaderWords(line, 3);
      if (w.size() != 3 || w[1].size() != 1) Fail(where, "expected: colour C RRGGBB");
      if (w[2].size() != 6) Fail(where, "a colour is six hex digits RRGGBB");
      // The prefix makes ParseNumber read hex. With exactly six digits the value is at most
      // 0xFFFFFF, and a sign after the prefix fails.
      std::optional<long long> rgb = ParseNumber("0x" + w[2]);
      if (!rgb) Fail(where, "a colour is six hex digits RRGGBB");
      // Two entries for one character would leave its pixels without a definite colour.
      for (auto& [c, _] : pix.colours)
        if (c == w[1][0]) Fail(where, std::string("colour '") + c + "' defined twice");
      pix.colours.emplace_back(w[1][0], static_cast<uint32_t>(*rgb));
    } else if (keyword == "rows") {
      if (HeaderWords(line, 1).size() != 1) Fail(where, "expected: rows");
      // Steps past the `rows` line by hand, because the break skips the loop's own ++i.
      ++i;
      break;
    } else {
      Fail(where, "unknown pixmap statement '" + keyword + "'");
    }
  }
  // A missing `rows` line is not caught here but in the next loop, as zero rows found.
  if (!sawHeader) Fail(where, "missing 'pixmap W H BPP' line");
  for (int r = 0; r < pix.height; ++r, ++i) {
    where.line = static_cast<int>(i + 1);
    if (i >= lines.size())
      Fail(where, "expected " + std::to_string(pix.height) + " rows, found " + std::to_string(r));
    // Rows are compared untrimmed, since a blank or '#' may be a pixel; trailing blanks therefore
    // count towards the width.
    if (static_cast<int>(lines[i].size()) != pix.width)
      Fail(where, "row " + std::to_string(r) + " has " + std::to_string(lines[i].size()) +
                      " characters, expected " + std::to_string(pix.width));
    pix.rows.push_back(lines[i]);
    pix.rowLines.push_back(where.line);
  }
  // Blank lines may follow the pixels. Anything else suggests that the height is too small.
  for (; i < lines.size(); ++i) {
    where.line = static_cast<int>(i + 1);
    if (!Trim(lines[i]).empty()) Fail(where, "text after the last row");
  }
  return pix;
}

// The packed DIB of a bitmap pixmap.
std::vector<uint8_t> BitmapFromPixmap(const Pixmap& pix, const fs::path& path) {
  Location where{path.string(), 0};
  if (pix.hotspot) Fail({path.string(), pix.hotspotLine}, "a hot spot belongs to a cursor, not a bitmap");
  // 2, 16 or 256 entries for 1, 4 or 8 bits; 24-bit pixels hold their colour themselves.
  size_t tableSize = pix.bpp == 24 ? 0 : size_t{1} << pix.bpp;
  if (pix.bpp != 24 && pix.colours.size() > tableSize)
    Fail(where, std::to_string(pix.colours.size()) + " colours do not fit " +
                    std::to_string(pix.bpp) + " bits per pixel");
  std::map<char, size_t> index;
  for (size_t k = 0; k < pix.colours.size(); ++k) index[pix.colours[k].first] = k;

  // Rounds up to whole 32-bit units: 10 pixels of 4 bits are 40 bits, so (40 + 31) / 32 = 2 units,
  // or 8 bytes.
  uint32_t stride = (static_cast<uint32_t>(pix.width) * pix.bpp + 31) / 32 * 4;
  Bytes b;
  b.U32(40);
  b.U32(static_cast<uint32_t>(pix.width));
  // A positive height marks the rows as bottom first, which is how they are written below.
  b.U32(static_cast<uint32_t>(pix.height));
  b.U16(1);
  b.U16(static_cast<uint16_t>(pix.bpp));
  b.U32(BI_RGB);
  b.U32(stride * static_cast<uint32_t>(pix.height));
  b.U32(0);
  b.U32(0);
  // The full table size is given, not the number of colours defined, because the table is filled
  // up below.
  b.U32(static_cast<uint32_t>(tableSize));
  b.U32(0);
  // Each entry is blue, green, red and a zero byte. Entries beyond the defined colours are black.
  for (size_t k = 0; k < tableSize; ++k) {
    uint32_t rgb = k < pix.colours.size() ? pix.colours[k].second : 0;
    b.U8(rgb & 0xFF);
    b.U8((rgb >> 8) & 0xFF);
    b.U8((rgb >> 16) & 0xFF);
    b.U8(0);
  }
  for (int r = pix.height - 1; r >= 0; --r) {
    // Starts as zeros, which supplies the padding and lets packed pixels be OR-ed in.
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < pix.width; ++x) {
      char c = pix.rows[r][x];
      auto it = index.find(c);
      // Also needed at 24 bits, where the characters still stand for colours from the list.
      if (it == index.end())
        Fail({path.string(), pix.rowLines[r]}, std::string("undefined colour '") + c + "'");
      size_t k = it->second;
      if (pix.bpp == 24) {
        uint32_t rgb = pix.colours[k].second;
        row[x * 3] = rgb & 0xFF;
        row[x * 3 + 1] = (rgb >> 8) & 0xFF;
        row[x * 3 + 2] = (rgb >> 16) & 0xFF;
      } else {
        int bit = x * pix.bpp;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 3 starts at bit 12: byte 1,
        // shift 8 - 4 - 4 = 0, the low half. At 8 bits the shift is 0.
        int shift = 8 - pix.bpp - bit % 8;
        row[bit / 8] |= static_cast<uint8_t>(k << shift);
      }
    }
    b.Raw(row);
  }
  return b.Data();
}

// A cursor from a pixmap of the fixed cursor characters.
std::vector<uint8_t> CursorFromPixmap(const Pixmap& pix, const fs::path& path) {
  Location where{path.string(), 0};
  // The pixmap must say 1 although four pixel values exist; the cursor data takes one byte per
  // pixel regardless.
  if (pix.bpp != 1) Fail(where, "a cursor has 1 bit per pixel");
  if (!pix.colours.empty()) Fail(where, "a cursor uses the fixed characters . X o ~, not colours");
  std::pair<int, int> hot = pix.hotspot.value_or(std::pair<int, int>{0, 0});
  // Can only be checked now, since a `hotspot` line may stand before the `pixmap` line that gives
  // the size. The default (0, 0) passes, as sizes start at 1.
  if (hot.first >= pix.width || hot.second >= pix.height)
    Fail({path.string(), pix.hotspotLine}, "the hot spot lies outside the cursor");
  Bytes b;
  b.U16(static_cast<uint16_t>(pix.width));
  b.U16(static_cast<uint16_t>(pix.height));
  b.U16(static_cast<uint16_t>(hot.first));
  b.U16(static_cast<uint16_t>(hot.second));
  for (int r = 0; r < pix.height; ++r) {
    // No padding follows a row, so the pixel data is exactly width x height bytes.
    for (char c : pix.rows[r]) {
      switch (c) {
        case '.': b.U8(0); break;
        case 'X': b.U8(1); break;
        case 'o': b.U8(2); break;
        case '~': b.U8(3); break;
        default:
          Fail({path.string(), pix.rowLines[r]}, std::string("'") + c + "' is not a cursor character (. X o ~)");
      }
    }
  }
  return b.Data();
}

// ---------------------------------------------------------------------------------------------
// The script compiler
// ---------------------------------------------------------------------------------------------

class Compiler {
 public:
  // An include comes back here on the same Compiler, so variables, resources and an open dialog
  // carry over between files. The main script has depth 0, and the limit stops a file that
  // includes itself.
  void CompileFile(const fs::path& path, const Location& from, int depth) {
    if (depth > 16) Fail(from, "includes nested too deeply (a cycle?)");
    std::vector<std::string> lines = ReadLines(path, from);
    for (size_t i = 0; i < lines.size(); ++i)
      Statement(lines[i], Location{path.string(), static_cast<int>(i + 1)}, path, depth);
  }

  // Called once after the main script, not per file, so a dialog may start in one file and end in
  // an included one.
  void Finish() {
    if (dialog_) Fail(dialogAt_, "dialog " + dialogName_.Show() + " has no 'end'");
  }

  std::vector<uint8_t> Output() const {
    Bytes b;
    b.Raw(std::string("FXRES01\n"));
    uint32_t count = 0;
    // The count stands before the records, so it is summed first. A kind with an empty map adds
    // nothing.
    for (auto& [type, byName] : res_.records) count += static_cast<uint32_t>(byName.size());
    b.U32(count);
    for (auto& [type, byName] : res_.records) {
      for (auto& [name, record] : byName) {
        b.U16(type);
        if (name.isId) {
          b.U16(0xFFFF);
          b.U16(name.id);
        } else {
          // The text's own length takes the place of the 0xFFFF marker, so a reader tells the two
          // forms apart by the first u16.
          b.Text(name.text);
        }
        b.U32(static_cast<uint32_t>(record.first.size()));
        b.Raw(record.first);
      }
    }
    return std::move(b.Data());
  }

 private:
  // Works on the raw line before it is split, so `${NAME}` is replaced inside quotes and in
  // trailing comments too. Inserted values are not scanned again.
  std::string Substitute(const std::string& line, const Location& where) const {
    std::string out;
    for (size_t i = 0; i < line.size();) {
      if (line.compare(i, 2, "${") != 0) {
        out += line[i++];
        continue;
      }
      size_t close = line.find('}', i + 2);
      if (close == std::string::npos) Fail(where, "'${' without '}'");
      std::string name = line.substr(i + 2, close - i - 2);
      auto it = vars_.find(name);
      if (it == vars_.end()) Fail(where, "undefined ${" + name + "}");
      out += it->second;
      i = close + 1;
    }
    return out;
  }

  void Add(RecordType type, const Name& name, std::vector<uint8_t> data, const Location& where,
           const char* kind) {
    // Names must be unique within one kind only. The error stands at the second definition and
    // points to the first.
    auto& byName = res_.records[type];
    auto it = byName.find(name);
    if (it != byName.end())
      Fail(where, std::string(kind) + " " + name.Show() + " is defined twice (first at " +
                      it->second.second.file + ":" + std::to_string(it->second.second.line) + ")");
    byName.emplace(name, std::make_pair(std::move(data), where));
  }

  // The order of the checks matters: whole-line comments go before substitution, `set` before the
  // line is split, and `include` before the dialog test.
  void Statement(const std::string& rawLine, const Location& where, const fs::path& file, int depth) {
    std::string trimmed = Trim(rawLine);
    if (trimmed.empty() || trimmed[0] == '#') return;
    std::string line = Substitute(trimmed, where);
    std::string keyword = line.substr(0, line.find_first_of(" \t"));

    // Handled before Tokenize so that the value keeps its quotes and any '#'. After `set T "My
    // App"`, the line `caption ${T}` reads as `caption "My App"`.
    if (keyword == "set") {
      size_t nameStart = line.find_first_not_of(" \t", 3);
      if (nameStart == std::string::npos || nameStart == 3) Fail(where, "expected: set NAME value");
      size_t nameEnd = line.find_first_of(" \t", nameStart);
      std::string name = line.substr(nameStart, nameEnd - nameStart);
      if (name.empty()) Fail(where, "expected: set NAME value");
      for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) Fail(where, "bad variable name '" + name + "'");
      // A later `set` replaces the value for the lines that follow; one without a value stores an
      // empty string.
      vars_[name] = nameEnd == std::string::npos ? "" : Trim(line.substr(nameEnd));
      return;
    }

    std::vector<Token> t = Tokenize(line, where);
    if (t.empty()) return;
    if (keyword == "include") {
      ExpectCount(t, 2, 2, "include \"path\"", where);
      ExpectText(t[1], "the included path", where);
      // The path is relative to the file with the `include`, not to the working directory.
      CompileFile(file.parent_path() / t[1].text, where, depth + 1);
      return;
    }
    // Until `end`, other statements belong to the dialog, so a `string` there is an error, while
    // `set` and `include` still work.
    if (dialog_) {
      DialogStatement(keyword, t, where);
      return;
    }
    if (keyword == "string") {
      ExpectCount(t, 3, 3, "string ID \"text\"", where);
      Name id;
      id.id = static_cast<uint16_t>(Number(t[1], 0, 0xFFFF, "a string id", where));
      ExpectText(t[2], "the string", where);
      Add(kString, id, std::vector<uint8_t>(t[2].text.begin(), t[2].text.end()), where, "string");
    } else if (keyword == "bitmap" || keyword == "cursor") {
      ExpectCount(t, 3, 3, keyword == "bitmap" ? "bitmap ID \"file.pix\"" : "cursor ID \"file.pix\"", where);
      Name name = ResourceName(t[1], where);
      ExpectText(t[2], "the pixmap file", where);
      // Like an include, relative to the script that names it.
      fs::path pixPath = file.parent_path() / t[2].text;
      Pixmap pix = ReadPixmap(pixPath, where);
      if (keyword == "bitmap") {
        Add(kBitmap, name, BitmapFromPixmap(pix, pixPath), where, "bitmap");
      } else {
        Add(kCursor, name, CursorFromPixmap(pix, pixPath), where, "cursor");
      }
    } else if (keyword == "export") {
      ExpectCount(t, 3, 3, "export ORDINAL NAME", where);
      Name ordinal;
      ordinal.id = static_cast<uint16_t>(Number(t[1], 1, 0xFFFF, "an ordinal", where));
      if (t[2].quoted || t[2].text.empty()) Fail(where, "an export name is a bare word");
      // Add compares ordinals only, so names are compared here. Looking may create an empty export
      // map, which does no harm in Output.
      for (auto& [other, record] : res_.records[kExport])
        if (std::string(record.first.begin(), record.first.end()) == t[2].text)
          Fail(where, "entry point " + t[2].text + " is exported twice");
      Add(kExport, ordinal, std::vector<uint8_t>(t[2].text.begin(), t[2].text.end()), where, "ordinal");
    } else if (keyword == "dialog") {
      ExpectCount(t, 6, 6, "dialog ID X Y CX CY", where);
      dialogName_ = ResourceName(t[1], where);
      dialog_ = Dialog{};
      dialog_->x = Coordinate(t[2], "x", where);
      dialog_->y = Coordinate(t[3], "y", where);
      dialog_->cx = Coordinate(t[4], "cx", where);
      dialog_->cy = Coordinate(t[5], "cy", where);
      // Kept because Add and Finish run later, yet should report the `dialog` line.
      dialogAt_ = where;
    } else if (keyword == "end") {
      Fail(where, "'end' without a dialog");
    } else {
      Fail(where, "unknown statement '" + keyword + "'");
    }
  }

  void DialogStatement(const std::string& keyword, const std::vector<Token>& t, const Location& where) {
    Dialog& d = *dialog_;
    if (keyword == "style") {
      // Replaces the default style entirely; whoever writes a `style` line must repeat the default
      // bits wanted.
      d.style = StyleExpression(t, 1, where);
    } else if (keyword == "caption") {
      ExpectCount(t, 2, 2, "caption \"text\"", where);
      ExpectText(t[1], "the caption", where);
      d.caption = t[1].text;
    } else if (keyword == "font") {
      ExpectCount(t, 3, 3, "font SIZE \"face\"", where);
      d.fontSize = static_cast<uint16_t>(Number(t[1], 1, 0xFFFF, "a font size", where));
      ExpectText(t[2], "the font face", where);
      d.font = t[2].text;
    } else if (keyword == "control") {
      if (t.size() < 8) Fail(where, "expected: control ID \"class\" \"text\" X Y CX CY [STYLE|...]");
      Item item;
      // Accepts signed and unsigned spellings of 16 bits: -1 and 65535 are both stored as FF FF.
      item.id = static_cast<int16_t>(Number(t[1], -1, 0xFFFF, "a control id", where));
      ExpectText(t[2], "the control class", where);
      ExpectText(t[3], "the control text", where);
      item.className = t[2].text;
      // Only the four names compared below are stored in lower case; any other class keeps the
      // script's spelling.
      std::string lower = item.className;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "button" || lower == "edit" || lower == "static" || lower == "combobox")
        item.className = lower;
      if (item.className.empty()) Fail(where, "an empty control class");
      item.text = t[3].text;
      item.x = Coordinate(t[4], "x", where);
      item.y = Coordinate(t[5], "y", where);
      item.cx = Coordinate(t[6], "cx", where);
      item.cy = Coordinate(t[7], "cy", where);
      // Without a style the control gets 0: neither WS_CHILD nor WS_VISIBLE is added here.
      item.style = t.size() > 8 ? StyleExpression(t, 8, where) : 0;
      d.items.push_back(std::move(item));
    } else if (keyword == "end") {
      ExpectCount(t, 1, 1, "end", where);
      // Set at the end, so the bit survives a `style` line that comes after the `font` line.
      if (!d.font.empty()) d.style |= DS_SETFONT;
      Add(kDialog, dialogName_, DialogBytes(d), dialogAt_, "dialog");
      // Makes later lines ordinary statements again.
      dialog_.reset();
    } else {
      Fail(where, "'" + keyword + "' is not a dialog statement (style, caption, font, control, end)");
    }
  }

  // The order of the writes is the file format; a reader has only the lengths and counts to find
  // its way. Signed values keep their bit pattern, so x = -2 is written as FE FF.
  static std::vector<uint8_t> DialogBytes(const Dialog& d) {
    Bytes b;
    b.U32(d.style);
    b.U16(static_cast<uint16_t>(d.x));
    b.U16(static_cast<uint16_t>(d.y));
    b.U16(static_cast<uint16_t>(d.cx));
    b.U16(static_cast<uint16_t>(d.cy));
    b.Text(d.caption);
    b.Text(d.font);
    b.U16(d.fontSize);
    b.U16(static_cast<uint16_t>(d.items.size()));
    for (const Item& item : d.items) {
      b.U16(static_cast<uint16_t>(item.id));
      b.Text(item.className);
      b.Text(item.text);
      b.U32(item.style);
      b.U16(static_cast<uint16_t>(item.x));
      b.U16(static_cast<uint16_t>(item.y));
      b.U16(static_cast<uint16_t>(item.cx));
      b.U16(static_cast<uint16_t>(item.cy));
    }
    return std::move(b.Data());
  }

  std::map<std::string, std::string> vars_;
  Resources res_;
  // Holds a value only between `dialog` and `end`, which is how Statement knows where it is.
  std::optional<Dialog> dialog_;
  Name dialogName_;
  Location dialogAt_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rescomp input.rc output.res\n");
    return 2;
  }
  Compiler compiler;
  std::vector<uint8_t> bytes;
  try {
    compiler.CompileFile(argv[1], Location{"rescomp", 0}, 0);
    compiler.Finish();
    bytes = compiler.Output();
  } catch (const CompileError& e) {
    if (e.where.line > 0)
      std::fprintf(stderr, "%s:%d: error: %s\n", e.where.file.c_str(), e.where.line, e.message.c_str());
    else
      std::fprintf(stderr, "%s: error: %s\n", e.where.file.c_str(), e.message.c_str());
    return 1;
  }
  // Written beside the target and renamed at the end, so an existing output stays whole if writing
  // fails. Being in the same directory, the rename does not cross file systems.
  std::string temporary = std::string(argv[2]) + ".tmp";
  {
    // The block ends the stream's life, and so closes the file, before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "rescomp: cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  std::error_code ec;
  // The form with an error code does not throw on a failed rename, so the failure becomes a
  // message and exit status 1.
  fs::rename(temporary, argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "rescomp: cannot write %s: %s\n", argv[2], ec.message().c_str());
    return 1;
  }
  return 0;
}
