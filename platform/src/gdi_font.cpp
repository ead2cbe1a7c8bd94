// Fonts: the logical fonts (CreateFont, CreateFontIndirect, the stock fonts) and their
// realisation at a pixel size.
//
// Every face name maps to the DejaVu Sans outlines the system installs (regular below
// FW_SEMIBOLD, bold from it on), found at the Debian path or through fontconfig. Glyphs are
// rasterised by FreeType in monochrome, hinted for it, without smoothing. A negative lfHeight
// is the character (em) height in pixels; a positive one the cell height (ascent plus descent),
// met with the largest em size that fits; 0 takes the system font's size.
//
// Without a font file, text falls back to bars (a solid block per character over the middle of
// the cell) and one warning on stderr; the metrics then follow from the em size alone.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "gdi_internal.h"
#include "win16/testing.h"

namespace w16::gdi {
namespace {

constexpr int kSystemCellHeight = 16;
constexpr int kDialogEmHeight = 11;  // 8 points at 96 dots per inch
constexpr int kDpi = 96;

// ---- locating the font files ----

bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file fontconfig picks for a pattern; empty when it cannot be asked.
std::string FontconfigMatch(const char* pattern) {
  const std::string command = std::string("fc-match -f '%{file}' '") + pattern + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

std::string Locate(const char* debianPath, const char* pattern) {
  if (IsFile(debianPath)) return debianPath;
  const std::string matched = FontconfigMatch(pattern);
  return IsFile(matched) ? matched : "";
}

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;  // never freed: modules may draw text at exit
  }();
  return library;
}

// A face of a file, or null when FreeType cannot open it as a scalable font.
FT_Face OpenFace(const std::string& path) {
  FT_Face face = nullptr;
  if (!Library() || path.empty() || FT_New_Face(Library(), path.c_str(), 0, &face) != 0)
    return nullptr;
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

struct FontFiles {
  std::string regular;
  std::string bold;  // the regular file when there is no bold one
};

std::string Usable(std::string path) {
  FT_Face face = OpenFace(path);
  if (!face) return "";
  FT_Done_Face(face);
  return path;
}

const FontFiles& Files() {
  static const FontFiles files = [] {
    FontFiles f;
    f.regular = Usable(Locate("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans"));
    f.bold = Usable(Locate("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                           "DejaVu Sans:bold"));
    if (f.bold.empty()) f.bold = f.regular;
    if (f.regular.empty()) f.regular = f.bold;
    if (f.regular.empty())
      std::fprintf(stderr,
                   "win16: no font file found (DejaVu Sans, package fonts-dejavu-core); "
                   "text is drawn as bars\n");
    return f;
  }();
  return files;
}

// ---- the ANSI code page ----

// Windows-1252: bytes 0x80..0x9F carry typographic characters; the rest are Latin-1.
u32 Unicode(u8 ansi) {
  static constexpr u16 kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return ansi >= 0x80 && ansi < 0xA0 ? kHigh[ansi - 0x80] : ansi;
}

TEXTMETRIC BaseMetrics(bool bold) {
  TEXTMETRIC tm{};
  tm.tmWeight = static_cast<i16>(bold ? FW_BOLD : FW_NORMAL);
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x7F;
  tm.tmBreakChar = 0x20;
  tm.tmPitchAndFamily = TMPF_FIXED_PITCH | FF_SWISS;  // the low bit: variable pitch
  tm.tmCharSet = ANSI_CHARSET;
  tm.tmDigitizedAspectX = kDpi;
  tm.tmDigitizedAspectY = kDpi;
  return tm;
}

int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

// ---- FreeType fonts ----

class OutlineFont final : public RealFont {
 public:
  // Takes the face, sized to `em` pixels.
  OutlineFont(FT_Face face, int em, bool bold) : face_(face), metrics_(BaseMetrics(bold)) {
    FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em));
    const FT_Size_Metrics& m = face_->size->metrics;
    const int ascent = Ceil26(m.ascender), descent = Ceil26(-m.descender);
    metrics_.tmAscent = static_cast<i16>(ascent);
    metrics_.tmDescent = static_cast<i16>(descent);
    metrics_.tmHeight = static_cast<i16>(ascent + descent);
    metrics_.tmInternalLeading = static_cast<i16>(std::max(ascent + descent - em, 0));
    metrics_.tmExternalLeading =
        static_cast<i16>(std::max(static_cast<int>((m.height + 32) >> 6) - ascent - descent, 0));
    metrics_.tmAveCharWidth = static_cast<i16>(GlyphOf('x').advance);
    metrics_.tmMaxCharWidth = static_cast<i16>(Ceil26(m.max_advance));
  }
  ~OutlineFont() override { FT_Done_Face(face_); }
  OutlineFont(const OutlineFont&) = delete;
  OutlineFont& operator=(const OutlineFont&) = delete;

  const Glyph& GlyphOf(u8 ansi) const override {
    std::optional<Glyph>& slot = glyphs_[ansi];
    if (!slot) slot = Rasterise(ansi);
    return *slot;
  }
  const TEXTMETRIC& Metrics() const override { return metrics_; }

 private:
  Glyph Rasterise(u8 ansi) const {
    Glyph g;
    if (FT_Load_Char(face_, Unicode(ansi), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return g;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& b = slot->bitmap;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (b.pixel_mode != FT_PIXEL_MODE_MONO) return g;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(b.width);
    g.rows = static_cast<int>(b.rows);
    g.ink.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows), 0);
    for (int y = 0; y < g.rows; ++y) {
      const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
      for (int x = 0; x < g.width; ++x)
        g.ink[static_cast<size_t>(y * g.width + x)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return g;
  }

  FT_Face face_;
  TEXTMETRIC metrics_;
  mutable std::array<std::optional<Glyph>, 256> glyphs_;
};

// ---- the fallback without a font file: bars ----

class BarFont final : public RealFont {
 public:
  BarFont(int em, bool bold) : metrics_(BaseMetrics(bold)) {
    const int ascent = std::max(em, 1), descent = std::max(em / 4, 1);
    metrics_.tmAscent = static_cast<i16>(ascent);
    metrics_.tmDescent = static_cast<i16>(descent);
    metrics_.tmHeight = static_cast<i16>(ascent + descent);
    const int advance = std::max(em / 2, 2);
    metrics_.tmAveCharWidth = metrics_.tmMaxCharWidth = static_cast<i16>(advance);
    bar_.advance = space_.advance = advance;
    bar_.width = advance;
    bar_.rows = std::max(em / 3, 1);
    bar_.top = (ascent + bar_.rows) / 2;
    bar_.ink.assign(static_cast<size_t>(bar_.width * bar_.rows), 1);
  }
  const Glyph& GlyphOf(u8 ansi) const override { return ansi == ' ' ? space_ : bar_; }
  const TEXTMETRIC& Metrics() const override { return metrics_; }

 private:
  TEXTMETRIC metrics_;
  Glyph bar_, space_;
};

// ---- realisation ----

// The cell height (ascent plus descent) of a face at an em size, as FreeType rounds it.
int CellHeight(FT_Face face, int em) {
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em));
  const FT_Size_Metrics& m = face->size->metrics;
  return Ceil26(m.ascender) + Ceil26(-m.descender);
}

int EmForCell(const std::string& path, int cell) {
  static std::map<std::pair<std::string, int>, int> known;
  const auto key = std::make_pair(path, cell);
  if (auto it = known.find(key); it != known.end()) return it->second;
  int em = 1;
  if (FT_Face face = OpenFace(path)) {
    for (em = cell; em > 1 && CellHeight(face, em) > cell; --em) {
    }
    FT_Done_Face(face);
  }
  known[key] = em;
  return em;
}

int EmHeight(const LOGFONT& f, const std::string& path) {
  const int h = f.lfHeight == 0 ? kSystemCellHeight : std::clamp<int>(f.lfHeight, -512, 512);
  if (h < 0) return -h;
  return path.empty() ? std::max(h * 4 / 5, 1) : EmForCell(path, h);
}

}  // namespace

const RealFont& Realise(const LOGFONT& f) {
  static std::map<std::pair<bool, int>, std::unique_ptr<RealFont>> fonts;
  const bool bold = f.lfWeight >= FW_SEMIBOLD;
  const std::string& path = bold ? Files().bold : Files().regular;
  const int em = EmHeight(f, path);
  std::unique_ptr<RealFont>& font = fonts[{bold, em}];
  if (!font) {
    FT_Face face = OpenFace(path);
    if (face)
      font = std::make_unique<OutlineFont>(face, em, bold);
    else
      font = std::make_unique<BarFont>(em, bold);
  }
  return *font;
}

const RealFont& FontOf(const DeviceContext& dc) {
  const GdiObject* o = FindObject(dc.font, ObjectKind::Font);
  return Realise(o ? o->font : StockFont(SYSTEM_FONT));
}

LOGFONT StockFont(int index) {
  LOGFONT f{};
  f.lfCharSet = ANSI_CHARSET;
  f.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  if (index == ANSI_VAR_FONT) {
    f.lfHeight = -kDialogEmHeight;
    f.lfWeight = FW_NORMAL;
    std::strcpy(f.lfFaceName, "Helv");
  } else {
    f.lfHeight = kSystemCellHeight;
    f.lfWeight = FW_BOLD;
    std::strcpy(f.lfFaceName, "System");
  }
  return f;
}

}  // namespace w16::gdi

