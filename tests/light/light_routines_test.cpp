// The light effects' vector routines against their plain forms: the blend of a run of pixels
// (every run length, every weight from 0 to 1, weights that carry a value past 255 or below 0,
// where the truncation decides), the weights of a star's sun and halo, and a spot light's terms
// along a row with the bytes their sums decide.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "light_common.h"

namespace {

struct PixelRun {
  std::vector<u8> src;
  std::vector<double> keep, give;
};

PixelRun RandomRun(std::mt19937& random, int pixels) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<double> weight(0.0, 1.0);
  PixelRun run;
  for (int i = 0; i < 3 * pixels; ++i) run.src.push_back(u8(byte(random)));
  for (int x = 0; x < pixels; ++x) {
    double w = weight(random);
    switch (x % 7) {
      case 0: w = 0; break;
      case 1: w = 1; break;
      case 2: w = 0.5; break;
      case 3: w = -0.4; break;  // below 0 and above 255 at the other end
      case 4: w = 1.7; break;
      default: break;
    }
    run.keep.push_back(1 - w);
    run.give.push_back(w);
  }
  return run;
}

TEST(BlendPixels, Avx2GivesThePlainBytesForEveryRunLength) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  std::mt19937 random(7);
  const double colours[][3] = {{250, 250, 200}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {12.5, 99, 201}};
  for (int pixels = 0; pixels <= 41; ++pixels) {
    for (const auto& colour : colours) {
      PixelRun run = RandomRun(random, pixels);
      std::vector<u8> plain(run.src.size() + 3, 0xA5), vector(run.src.size() + 3, 0xA5);
      BlendPixelsPlain(plain.data(), run.src.data(), run.keep.data(), run.give.data(), colour, pixels);
      BlendPixelsAvx2(vector.data(), run.src.data(), run.keep.data(), run.give.data(), colour, pixels);
      ASSERT_EQ(vector, plain) << pixels << " pixels";
      // The weights taken in the other order: the plain blend of the reversed weights.
      const std::vector<double> keep(run.keep.rbegin(), run.keep.rend()), give(run.give.rbegin(), run.give.rend());
      std::vector<u8> plainReversed(plain.size(), 0xA5), reversed(plain.size(), 0xA5);
      BlendPixelsPlain(plain.data(), run.src.data(), keep.data(), give.data(), colour, pixels);
      BlendPixelsReversedPlain(plainReversed.data(), run.src.data(), run.keep.data(), run.give.data(), colour,
                               pixels);
      BlendPixelsReversedAvx2(reversed.data(), run.src.data(), run.keep.data(), run.give.data(), colour, pixels);
      ASSERT_EQ(plainReversed, plain) << pixels << " pixels, weights reversed";
      ASSERT_EQ(reversed, plain) << pixels << " pixels, weights reversed";
    }
  }
}

TEST(BlendPixels, PlainFormTruncatesAndHoldsItsValues) {
  // 100 x 0.3 + 200 x 0.7 = 170 (exactly 170.00000000000003); a weight past 1 goes below 0 for
  // one byte and past 255 for another.
  const u8 src[6] = {100, 0, 255, 100, 0, 255};
  const double keep[2] = {0.3, -1.0}, give[2] = {0.7, 2.0};
  const double colour[3] = {200, 0, 255};
  u8 out[6];
  BlendPixelsPlain(out, src, keep, give, colour, 2);
  EXPECT_EQ(out[0], u8(100 * 0.3 + 200 * 0.7));
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 255);
  EXPECT_EQ(out[3], 255);  // -100 + 400
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[5], 255);
}

// The weights bit for bit (a ring of size 0 gives NaN weights at its centre, in both forms).
std::vector<uint64_t> Bits(const std::vector<double>& values) {
  std::vector<uint64_t> bits(values.size());
  std::memcpy(bits.data(), values.data(), values.size() * sizeof(double));
  return bits;
}

