// PKMISC: the dialog start-up call and the row fill.
#include <gtest/gtest.h>

#include <vector>

#include "hostlibs/pkmisc.h"

namespace {

// Checks the start-up call's fixed answer and the repetition of a pixel along a row.
TEST(PkMisc, InitDialogAnswers1) { EXPECT_EQ(PkMiscInitDialog(0, 1), 1); }

TEST(PkMisc, FillRowWritesCountPixelsAndNothingBeyond) {
  // Pixel sizes that fill the 48-byte block exactly, that leave a part of it (5, 7) and that are
  // larger (64); counts around the block.
  BYTE pixel[64];
  for (int i = 0; i < 64; ++i) pixel[i] = BYTE(0x11 * (i % 15 + 1));
  for (UINT bytes : {1u, 2u, 3u, 4u, 5u, 7u, 64u}) {
    for (UINT count : {0u, 1u, 2u, 5u, 15u, 16u, 17u, 63u, 1920u, 10001u}) {
      std::vector<BYTE> row(bytes * (count + 1), 0xEE);
      PkMiscFillRow(row.data(), pixel, bytes, count);
      for (size_t i = 0; i < row.size(); ++i) {
        BYTE expected = i < bytes * count ? pixel[i % bytes] : 0xEE;
        ASSERT_EQ(row[i], expected) << "bytes " << bytes << " count " << count << " at " << i;
      }
    }
  }
}

TEST(PkMisc, FillRowTakesAPixelThatLiesInTheRow) {
  for (UINT bytes : {3u, 64u}) {
    std::vector<BYTE> row(bytes * 40);
    for (size_t i = 0; i < row.size(); ++i) row[i] = BYTE(i * 7 + 1);
    const std::vector<BYTE> pixel(row.begin() + bytes, row.begin() + 2 * bytes);
    PkMiscFillRow(row.data(), row.data() + bytes, bytes, 40);
    for (size_t i = 0; i < row.size(); ++i) ASSERT_EQ(row[i], pixel[i % bytes]) << "bytes " << bytes << " at " << i;
  }
}

// A zero pixel size or a null pixel must leave the row as it was.
TEST(PkMisc, FillRowWithoutPixelSizeWritesNothing) {
  BYTE row[4] = {1, 2, 3, 4};
  const BYTE pixel[3] = {9, 9, 9};
  PkMiscFillRow(row, pixel, 0, 4);
  PkMiscFillRow(row, nullptr, 3, 1);
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[3], 4);
}

}  // namespace
