/*
 * Renders test pictures through a loaded plug-in and turns what comes back into test failures. An
 * EffectHost pairs the plug-in with a host window; its render calls pass through RenderOnce, which
 * wraps the picture in a clip, lends that clip to services_ and leaves the frame there for Render
 * or RenderRefused to judge. Messages pile up in services_ for the host's lifetime, while the
 * frame and its count start afresh with each render. The pinned-output and table checks build on
 * Render, feeding it pictures computed by fixed formulas, so a change to PinnedPicture changes
 * what the stored checksums must be.
 */
#include "effect_harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "host/clip.h"
#include "win16/testing.h"

namespace fxtest {

fxhost::Picture PinnedPicture(int width, int height) {
  fxhost::Picture p;
  p.width = width;
  p.height = height;
  p.bitCount = 24;
  const int stride = int(fxhost::Stride(width, 24));
  p.bits.assign(size_t(stride) * height, 0xA5);
  for (int y = 0; y < height; ++y) {
    u8* row = p.bits.data() + size_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      u8* px = row + 3 * x;
      const int dx = x - width / 2, dy = y - height / 2;
      const bool disc = dx * dx + dy * dy < (height * height) / 9;
      // The max keeps a picture one pixel wide or high from dividing by zero.
      px[0] = u8(x * 255 / std::max(width - 1, 1));
      px[1] = u8(y * 255 / std::max(height - 1, 1));
      px[2] = disc ? 255 : u8(((x / 4 + y / 4) & 1) ? 200 : 30);
      // These two overrides must follow the gradients they replace. In the default picture, pixel
      // (0, 0) meets both conditions and lies outside the disc, so it ends as blue 255, green 0,
      // red 30.
      if ((x + 2 * y) % 11 == 0) px[1] = 0;
      if ((3 * x + y) % 13 == 0) px[0] = 255;
    }
  }
  return p;
}

fxhost::Picture AllValuesPicture(int width, int height) {
  fxhost::Picture p;
  p.width = width;
  p.height = height;
  p.bitCount = 24;
  const int stride = int(fxhost::Stride(width, 24));
  p.bits.assign(size_t(stride) * height, 0xA5);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      u8* px = p.bits.data() + size_t(y) * stride + 3 * x;
      px[0] = u8(x);
      px[1] = u8(255 - x);
      // As 7 is odd, 256 neighbouring pixels give red 256 different values, in whichever row.
      px[2] = u8(7 * x + 3 * y);
    }
  }
  return p;
}

// Call it only while a test is running, since the name comes from the current test. A second call
// in the same test empties the folder again.
std::string ScratchDir() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("fx_") + test->test_suite_name() + "_" + test->name() + "_" +
                     std::to_string(::getpid());
  // Names of parameterised tests contain slashes, which would otherwise turn into nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

