// The generated clip and clips read from files.
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "host/bmp.h"
#include "host/clip.h"

namespace {

using fxhost::GenerateClipFrame;
using fxhost::Picture;

// Checks the built-in test clip and clips loaded from BMP files. The generator tests compare whole
// frames for repeatability and probe single pixels through SameColour for the pattern. The file
// tests write frames into a directory of their own, load them with LoadClip and compare what
// ClipFrame returns with the pictures that were written, so the generator also serves as the
// source of known data.
bool SameColour(RGBQUAD a, u8 r, u8 g, u8 b) { return a.rgbRed == r && a.rgbGreen == g && a.rgbBlue == b; }

TEST(GeneratedClip, SameArgumentsSameBytes) {
  for (auto [w, h] : {std::pair{320, 240}, {1, 1}, {2, 1}, {1, 7}, {13, 5}}) {
    const Picture a = GenerateClipFrame(w, h, 3, 10);
    const Picture b = GenerateClipFrame(w, h, 3, 10);
    ASSERT_EQ(a.width, w);
    ASSERT_EQ(a.height, h);
    EXPECT_EQ(a.bitCount, 24);
    // Rows are padded to a multiple of four bytes: 13 pixels take 39 bytes and occupy 40. The
    // comparison that follows covers this padding as well, so it too must be the same on each
    // call.
    EXPECT_EQ(a.bits.size(), size_t((w * 3 + 3) / 4 * 4) * h);
    EXPECT_EQ(a.bits, b.bits) << w << " x " << h;
  }
}

TEST(GeneratedClip, BarsRampsAndAMovingDisc) {
  const int w = 320, h = 240, n = 30;
  const Picture first = GenerateClipFrame(w, h, 0, n);
  const Picture last = GenerateClipFrame(w, h, n - 1, n);
  EXPECT_NE(first.bits, last.bits);
  EXPECT_TRUE(SameColour(fxhost::PixelAt(first, 0, 0), 255, 255, 255));      // first bar white
  EXPECT_TRUE(SameColour(fxhost::PixelAt(first, w - 1, 0), 0, 0, 255));      // last bar blue
  EXPECT_TRUE(SameColour(fxhost::PixelAt(first, 0, h * 5 / 8), 0, 0, 0));    // grey ramp
  EXPECT_TRUE(SameColour(fxhost::PixelAt(first, w - 1, h * 5 / 8), 255, 255, 255));
  EXPECT_TRUE(SameColour(fxhost::PixelAt(first, 0, h - 1), 0, 255, 255));    // colour gradient
  // The disc (radius h / 8) starts at the left edge and ends at the right edge.
  const int r = h / 8;
  // With r = 30 the probes are (30, 120) and (289, 120). The right one must lack the disc's colour
  // in the first frame, otherwise finding it there in the last frame would not show movement.
  EXPECT_TRUE(SameColour(fxhost::PixelAt(first, r, h / 2), 255, 128, 0));
  EXPECT_FALSE(SameColour(fxhost::PixelAt(first, w - 1 - r, h / 2), 255, 128, 0));
  EXPECT_TRUE(SameColour(fxhost::PixelAt(last, w - 1 - r, h / 2), 255, 128, 0));
  // A clip's frames come from the generator.
  const fxhost::Clip clip = fxhost::GeneratedClip(w, h, n);
  EXPECT_EQ(fxhost::ClipFrame(clip, 7).bits, GenerateClipFrame(w, h, 7, n).bits);
}

class ClipFiles : public ::testing::Test {
 protected:
  // The process id and the test's name go into the path, so test processes running side by side
  // don't write into or delete each other's files.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("fxhost_clip_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Returns the path even when writing failed; the failure is already recorded, and the load that
  // follows then fails by itself.
  std::string Write(const std::string& name, const Picture& p) {
    const std::string path = (dir_ / name).string();
    std::string error;
    EXPECT_TRUE(fxhost::WriteBmpFile(path, p, error)) << error;
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(ClipFiles, FramesOfOneSizeOrScaledToTheGivenSize) {
  const std::string a = Write("a.bmp", GenerateClipFrame(8, 6, 0, 2));
  const std::string b = Write("b.bmp", GenerateClipFrame(8, 6, 1, 2));
  const std::string c = Write("c.bmp", GenerateClipFrame(4, 4, 0, 1));
  fxhost::Clip clip;
  std::string error;
  // A size of 0 x 0 takes the size from the files, which must then agree.
  ASSERT_TRUE(fxhost::LoadClip({a, b}, 0, 0, clip, error)) << error;
  EXPECT_EQ(clip.frameCount, 2);
  // A row of 8 pixels is exactly 24 bytes, with no padding, so comparing the raw bytes compares
  // pixels only.
  EXPECT_EQ(fxhost::ClipFrame(clip, 1).bits, GenerateClipFrame(8, 6, 1, 2).bits);

  // 8 x 6 and 4 x 4 have no common size, so loading is refused, and the message must name the
  // option that settles it.
  EXPECT_FALSE(fxhost::LoadClip({a, c}, 0, 0, clip, error));
  EXPECT_NE(error.find("--size"), std::string::npos) << error;

  ASSERT_TRUE(fxhost::LoadClip({a, c}, 16, 12, clip, error)) << error;
  EXPECT_EQ(clip.width, 16);
  // Frame 1 comes from the 4 x 4 file, so its width shows that the frame itself was scaled and not
  // just the clip's stated size.
  EXPECT_EQ(fxhost::ClipFrame(clip, 1).width, 16);
}

TEST_F(ClipFiles, EightBitFramesKeepTheirDepth) {
  Picture grey = fxhost::MakePicture(4, 2, 8);
  for (size_t i = 0; i < grey.bits.size(); ++i) grey.bits[i] = static_cast<u8>(i * 30);
  fxhost::Clip clip;
  std::string error;
  ASSERT_TRUE(fxhost::LoadClip({Write("g.bmp", grey)}, 0, 0, clip, error)) << error;
  const Picture frame = fxhost::ClipFrame(clip, 0);
  EXPECT_EQ(frame.bitCount, 8);
  // Compares index bytes, 0 to 210 in steps of 30, so a conversion to colours and back could not
  // pass unnoticed if it renumbered them. Four pixels fill a row without padding.
  EXPECT_EQ(frame.bits, grey.bits);
}

}  // namespace