TEST(SunAndHaloWeights, Avx2GivesThePlainWeights) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // Rings of sizes from none to wider than the row, rows through the centre, the core, the
  // rings and beyond them, stretches of every length and start.
  struct Rings {
    double o, t, a;
  };
  const Rings rings[] = {{21.6, 45.6, 0.7}, {97.2, 205.2, 0.7}, {0, 0, 1}, {3, 1, 2.55}, {0.25, 30, 0.01}};
  for (const Rings& r : rings) {
    const SunAndHalo s{160, 120, r.o, r.t, r.a, 0.25 * r.o * r.o, 2.25 * r.o * r.o, 0.25 * r.t * r.t,
                       r.t * r.t, 2.25 * r.t * r.t};
    for (int py : {120, 119, 100, 75, 60, 0}) {
      for (int count = 0; count <= 23; ++count) {
        for (int x0 : {80, 157, 160, 201}) {
          std::vector<double> plain(4 * 23, -1), vector(4 * 23, -1);
          SunAndHaloWeightsPlain(s, py, x0, count, &plain[0], &plain[23], &plain[46], &plain[69]);
          SunAndHaloWeightsAvx2(s, py, x0, count, &vector[0], &vector[23], &vector[46], &vector[69]);
          ASSERT_EQ(Bits(vector), Bits(plain)) << "o " << r.o << " t " << r.t << " row " << py << " from " << x0
                                   << " count " << count;
        }
      }
    }
  }
}

// ---- A spot light's terms along a row -------------------------------------------------------

// The single-precision terms take one Newton step from the processor's estimate of 1 / sqrt(a)
// and count on it lying within 1.5 x 2^-12 of the exact value, for a from 1 up to past the
// largest rho² of a picture: every float of [1, 4) and every 97th float on to 2^64, both forms.
__attribute__((target("avx2"))) float PackedRootEstimate(float a) {
  return _mm256_cvtss_f32(_mm256_rsqrt_ps(_mm256_set1_ps(a)));
}

TEST(InverseRootEstimate, LiesWithinTheBoundTheSinglePrecisionTermsAssume) {
  double worst = 0;
  constexpr uint32_t kOne = 0x3F800000, kFour = 0x40800000, kEnd = 0x5F800000;  // 1, 4, 2^64
  for (uint32_t bits = kOne; bits < kEnd; bits += bits < kFour ? 1 : 97) {
    float a;
    std::memcpy(&a, &bits, sizeof a);
    const double exact = 1 / std::sqrt(static_cast<double>(a));
    worst = std::max(worst, std::fabs(_mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(a))) / exact - 1));
    if (HasAvx2()) worst = std::max(worst, std::fabs(PackedRootEstimate(a) / exact - 1));
  }
  EXPECT_LE(worst, 1.5 * 0x1p-12);
}

// The sums of a run of pixels, with room before and after it.
struct RowSums {
  std::vector<double> values;
  explicit RowSums(int columns, std::mt19937& random) : values(4 * columns) {
    std::uniform_real_distribution<double> start(0.0, 2.0);
    for (double& v : values) v = start(random);
  }
  // Three sums, or one for the three channels.
  LitSums Sums(int columns, int channels) {
    if (channels == 1) return LitSums{{&values[0], &values[0], &values[0]}, &values[3 * columns], 1, {0.3, 0.1, 0.7}};
    return LitSums{{&values[0], &values[columns], &values[2 * columns]}, &values[3 * columns], 3, {1, 1, 1}};
  }
};

