// PKMISC: the dialog start-up call and the row fill.
#include <gtest/gtest.h>

#include <vector>

#include "hostlibs/pkmisc.h"

namespace {

TEST(PkMisc, InitDialogAnswers1) { EXPECT_EQ(PkMiscInitDialog(0, 1), 1); }

TEST(PkMisc, FillRowWritesCountPixelsAndNothingBeyond) {
  const BYTE pixel[4] = {0x11, 0x22, 0x33, 0x44};
  for (UINT bytes = 1; bytes <= 4; ++bytes) {
    for (UINT count : {0u, 1u, 2u, 5u, 63u, 1920u, 10001u}) {
      std::vector<BYTE> row(bytes * (count + 1), 0xEE);
      PkMiscFillRow(row.data(), pixel, bytes, count);
      for (size_t i = 0; i < row.size(); ++i) {
        BYTE expected = i < bytes * count ? pixel[i % bytes] : 0xEE;
        ASSERT_EQ(row[i], expected) << "bytes " << bytes << " count " << count << " at " << i;
      }
    }
  }
}

TEST(PkMisc, FillRowWithoutPixelSizeWritesNothing) {
  BYTE row[4] = {1, 2, 3, 4};
  const BYTE pixel[3] = {9, 9, 9};
  PkMiscFillRow(row, pixel, 0, 4);
  PkMiscFillRow(row, nullptr, 3, 1);
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[3], 4);
}

}  // namespace