uint32_t Checksum(const std::vector<u8>& bytes) {
  uint32_t h = 2166136261u;
  for (u8 b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

EffectHost::EffectHost(const std::string& plugin) {
  // Each test starts from a clean desktop: no windows, timers, script or help calls of the
  // tests before it.
  w16test::ResetUser();
  // ADD_FAILURE records the error and carries on; the fatal assertions return from their function,
  // which a constructor does not allow.
  std::string error;
  if (!fxhost::LoadPlugin(plugin, plugin_, error)) ADD_FAILURE() << error;
  if (!fxhost::OpenHostWindow(window_, error)) ADD_FAILURE() << error;
  services_.echoMessages = false;
}

// Undoes the constructor in reverse, so the plug-in is still loaded while the window closes.
EffectHost::~EffectHost() {
  fxhost::CloseHostWindow(window_);
  fxhost::UnloadPlugin(plugin_);
}

std::vector<u8> EffectHost::DefaultKeys() const {
  std::vector<u8> keys;
  std::string error;
  if (!fxhost::DefaultKeys(plugin_, keys, error)) ADD_FAILURE() << error;
  return keys;
}

fxhost::FrameOutcome EffectHost::RenderOnce(const fxhost::Picture& picture,
                                            const std::vector<u8>& keys, int index, int count) {
  fxhost::Clip clip;
  clip.width = picture.width;
  clip.height = picture.height;
  clip.frameCount = count;
  clip.frames.assign(size_t(count), picture);
  // The clip is a local, so this pointer must be cleared again before returning.
  services_.clip = &clip;
  services_.resultCount = 0;
  // Reset so that a render which hands back nothing cannot pass off the previous frame as its own.
  services_.result = fxhost::Picture{};
  fxhost::SetActiveServices(&services_);
  fxhost::KeyBuffer buffer = fxhost::MakeKeyBuffer(keys);
  const fxhost::FrameOutcome outcome =
      fxhost::RenderFrame(plugin_, window_, services_, buffer, index, 25);
  fxhost::SetActiveServices(nullptr);
  services_.clip = nullptr;
  EXPECT_TRUE(fxhost::GuardIntact(buffer)) << "the plug-in wrote past the keys";
  return outcome;
}

fxhost::Picture EffectHost::Render(const fxhost::Picture& picture, const std::vector<u8>& keys,
                                   int index, int count) {
  const fxhost::FrameOutcome outcome = RenderOnce(picture, keys, index, count);
  // Not fatal: after a failed render the caller still gets services_.result, which may be an empty
  // picture, so check its size before indexing.
  EXPECT_TRUE(outcome.ok) << outcome.failure;
  return services_.result;
}

std::string EffectHost::RenderRefused(const fxhost::Picture& picture,
                                      const std::vector<u8>& keys, int index, int count) {
  const size_t before = services_.messages.size();
  const fxhost::FrameOutcome outcome = RenderOnce(picture, keys, index, count);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(services_.resultCount, 0) << "a refused frame was handed back";
  EXPECT_EQ(services_.messages.size(), before + 1);
  // Without the size check, a missing message would return one from an earlier call, or read the
  // back of an empty list.
  return services_.messages.size() > before ? services_.messages.back() : std::string();
}

i16 EffectHost::Edit(std::vector<u8>& keys, const std::string& script, int width, int height,
                     int count) {
  const fxhost::Clip clip = fxhost::GeneratedClip(width, height, count);
  services_.clip = &clip;
  const std::string error = w16test::SetScript(script);
  EXPECT_EQ(error, "");
  fxhost::KeyBuffer buffer = fxhost::MakeKeyBuffer(keys);
  const i16 result = fxhost::EditRequest(plugin_, window_, services_, buffer, false, 25);
  EXPECT_TRUE(fxhost::GuardIntact(buffer)) << "the plug-in wrote past the keys";
  // Copied back whatever the result, so a test can also check that a cancelled edit left the keys
  // alone.
  keys = fxhost::Keys(buffer);
  services_.clip = nullptr;
  w16test::ClearScript();
  return result;
}

TEST_P(PinnedOutput, MatchesItsChecksum) { ExpectPinnedOutput(GetParam()); }
// Test programs that use the harness without pinning an output instantiate it nowhere.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PinnedOutput);

// Test names allow no spaces or punctuation, which rules out the case's description; the index
// keeps names unique, as in diffraction_0.
std::string PinnedCaseName(const testing::TestParamInfo<PinnedCase>& info) {
  return std::string(info.param.plugin) + "_" + std::to_string(info.index);
}

void ExpectPinnedOutput(const PinnedCase& c) {
  EffectHost host(c.plugin);
  const std::vector<u8> keys = c.keys.empty() ? host.DefaultKeys() : c.keys;
  const fxhost::Picture out = host.Render(PinnedPicture(), keys, c.frame, c.frameCount);
  const uint32_t sum = Checksum(out.bits);
  // The comparison prints decimal numbers, so the hexadecimal form used in the case tables is
  // added.
  EXPECT_EQ(sum, c.checksum) << c.plugin << ", " << c.what << ": checksum 0x" << std::hex << sum;
}

const std::vector<std::pair<int, int>>& RowSizeClasses() {
  // The last size has rows of 5764 bytes, so row 11 starts at byte 63404 and runs across the
  // boundary at 65536.
  static const std::vector<std::pair<int, int>> sizes = {
      {6, 1}, {7, 2}, {8, 13}, {31, 6}, {33, 5}, {95, 3}, {97, 11}, {1921, 23},
  };
  return sizes;
}

std::string TestModulePath(const std::string& name) {
  // The environment variable takes precedence over the compiled-in folder of the same name.
  const char* folder = std::getenv("FX_PLUGIN_DIR");
  return std::string(folder != nullptr ? folder : FX_PLUGIN_DIR) + "/test/" + name;
}

fxhost::Picture RenderWithThreads(EffectHost& host, const char* threads,
                                  const fxhost::Picture& picture, const std::vector<u8>& keys,
                                  int index, int count) {
  setenv("FX_THREADS", threads, 1);
  fxhost::Picture out = host.Render(picture, keys, index, count);
  // Leaves the variable unset, even if it held a value before the call.
  unsetenv("FX_THREADS");
  return out;
}

void ExpectTableMappingAtEverySize(EffectHost& host, const std::vector<u8>& keys, int index,
                                   int count) {
  // Every value at every byte position: blue x, green 255 - x, red 7x (mod 256).
  const fxhost::Picture all = AllValuesPicture(256, 1);
  const fxhost::Picture mapped = host.Render(all, keys, index, count);
  ASSERT_EQ(mapped.bits.size(), all.bits.size());
  u8 tables[3][256];
  // A row of 256 pixels is 768 bytes with no padding, so k % 3 is the colour and each table entry
  // is filled exactly once. For k = 31, green of pixel 10 is 245, and tables[1][245] takes mapped
  // byte 31.
  for (size_t k = 0; k < 3 * 256; ++k) tables[k % 3][all.bits[k]] = mapped.bits[k];

  for (auto [width, height] : RowSizeClasses()) {
    const fxhost::Picture in = PinnedPicture(width, height);
    const int stride = int(fxhost::Stride(width, 24));
    for (const char* threads : {"1", "3"}) {
      const fxhost::Picture out = RenderWithThreads(host, threads, in, keys, index, count);
      ASSERT_EQ(out.bits.size(), in.bits.size());
      for (int y = 0; y < height; ++y) {
        for (int k = 0; k < stride; ++k) {
          const size_t at = size_t(y) * stride + k;
          // The input's padding is 0xA5, so a render that copied it instead of leaving zero would
          // fail here.
          const u8 expected = k < 3 * width ? tables[k % 3][in.bits[at]] : 0;
          ASSERT_EQ(int(out.bits[at]), int(expected))
              << width << " x " << height << " at FX_THREADS=" << threads << ": row " << y
              << ", byte " << k;
        }
      }
    }
  }
}

}  // namespace fxtest