// The falloff of a cone of 15 degrees (cos 6 theta in u), lights above, beside and behind
// the row, and cosine bounds that put many pixels outside, at the edge and inside.
TEST(AddConeTerms, Avx2GivesThePlainSums) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  static const double falloff[] = {1, -72, 840, -3584, 6912, -6144, 2048};
  std::mt19937 random(11);
  struct Light {
    double Px, dx, A, Q, Dk, outsideBelow, insideAbove;
  };
  const Light lights[] = {{-165, 1331, 430000, 470000, 1620, 0.9659, 0.96592583},
                          {300, 0.5, 90000, 90000, 300, 0.5, 0.9},
                          {900, -800, 100, 2500, 40, -2, -2},
                          {50, 200, -5000, 1.5, 25, 0.99, 0.999}};
  constexpr int kColumns = 40;
  for (const Light& l : lights) {
    const double halfInvLength = 0.5 / std::sqrt(l.dx * l.dx + 1e6);
    const ConeRow cone{l.Px,         l.Q, l.A * halfInvLength, l.dx * halfInvLength, l.Dk, 0.5 * l.outsideBelow,
                       0.5 * l.insideAbove, falloff, 7, {0.3, 0.1, 0.7}, 0.9e-12};
    for (int count = 0; count <= 13; ++count) {
      for (int first : {0, 3, 250, 1021}) {
        for (int origin : {first, first - 5}) {
          for (int channels : {1, 3}) {
            RowSums plain(kColumns, random);
            RowSums vector = plain;
            AddConeTermsPlain(cone, first, first + count, origin, plain.Sums(kColumns, channels));
            AddConeTermsAvx2(cone, first, first + count, origin, vector.Sums(kColumns, channels));
            ASSERT_EQ(Bits(vector.values), Bits(plain.values))
                << "light at " << l.Px << " from " << first << " count " << count << " sums " << channels;
          }
        }
      }
    }
  }
}

// The same lights at listed columns: each column's sums as the run of columns gives them there,
// for lists of every length round the four-column steps (the lanes past a list's end are left
// alone).
TEST(AddConeTerms, ListedColumnsGetTheSumsOfTheirRun) {
  static const double falloff[] = {1, -72, 840, -3584, 6912, -6144, 2048};
  std::mt19937 random(12);
  const ConeRow cones[] = {{-165, 470000, 0.45, 0.6, 1620, 0.4829, 0.48296292, falloff, 7, {0.3, 0.1, 0.7}, 0.9e-12},
                           {300, 90000, 0.2, 0.0002, 300, 0.25, 0.45, falloff, 7, {0.3, 0.1, 0.7}, 0.9e-12},
                           {50, 1.5, -0.1, 0.1, 25, 0.495, 0.4995, falloff, 7, {0.3, 0.1, 0.7}, 0.9e-12}};
  std::uniform_int_distribution<int> step(1, 9);
  for (const ConeRow& cone : cones) {
    for (int count = 0; count <= 13; ++count) {
      std::vector<int> columns;
      for (int c = step(random) - 5; static_cast<int>(columns.size()) < count; c += step(random)) columns.push_back(c);
      for (int channels : {1, 3}) {
        RowSums listed(16, random);
        RowSums run = listed;
        const LitSums into = run.Sums(16, channels);
        for (int i = 0; i < count; ++i) AddConeTermsPlain(cone, columns[i], columns[i] + 1, columns[i] - i, into);
        for (bool vector : {false, true}) {
          if (vector && !HasAvx2()) continue;
          RowSums got = listed;
          if (vector) {
            AddConeTermsAtAvx2(cone, columns.data(), count, got.Sums(16, channels));
          } else {
            AddConeTermsAtPlain(cone, columns.data(), count, got.Sums(16, channels));
          }
          ASSERT_EQ(Bits(got.values), Bits(run.values))
              << (vector ? "AVX2" : "plain") << " light at " << cone.Px << " count " << count << " sums " << channels;
        }
      }
    }
  }
}

