// Vignette's blend of a run of pixels in fixed point (AVX2) against the blend in double
// precision: every source byte against every matte byte at weights whose sums fall on or next to
// whole numbers (0.5, powers of two, the table's floor), a source equal to the matte, mattes with
// and without a byte 0, one weight for the whole run and one per column, runs of every length
// around the groups of eight, and one row or a pair of rows. The weights of an elliptical row in
// eight lanes against the plain ones, for the mirror columns too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "random_bytes.h"

// The routines are internal to the effect's source, so it is compiled here.
#include "vignette.cpp"

namespace {

struct WeightRun {
  std::vector<double> keep;
  std::vector<u32> keepFixed;
  ColumnWeights weights() { return ColumnWeights{keep.data(), keepFixed.data(), 1}; }
};

WeightRun WeightsOf(const std::vector<double>& w) {
  WeightRun run;
  run.keep = w;
  run.keepFixed.resize(w.size());
  for (size_t k = 0; k < w.size(); ++k) StoreWeight(ColumnWeights{run.keep.data(), run.keepFixed.data(), 1}, int(k), w[k]);
  return run;
}

// Both forms over the same rows; the bytes beyond the run stay as they were.
void ExpectSameBlend(const std::vector<u8>& src0, const std::vector<u8>& src1, WeightRun& run, int first, int count,
                     int rows, const BlendMatte& matte, const std::string& what) {
  std::vector<u8> plain0(src0.size(), 0xA5), plain1(src1.size(), 0xA5);
  std::vector<u8> fixed0 = plain0, fixed1 = plain1;
  const PairRows plainRows{{plain0.data(), plain1.data()}, {src0.data(), src1.data()}, rows};
  const PairRows fixedRows{{fixed0.data(), fixed1.data()}, {src0.data(), src1.data()}, rows};
  BlendRunExact(plainRows, first, count, run.weights(), matte.bytes);
  if (matte.anyZero) {
    BlendRunFixedAvx2<true, false>(fixedRows, first, count, run.weights(), matte);
  } else {
    BlendRunFixedAvx2<false, false>(fixedRows, first, count, run.weights(), matte);
  }
  ASSERT_EQ(fixed0, plain0) << what;
  ASSERT_EQ(fixed1, plain1) << what;
}

BlendMatte MatteOf(u8 b, u8 g, u8 r) {
  BlendMatte matte{{double(b), double(g), double(r)}, b == 0 || g == 0 || r == 0, {}};
  if (HasAvx2()) MakeFixedLanes(matte.bytes, &matte.lanes);
  return matte;
}

TEST(VignetteBlend, FixedPointGivesTheDoubleBytesForEverySourceAndMatteByte) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const double weights[] = {0.5,
                            0.25,
                            0.75,
                            0.125,
                            static_cast<double>(0.01f),
                            1.0 / 3,
                            0.9997,
                            0.3,
                            0.7,
                            1.0 - 1.0 / 16777216,
                            1.0 / 16777216,
                            0.123456789,
                            0.87654321};
  // 256 pixels: source byte k in every channel of pixel k, beside every matte byte.
  std::vector<u8> src(256 * 3);
  for (int k = 0; k < 256; ++k) src[3 * k] = src[3 * k + 1] = src[3 * k + 2] = u8(k);
  const std::vector<u8> other = fxtest::RandomBytes(src.size(), 11);
  for (double w : weights) {
    WeightRun run = WeightsOf(std::vector<double>(256, w));
    for (int m = 0; m < 256; ++m) {
      const BlendMatte matte = MatteOf(u8(m), u8(255 - m), u8((m * 7) & 255));
      ExpectSameBlend(src, other, run, 0, 256, 2, matte, "weight " + std::to_string(w) + ", matte " + std::to_string(m));
    }
  }
}