using namespace w16::gdi;

HFONT CreateFontIndirect(const LOGFONT FAR* font) {
  if (!font) return 0;
  GdiObject o;
  o.kind = ObjectKind::Font;
  o.font = *font;
  o.font.lfFaceName[LF_FACESIZE - 1] = 0;
  return AddObject(std::move(o));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                 BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face) {
  LOGFONT f{};
  f.lfHeight = static_cast<i16>(height);
  f.lfWidth = static_cast<i16>(width);
  f.lfEscapement = static_cast<i16>(escapement);
  f.lfOrientation = static_cast<i16>(orientation);
  f.lfWeight = static_cast<i16>(weight);
  f.lfItalic = italic;
  f.lfUnderline = underline;
  f.lfStrikeOut = strikeOut;
  f.lfCharSet = charSet;
  f.lfOutPrecision = outPrecision;
  f.lfClipPrecision = clipPrecision;
  f.lfQuality = quality;
  f.lfPitchAndFamily = pitchAndFamily;
  if (face) std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&f);
}

namespace w16test {

namespace {

std::string Describe(const std::string& path) {
  FT_Face face = OpenFace(path);
  if (!face) return "none";
  std::ostringstream out;
  out << (face->family_name ? face->family_name : "?") << " "
      << (face->style_name ? face->style_name : "?");
  FT_Done_Face(face);
  std::ifstream in(path, std::ios::binary);
  u32 hash = 2166136261u;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
    hash = (hash ^ static_cast<u8>(*it)) * 16777619u;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  out << " " << hex;
  return out.str();
}

}  // namespace

std::string FontIdentity() {
  FT_Int major = 0, minor = 0, patch = 0;
  if (Library()) FT_Library_Version(Library(), &major, &minor, &patch);
  std::ostringstream out;
  out << "FreeType " << major << "." << minor << "." << patch << "; "
      << Describe(Files().regular) << "; " << Describe(Files().bold);
  return out.str();
}

}  // namespace w16test