// A series one term shorter lies within the distance given of the longer one over the whole
// interval, a hair below 0 included (where the cosine's roundings can take u), and the distance
// is far below the top term's own size; on a 15-degree cone's falloff (cos 6 theta in u) and
// on one twice as wide and one twelve times narrower, shortened down to two terms.
TEST(ShortenSeries, StaysWithinTheDistanceItGives) {
  auto value = [](const std::vector<double>& c, long double u) {
    long double v = 0;
    for (size_t k = c.size(); k-- > 0;) v = v * u + c[k];
    return v;
  };
  const double below = 1e-6;
  for (double m : {0.0172, 0.068, 1.2e-4}) {
    std::vector<double> c = {1, -72, 840, -3584, 6912, -6144, 2048};
    for (int n = 7; n > 2; --n) {
      std::vector<double> shorter = c;
      const double distance = ShortenSeries(shorter.data(), n, m, below);
      ASSERT_EQ(shorter[n - 1], 0);
      const double top = std::fabs(c[n - 1]) * std::pow(m, n - 1);
      // About 2^-(2N - 1) of the top term, and the last places of the new coefficients.
      EXPECT_LT(distance, 2 * top / std::ldexp(1.0, 2 * n - 3) + 1e-15) << "m " << m << ", " << n << " terms";
      long double worst = 0;
      for (int i = 0; i <= 20000; ++i) {
        const long double u = -below + (m + below) * i / 20000.0L;
        worst = std::max(worst, std::fabs(value(shorter, u) - value(c, u)));
      }
      // Less the long double roundings of the two values (each about 1).
      EXPECT_LE(worst - 1e-18L, distance) << "m " << m << ", " << n << " terms";
      if (distance > 1e-15) {
        EXPECT_GT(worst, distance / 2) << "m " << m << ", " << n << " terms";
      }
      c = shorter;
      c.pop_back();
    }
  }
  // Too long a series is left as it is.
  std::vector<double> c(18, 1.0);
  EXPECT_EQ(ShortenSeries(c.data(), 18, 0.01, below), std::numeric_limits<double>::infinity());
  EXPECT_EQ(c, std::vector<double>(18, 1.0));
}

// The single-precision terms in lanes against their plain form, on the lights of the double
// test in floats, for runs of every length round the eight-column steps.
TEST(AddConeTermsSingle, Avx2GivesThePlainSums) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  static const float falloff[] = {1, -72, 840, -3584, 6912, -6144, 2048};
  std::mt19937 random(13);
  // A light at x = -884.72 along its aim row, with the edge of the cone put where the runs from
  // 0 and from 1021 cross it, and the whole run inside; a light beside the row; one just above it.
  const ConeRowSingle cones[] = {
      {-885, 0.28f, 1359396, 419.57f, 0.34714f, 1620, 0.4838f, 0.4840f, falloff, 7, {0.3f, 0.1f, 0.7f}, 4e-5f},
      {-885, 0.28f, 1359396, 419.57f, 0.34714f, 1620, 0.49655f, 0.4966f, falloff, 7, {0.3f, 0.1f, 0.7f}, 4e-5f},
      {-885, 0.28f, 1359396, 419.57f, 0.34714f, 1620, 0.40f, 0.41f, falloff, 7, {0.3f, 0.1f, 0.7f}, 4e-5f},
      {900, 0, 2500, 0.01f, -0.4f, 40, -1, -1, falloff, 7, {0.3f, 0.1f, 0.7f}, 4e-5f},
      {50, 0.5f, 1.5f, -0.1f, 0.1f, 25, 0.495f, 0.4995f, falloff, 7, {0.3f, 0.1f, 0.7f}, 4e-5f}};
  constexpr int kColumns = 48;
  std::uniform_real_distribution<float> start(0.0f, 2.0f);
  for (const ConeRowSingle& cone : cones) {
    for (int count = 0; count <= 21; ++count) {
      for (int first : {0, 3, 250, 1021}) {
        for (int origin : {first, first - 5}) {
          for (int channels : {1, 3}) {
            std::vector<float> plain(4 * kColumns);
            for (float& v : plain) v = start(random);
            std::vector<float> vector = plain;
            auto sums = [&](std::vector<float>& v) {
              float* p = v.data();
              return channels == 1 ? LitSumsSingle{{p, p, p}, p + 3 * kColumns, 1, {0.3, 0.1, 0.7}}
                                   : LitSumsSingle{{p, p + kColumns, p + 2 * kColumns}, p + 3 * kColumns, 3, {1, 1, 1}};
            };
            AddConeTermsSinglePlain(cone, first, first + count, origin, sums(plain));
            AddConeTermsSingleAvx2(cone, first, first + count, origin, sums(vector));
            ASSERT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * sizeof(float)), 0)
                << "light at " << cone.column0 << " from " << first << " count " << count << " sums " << channels;
          }
        }
      }
    }
  }
}

