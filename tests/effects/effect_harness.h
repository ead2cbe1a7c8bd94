// Renders pictures through an installed plug-in as the host does (its exports and the host
// callback), for the tests that pin each effect's output and prove its arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/picture.h"
#include "host/plugin.h"
#include "host/session.h"

namespace fxtest {

// The fixed test picture: 37 x 23 pixels (rows of 111 bytes, so 1 byte of padding each, set to
// 0xA5), 24 bits, not uniform: gradients, a checker, a bright disc, and some bytes 0 and 255.
fxhost::Picture PinnedPicture(int width = 37, int height = 23);

// A picture in which every byte position takes every value 0..255: pixel x of row y holds
// blue x, green 255 - x and red 7x + 3y (mod 256); padding bytes 0xA5.
fxhost::Picture AllValuesPicture(int width, int height);

// A scratch folder of the running test's own (its suite, name and the process id), so tests
// that run at the same time in other processes never share files. Created empty.
std::string ScratchDir();

// FNV-1a over the bytes.
uint32_t Checksum(const std::vector<u8>& bytes);

// One pinned output: the fixed test picture rendered through the plug-in with the keys (empty:
// its default keys) as frame `frame` of `frameCount`; the test fails, printing the checksum it
// found, unless the result's bytes give `checksum`.
struct PinnedCase {
  const char* plugin;
  const char* what;
  std::vector<u8> keys;
  int frame;
  int frameCount;
  uint32_t checksum;
};
void ExpectPinnedOutput(const PinnedCase& c);
// The pinned-output test; each effect's file instantiates it with its table of cases:
//   INSTANTIATE_TEST_SUITE_P(Name, fxtest::PinnedOutput, testing::ValuesIn(kPinned),
//                            fxtest::PinnedCaseName);
class PinnedOutput : public testing::TestWithParam<PinnedCase> {};
std::string PinnedCaseName(const testing::TestParamInfo<PinnedCase>& info);
inline void PrintTo(const PinnedCase& c, std::ostream* os) { *os << c.plugin << " (" << c.what << ")"; }

// One loaded plug-in and a host session around it.
class EffectHost {
 public:
  explicit EffectHost(const std::string& plugin);
  ~EffectHost();
  EffectHost(const EffectHost&) = delete;
  EffectHost& operator=(const EffectHost&) = delete;

  const fxhost::Plugin& plugin() const { return plugin_; }
  u16 blockSize() const { return plugin_.info.paramDataSize / 2; }
  std::vector<u8> DefaultKeys() const;

  // Frame `index` of a clip of `count` frames, each frame the given picture, rendered with the
  // keys (Start then End) and a full mask. Fails the test when the plug-in returns no frame.
  fxhost::Picture Render(const fxhost::Picture& picture, const std::vector<u8>& keys, int index,
                         int count);
  // The same render for a frame the plug-in refuses: fails the test unless the plug-in
  // returns 0, hands back no frame and shows one message. Returns that message.
  std::string RenderRefused(const fxhost::Picture& picture, const std::vector<u8>& keys,
                            int index, int count);

  // Runs an edit request (action 0) on a clip of `count` generated frames of the given size,
  // with the script for the scripted user; the keys are updated in place. Returns the result.
  i16 Edit(std::vector<u8>& keys, const std::string& script, int width = 160, int height = 120,
           int count = 5);
  const std::vector<std::string>& messages() const { return services_.messages; }

 private:
  fxhost::FrameOutcome RenderOnce(const fxhost::Picture& picture, const std::vector<u8>& keys,
                                  int index, int count);

  fxhost::Plugin plugin_;
  fxhost::HostWindow window_;
  fxhost::HostServices services_;
};

// Picture sizes for the tests of how a render works its rows: widths on both sides of the runs
// that rows are worked in (8, 32 and 96 bytes), heights that no band count divides, short
// pictures that are still rendered, and rows that reach 64 KB boundaries.
const std::vector<std::pair<int, int>>& RowSizeClasses();

// The path of a module that the tests build for themselves (in the plug-in folder's test/).
std::string TestModulePath(const std::string& name);

// Renders with FX_THREADS set to `threads` for the one call.
fxhost::Picture RenderWithThreads(EffectHost& host, const char* threads,
                                  const fxhost::Picture& picture, const std::vector<u8>& keys,
                                  int index, int count);

// For an effect that maps every colour byte through one table per byte position: the keys'
// tables, read off a render of an all-values picture, map every picture of RowSizeClasses at
// one and at three threads byte for byte, and the row padding stays zero.
void ExpectTableMappingAtEverySize(EffectHost& host, const std::vector<u8>& keys, int index = 0,
                                   int count = 1);

}  // namespace fxtest
