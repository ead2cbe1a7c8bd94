// Frames in global blocks: requested headers (scaled and converted), and the checked copy of
// frames that plug-ins hand back.
#include <gtest/gtest.h>

#include <cstring>

#include "host/frames.h"
#include "win16/testing.h"

namespace {

using fxhost::GlobalFrame;
using fxhost::Picture;

// A 4 x 2 picture whose pixels all differ.
Picture Source(int bitCount = 24) {
  Picture p = fxhost::MakePicture(4, 2, bitCount);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      // The largest value is 40 * 3 + 100 = 220, and the red channel adds 2, so nothing wraps in a
      // byte. The top row holds 0, 40, 80, 120 and the bottom row 100, 140, 180, 220, so a swapped
      // row or column shows up as a wrong colour.
      const u8 v = static_cast<u8>(40 * x + 100 * y);
      if (bitCount == 8) {
        p.colours[4 * y + x] = RGBQUAD{v, static_cast<u8>(v + 1), static_cast<u8>(v + 2), 0};
        // Each pixel gets its own palette entry, numbered from the top left, while the bits are
        // stored bottom row first: the top row (y = 0) goes to offset 4. A row of four bytes needs
        // no padding.
        p.bits[(1 - y) * 4 + x] = static_cast<u8>(4 * y + x);
      } else {
        fxhost::PutPixel(p, x, y, RGBQUAD{v, static_cast<u8>(v + 1), static_cast<u8>(v + 2), 0});
      }
    }
  return p;
}

BITMAPINFOHEADER Request(int width, int height, int bitCount) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitCount);
  h.biCompression = BI_RGB;
  // This size and the colour count below are junk on purpose: the host must compute its own values
  // and not trust or copy these.
  h.biSizeImage = 0xDEADBEEF;  // "other fields unset"
  h.biClrUsed = 77;
  return h;
}

// Reads a block the way a plug-in does: the header and the pixels right after it.
Picture FromBlock(const GlobalFrame& frame) {
  Picture p;
  std::string error;
  EXPECT_TRUE(fxhost::PictureFromFrame(frame.ref, p, error)) << error;
  return p;
}

// What the plug-in does with a frame it asked for in a format: frees it by its header's block.
void PluginFrees(const GlobalFrame& frame) {
  // The block is found from the header's address alone, because that is all a plug-in holds. It
  // arrives locked, so it is unlocked before it is freed, and GlobalFree returns 0 on success. A
  // failed ASSERT leaves only this helper, not the calling test.
  const HGLOBAL handle = GlobalHandle(frame.ref.header);
  ASSERT_EQ(handle, frame.handle);
  GlobalUnlock(handle);
  EXPECT_EQ(GlobalFree(handle), 0);
}

TEST(FrameRequest, ScaledNearestNeighbourIntoOneBlock) {
  const Picture source = Source();
  const long blocksBefore = w16test::LiveGlobalBlocks();
  // Enlarged, shrunk, unchanged, and an uneven ratio whose three-pixel rows need padding.
  for (auto [w, h] : {std::pair{8, 4}, {2, 1}, {4, 2}, {3, 5}}) {
    const GlobalFrame frame = fxhost::RequestedFrame(source, Request(w, h, 24));
    ASSERT_NE(frame.handle, 0);
    const BITMAPINFOHEADER& header = *frame.ref.header;
    // GlobalLock on a block that is already locked returns the same address and adds one to the
    // lock count. The unlock on the next line takes that one back, so the frame keeps the lock
    // that PluginFrees releases.
    EXPECT_EQ(static_cast<void*>(frame.ref.header), GlobalLock(frame.handle));
    GlobalUnlock(frame.handle);
    EXPECT_EQ(static_cast<u8*>(frame.ref.bits), reinterpret_cast<u8*>(frame.ref.header) + 40);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, w);
    EXPECT_EQ(header.biHeight, h);
    EXPECT_EQ(header.biBitCount, 24);
    // Rows are rounded up to a multiple of four bytes: 3 pixels take 9 bytes, stored as 12, so the
    // 3 x 5 frame has 60 bytes of pixels.
    const u32 stride = (w * 3 + 3) / 4 * 4;
    EXPECT_EQ(header.biSizeImage, stride * h);
    EXPECT_EQ(header.biClrUsed, 0u);
    // A global block may be larger than the size asked for, so only the lower bound is checked.
    EXPECT_GE(GlobalSize(frame.handle), 40 + stride * h);
    const Picture got = FromBlock(frame);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Integer division picks the source pixel. At width 3, columns 0, 1, 2 read source columns
        // 0, 1, 2; at height 5, rows 0 to 2 read source row 0 and rows 3 and 4 read row 1.
        const RGBQUAD want = fxhost::PixelAt(source, x * 4 / w, y * 2 / h);
        const RGBQUAD have = fxhost::PixelAt(got, x, y);
        // Three bytes cover blue, green and red; the reserved fourth byte carries no colour and is
        // left out.
        EXPECT_EQ(std::memcmp(&want, &have, 3), 0) << w << "x" << h << " at " << x << "," << y;
      }
    PluginFrees(frame);
  }
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocksBefore);
}

