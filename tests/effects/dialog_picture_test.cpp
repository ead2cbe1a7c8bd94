// The effect dialog of every plug-in as a person sees it: opened with its default keys on the
// generated clip, saved after the first preview refresh, its pixels pinned by a checksum. The
// text in the picture depends on the exact font files and the FreeType that rasterises them,
// so the pins hold only for the fonts they were made with; with any others the test is
// skipped and says which fonts it found.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "effect_harness.h"
#include "win16/testing.h"

namespace {

constexpr const char* kPinnedFonts =
    "FreeType 2.12.1; DejaVu Sans Book 72339766; DejaVu Sans Bold 227f8503";

constexpr DWORD kClock = 0x12345678;  // the seed of the effects that draw random numbers

struct PictureCase {
  const char* plugin;
  uint32_t checksum;
};
inline void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.plugin; }

const PictureCase kPictures[] = {
    {"invert", 0x9f646f3e}, {"cutoff", 0x0818f8d3}, {"bright", 0x02e10eba},
    {"balance", 0x560ecdd9}, {"mono", 0x4e65d501}, {"swirl", 0xf101f3b7},
    {"punch", 0x146c921d}, {"pinch", 0x2425e2a3}, {"mirror", 0x5323c445},
    {"ripple", 0xdb285a58}, {"zoom", 0x0800b6fb}, {"stagger", 0x5ce5c28f},
    {"blur", 0x2244d001}, {"sharp", 0xe670f69e}, {"average", 0xa676a9f7},
    {"maximum", 0x31d366cc}, {"median", 0x33515e25}, {"purg", 0xa519c148},
    {"impasto", 0x1fe8cd83}, {"star", 0x673a1a24}, {"light", 0x828ecab2},
    {"diffraction", 0x63cc46fd}, {"vignette", 0x7ac07ad2},
};

// The pixel bytes of a BMP file (everything from the offset its file header gives).
std::vector<u8> PixelsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<u8> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (file.size() < sizeof(BITMAPFILEHEADER)) return {};
  BITMAPFILEHEADER header;
  std::memcpy(&header, file.data(), sizeof header);
  if (header.bfType != 0x4D42 || header.bfOffBits > file.size()) return {};
  return std::vector<u8>(file.begin() + header.bfOffBits, file.end());
}

class DialogPicture : public testing::TestWithParam<PictureCase> {
 protected:
  void TearDown() override { w16test::UseRealCalendar(); }
};

TEST_P(DialogPicture, MatchesItsChecksum) {
  const std::string fonts = w16test::FontIdentity();
  if (fonts != kPinnedFonts)
    GTEST_SKIP() << "the pictures were pinned with \"" << kPinnedFonts
                 << "\"; text here is drawn with \"" << fonts << "\"";
  const PictureCase& c = GetParam();
  w16test::SetCalendarSeconds(kClock);
  fxtest::EffectHost host(c.plugin);
  std::vector<u8> keys = host.DefaultKeys();
  const std::string path = fxtest::ScratchDir() + "/dialog.bmp";
  host.Edit(keys, "wait 800\nsave " + path + "\nclick 2\n");
  const std::vector<u8> pixels = PixelsOf(path);
  ASSERT_FALSE(pixels.empty()) << "no picture saved at " << path;
  const uint32_t sum = fxtest::Checksum(pixels);
  EXPECT_EQ(sum, c.checksum) << c.plugin << ": checksum 0x" << std::hex << sum << " (picture "
                             << path << ")";
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, DialogPicture, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.plugin);
                         });

}  // namespace