// Bytes from single-precision sums, worked out in single precision: the lanes decide what the
// plain form decides, and every byte either decides is the one each value within the pixel's
// bound gives, worked out in double precision; on sums spread round whole numbers, saturating,
// a hair below 0 and exact.
TEST(FinishLitPixels, SingleSumsDecideOnlyWhatTheirBoundDecides) {
  const double ambient[3] = {0.25, 0.5, 0.0};
  const double scale[3] = {1, 0.75, 2};
  std::mt19937 random(14);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_real_distribution<float> sum(0.0f, 3.0f), spread(0.0f, 2e-3f);
  auto clamped = [](double v) { return v >= 256 ? 255 : v > 0 ? int(v) : 0; };
  int decided = 0, left = 0;
  for (int count = 0; count <= 40; ++count) {
    std::vector<float> values(4 * count);
    for (int x = 0; x < count; ++x) {
      for (int ch = 0; ch < 3; ++ch) values[ch * count + x] = x % 7 == 6 ? -1e-4f : sum(random);
      values[3 * count + x] = x % 5 == 4 ? std::numeric_limits<float>::infinity() : spread(random);
    }
    std::vector<u8> src(3 * count);
    for (u8& b : src) b = u8(byte(random));
    const LitSumsSingle sums{{values.data(), values.data() + count, values.data() + 2 * count},
                             values.data() + 3 * count, 3, {scale[0], scale[1], scale[2]}};
    std::vector<u8> plainDst(3 * count, 0xA5), vectorDst(3 * count, 0x5A), plainOpen(count, 2), vectorOpen(count, 3);
    const int plainOpened = FinishLitPixelsPlain(ambient, sums, src.data(), plainDst.data(), count, plainOpen.data());
    int opened = plainOpened;
    if (HasAvx2()) {
      opened = FinishLitPixelsAvx2(ambient, sums, src.data(), vectorDst.data(), count, vectorOpen.data());
      EXPECT_EQ(opened, plainOpened) << "count " << count;
    }
    for (int x = 0; x < count; ++x) {
      if (HasAvx2()) {
        ASSERT_EQ(vectorOpen[x], plainOpen[x]) << "pixel " << x << " of " << count;
      }
      if (plainOpen[x]) {
        ++left;
        continue;
      }
      ++decided;
      for (int ch = 0; ch < 3; ++ch) {
        const double s = src[3 * x + ch], e = s * values[3 * count + x];
        const double acc = s * (ambient[ch] + scale[ch] * values[ch * count + x]);
        ASSERT_EQ(plainDst[3 * x + ch], clamped(acc - e)) << "pixel " << x << " of " << count << " byte " << ch;
        ASSERT_EQ(plainDst[3 * x + ch], clamped(acc + e)) << "pixel " << x << " of " << count << " byte " << ch;
        if (HasAvx2()) {
          EXPECT_EQ(vectorDst[3 * x + ch], plainDst[3 * x + ch]) << "pixel " << x << " byte " << ch;
        }
      }
    }
  }
  // Both kinds occur.
  EXPECT_GT(decided, 100);
  EXPECT_GT(left, 100);
}