TEST(FrameRequest, ConvertedToTheRequestedDepth) {
  for (int sourceDepth : {8, 24}) {
    const Picture source = Source(sourceDepth);
    for (int depth : {16, 24, 32}) {
      const GlobalFrame frame = fxhost::RequestedFrame(source, Request(4, 2, depth));
      ASSERT_NE(frame.handle, 0);
      EXPECT_EQ(frame.ref.header->biBitCount, depth);
      const Picture got = FromBlock(frame);
      // 16-bit keeps the top five bits of each channel.
      const u8 keep = depth == 16 ? 0xF8 : 0xFF;
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
          const RGBQUAD want = fxhost::PixelAt(source, x, y);
          const RGBQUAD have = fxhost::PixelAt(got, x, y);
          // Both sides are masked, so it does not matter what the conversion puts in the low three
          // bits. For example, a red of 102 (0x66) has to match only as 0x60.
          EXPECT_EQ(have.rgbRed & keep, want.rgbRed & keep) << sourceDepth << "->" << depth;
          EXPECT_EQ(have.rgbBlue & keep, want.rgbBlue & keep) << sourceDepth << "->" << depth;
        }
      PluginFrees(frame);
    }
  }
}

TEST(FrameRequest, HeadersTheHostCannotServeAreRefused) {
  std::string error;
  EXPECT_TRUE(fxhost::CheckFrameRequest(Request(320, 240, 24), error));
  EXPECT_TRUE(fxhost::CheckFrameRequest(Request(1, 1, 32), error));
  struct Case {
    const char* name;
    BITMAPINFOHEADER header;
  };
  // Each case departs from a request that would be served. In the last one a row takes 131068
  // bytes and the whole picture 4294705156, just under 2^32, so it cannot be caught by waiting for
  // a 32-bit size to wrap.
  std::vector<Case> cases = {
      {"zero width", Request(0, 10, 24)},   {"negative height", Request(10, -10, 24)},
      {"too wide", Request(40000, 1, 24)},  {"8 bits", Request(10, 10, 8)},
      {"4 bits", Request(10, 10, 4)},       {"too many bytes", Request(32767, 32767, 32)},
  };
  cases.push_back({"header size 12", Request(10, 10, 24)});
  // Request() fills in size 40, one plane and BI_RGB itself, so these cases are altered after they
  // are added.
  cases.back().header.biSize = 12;
  cases.push_back({"two planes", Request(10, 10, 24)});
  cases.back().header.biPlanes = 2;
  cases.push_back({"RLE", Request(10, 10, 24)});
  cases.back().header.biCompression = 1;
  for (const Case& c : cases) EXPECT_FALSE(fxhost::CheckFrameRequest(c.header, error)) << c.name;
}

TEST(HandedBackFrame, CopiedWithItsColourTable) {
  const Picture source = Source(8);
  GlobalFrame frame = fxhost::PictureToGlobal(source);
  ASSERT_NE(frame.handle, 0);
  EXPECT_EQ(frame.ref.header->biClrUsed, 256u);
  // An 8-bit frame carries 256 palette entries of 4 bytes, 1024 in all, between the header and the
  // pixels.
  EXPECT_EQ(static_cast<u8*>(frame.ref.bits), reinterpret_cast<u8*>(frame.ref.header) + 40 + 1024);
  const Picture got = FromBlock(frame);
  EXPECT_EQ(got.bitCount, 8);
  EXPECT_EQ(got.bits, source.bits);
  EXPECT_EQ(std::memcmp(got.colours.data(), source.colours.data(), 1024), 0);
  fxhost::FreeGlobalFrame(frame);
}

TEST(HandedBackFrame, HeadersAndSizesAreCheckedBeforeReading) {
  const Picture source = Source();
  struct Case {
    const char* name;
    void (*spoil)(BITMAPINFOHEADER&);
  };
  // The block is made for 4 x 2 pixels at 24 bits: a 40-byte header and two rows of 12 bytes. The
  // last three cases describe data far beyond that, such as 2000 rows of 12 bytes, so the header
  // has to be measured against the real block size.
  const Case cases[] = {
      {"top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -2; }},
      {"zero width", [](BITMAPINFOHEADER& h) { h.biWidth = 0; }},
      {"4 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 4; }},
      {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = 1; }},
      {"small header", [](BITMAPINFOHEADER& h) { h.biSize = 16; }},
      {"taller than its block", [](BITMAPINFOHEADER& h) { h.biHeight = 2000; }},
      {"wider than its block", [](BITMAPINFOHEADER& h) { h.biWidth = 3000; }},
      {"colour table past its block", [](BITMAPINFOHEADER& h) { h.biSize = 1000; }},
  };
  for (const Case& c : cases) {
    // A new block for each case keeps one spoiled field from hiding the next.
    GlobalFrame frame = fxhost::PictureToGlobal(source);
    c.spoil(*frame.ref.header);
    Picture got;
    std::string error;
    EXPECT_FALSE(fxhost::PictureFromFrame(frame.ref, got, error)) << c.name;
    EXPECT_FALSE(error.empty());
    fxhost::FreeGlobalFrame(frame);
  }
  Picture got;
  std::string error;
  // Null pointers must be refused before the header is read.
  EXPECT_FALSE(fxhost::PictureFromFrame(FrameRef{nullptr, nullptr}, got, error));
}

}  // namespace