TEST(VignetteBlend, FixedPointGivesTheDoubleBytesForEveryRunLength) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  uint32_t seed = 5;
  const BlendMatte mattes[] = {MatteOf(50, 100, 192), MatteOf(0, 0, 0), MatteOf(255, 255, 255), MatteOf(0, 128, 7)};
  for (int count = 0; count <= 41; ++count) {
    for (const BlendMatte& matte : mattes) {
      for (int rows = 1; rows <= 2; ++rows) {
        const int first = count % 5;
        const int width = first + count + 4;
        std::vector<u8> src0 = fxtest::RandomBytes(size_t(width) * 3, seed++);
        std::vector<u8> src1 = fxtest::RandomBytes(size_t(width) * 3, seed++);
        // Every third pixel is the matte itself, every fifth black.
        for (int x = 0; x < width; ++x) {
          for (int b = 0; b < 3; ++b) {
            if (x % 3 == 0) src0[3 * x + b] = u8(matte.bytes[b]);
            if (x % 5 == 0) src1[3 * x + b] = 0;
          }
        }
        std::vector<double> w(width);
        for (int x = 0; x < width; ++x) {
          seed = seed * 214013u + 2531011u;
          w[x] = x % 4 == 0 ? 0.5 : 0.01 + 0.98 * double(seed >> 8) / double(1u << 24);
        }
        WeightRun run = WeightsOf(w);
        ExpectSameBlend(src0, src1, run, first, count, rows, matte,
                        std::to_string(count) + " pixels, " + std::to_string(rows) + " rows");
      }
    }
  }
}

TEST(VignetteBlend, OneWeightForTheRunGivesTheBytesOfAWeightPerColumn) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  for (int count : {1, 7, 8, 9, 10, 11, 19, 64, 333}) {
    for (const BlendMatte& matte : {MatteOf(50, 100, 192), MatteOf(0, 9, 0)}) {
      for (double w : {0.5, 0.0412, 0.9}) {
        std::vector<u8> src0 = fxtest::RandomBytes(size_t(count) * 3, uint32_t(count));
        std::vector<u8> src1 = fxtest::RandomBytes(size_t(count) * 3, uint32_t(count + 99));
        for (int x = 0; x < count; x += 2) src1[3 * x] = u8(matte.bytes[0]);
        WeightRun perColumn = WeightsOf(std::vector<double>(count, w));
        WeightRun same = WeightsOf(std::vector<double>(kSameWeightEntries, w));
        ColumnWeights one = same.weights();
        one.step = 0;
        std::vector<u8> want0(src0.size()), want1(src1.size()), got0(src0.size()), got1(src1.size());
        BlendRunExact(PairRows{{want0.data(), want1.data()}, {src0.data(), src1.data()}, 2}, 0, count,
                      perColumn.weights(), matte.bytes);
        BlendRun(PairRows{{got0.data(), got1.data()}, {src0.data(), src1.data()}, 2}, 0, count, one, matte);
        ASSERT_EQ(got0, want0) << count << " pixels, weight " << w;
        ASSERT_EQ(got1, want1) << count << " pixels, weight " << w;
      }
    }
  }
}

TEST(VignetteWeights, EightLanesGiveThePlainWeightsOfEveryRow) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const int sizes[][2] = {{1920, 1080}, {641, 479}, {23, 37}, {9, 7}, {1001, 69}};
  for (const auto& size : sizes) {
    for (i16 shape : {ShapeEllipse, ShapeCircle}) {
      for (i16 softness : {1, 37, 100}) {
        float table[kTableEntries] = {};
        FillFalloffTable(table, softness);
        float entries[kWalkEntries] = {};
        std::memcpy(entries, table, kTableBytes);
        RenderJob job{};
        job.width = i16(size[0]);
        job.height = i16(size[1]);
        const RoundShape r = RoundShapeOf(&job, softness, shape);
        std::vector<double> rowTerm(size[1] / 2 + 2), columnTerm(size[0] / 2 + 2);
        WalkTerms terms{0, 0, 0, 0, rowTerm.data(), columnTerm.data()};
        RoundTerms(r, terms);
        std::vector<double> plainKeep(size[0], -1), laneKeep(size[0], -1);
        std::vector<u32> plainFixed(size[0], 7), laneFixed(size[0], 7);
        const ColumnWeights plain{plainKeep.data(), plainFixed.data(), 1}, lanes{laneKeep.data(), laneFixed.data(), 1};
        for (i16 t = terms.firstRow; t <= terms.lastRow; ++t) {
          // The columns inside the shape, from the first one on.
          int first = terms.firstColumn;
          while (first <= terms.lastColumn && columnTerm[first] + rowTerm[t] >= 1) ++first;
          RoundBandWeightsPlain(entries, columnTerm.data(), rowTerm[t], first, terms.lastColumn + 1, size[0], plain);
          RoundBandWeightsAvx2(entries, columnTerm.data(), rowTerm[t], first, terms.lastColumn + 1, size[0], lanes);
          ASSERT_EQ(laneKeep, plainKeep) << size[0] << "x" << size[1] << " shape " << shape << " row " << t;
          ASSERT_EQ(laneFixed, plainFixed) << size[0] << "x" << size[1] << " shape " << shape << " row " << t;
        }
      }
    }
  }
}

}  // namespace