// Sums that decide the bytes, leave them open by a hair, saturate, or are no sums at all (a
// pixel no light reaches, whose bytes are s x ambient exactly, whole numbers included).
TEST(FinishLitPixels, DecidesTheBytesEveryValueInTheBoundGives) {
  const double ambient[3] = {1.0, 0.5, 0.0};
  struct Pixel {
    u8 s[3];
    double sum[3];
    double spread;
    bool open;
    u8 want[3];
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Pixel pixels[] = {
      {{100, 100, 100}, {0, 0, 0}, 0, false, {100, 50, 0}},               // ambient only: 100 x 1 is 100
      {{100, 200, 50}, {0.505, 0.2525, 2.01}, 1e-9, false, {150, 150, 100}},  // 150.5, 150.5, 100.5
      {{10, 10, 10}, {0.55, 0.55, 0.55}, 1e-9, false, {15, 10, 5}},  // 15.5, 10.5, 5.5
      {{100, 100, 100}, {0.5, 0, 0}, 1e-9, true, {}},                 // 150 within the bound
      {{255, 255, 255}, {0.5, 0.5, 3}, 1e-9, true, {}},                   // 382.5, 255 (on the edge), 765
      {{255, 255, 255}, {0.5, 0.6, 3}, 1e-9, false, {255, 255, 255}},     // every byte saturates
      {{3, 3, 3}, {-1.5, 0, 0}, 1e-12, false, {0, 1, 0}},                 // below 0 holds at 0
      {{7, 7, 7}, {0.1, 0.1, 0.1}, inf, true, {}},                        // worked out exactly
      {{0, 0, 0}, {0.1, 0.1, 0.1}, inf, true, {}},
  };
  constexpr int kCount = sizeof pixels / sizeof pixels[0];
  for (bool vector : {false, true}) {
    if (vector && !HasAvx2()) continue;
    // Every pixel at every position of a run of four and of the remainder after it.
    for (int shift = 0; shift < 4; ++shift) {
      const int count = kCount + shift;
      std::vector<double> values(4 * count, 0);
      std::vector<u8> src(3 * count, 0), dst(3 * count, 0xA5);
      std::vector<u8> open(count, 2);
      for (int i = 0; i < kCount; ++i) {
        const int x = i + shift;
        for (int ch = 0; ch < 3; ++ch) {
          src[3 * x + ch] = pixels[i].s[ch];
          values[ch * count + x] = pixels[i].sum[ch];
        }
        values[3 * count + x] = pixels[i].spread;
      }
      const LitSums sums{{&values[0], &values[count], &values[2 * count]}, &values[3 * count], 3, {1, 1, 1}};
      const int opened = vector ? FinishLitPixelsAvx2(ambient, sums, src.data(), dst.data(), count, open.data())
                                : FinishLitPixelsPlain(ambient, sums, src.data(), dst.data(), count, open.data());
      int want = 0;
      for (int i = 0; i < kCount; ++i) {
        const int x = i + shift;
        const std::string what = std::string(vector ? "AVX2" : "plain") + " pixel " + std::to_string(i) +
                                 " at " + std::to_string(x);
        ASSERT_EQ(open[x], pixels[i].open ? 1 : 0) << what;
        want += pixels[i].open;
        // An open pixel's bytes are the caller's to write.
        if (pixels[i].open) continue;
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(dst[3 * x + ch], pixels[i].want[ch]) << what << " byte " << ch;
      }
      EXPECT_EQ(opened, want);
    }
  }
  // One sum for the three channels, scaled per channel: 100 x (1 + 2 x 0.2525) = 150.5,
  // 100 x (0.5 + 0.2525) = 75.25, 100 x 0.5 x 0.2525 = 12.625; with 0.25 the blue byte is 150
  // exactly, within the bound. Eight pixels, so that the lanes and the rest both see them.
  for (bool vector : {false, true}) {
    if (vector && !HasAvx2()) continue;
    std::vector<double> sum(9), spread(9, 1e-9);
    std::vector<u8> src(27, 100), dst(27, 0xA5), open(9, 2);
    for (int x = 0; x < 9; ++x) sum[x] = x % 2 == 0 ? 0.2525 : 0.25;
    const LitSums one{{sum.data(), sum.data(), sum.data()}, spread.data(), 1, {2, 1, 0.5}};
    const int opened = vector ? FinishLitPixelsAvx2(ambient, one, src.data(), dst.data(), 9, open.data())
                              : FinishLitPixelsPlain(ambient, one, src.data(), dst.data(), 9, open.data());
    EXPECT_EQ(opened, 4);
    for (int x = 0; x < 9; ++x) {
      ASSERT_EQ(open[x], x % 2) << (vector ? "AVX2" : "plain") << " pixel " << x;
      if (x % 2 == 0) {
        EXPECT_EQ(dst[3 * x], 150);
        EXPECT_EQ(dst[3 * x + 1], 75);
        EXPECT_EQ(dst[3 * x + 2], 12);
      }
    }
  }
}

}  // namespace
