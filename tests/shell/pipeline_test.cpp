// Pipeline routines with the shell linked in: the key swap, the working depth, the render
// callback's size limits and tables, a preview render (dialog open), a palette picture, and
// the plug-in table against the modules that are built.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "win16/testing.h"

namespace {

// Holds the actions the host was asked for, in order. SetUp empties it, so a test can show that
// the pipeline made no host call by finding it still empty.
std::vector<u16> callbackActions;

i16 CALLBACK RecordingCallback(u16 action, u32, void FAR*, void FAR*) {
  callbackActions.push_back(action);
  return 1;
}

// ---- Key blocks and working depth -------------------------------------------------------------

TEST(SwapParamBlocks, ExchangesCountBytesAndNothingForZeroOrLess) {
  // Each byte of b0 is its partner in a0 plus 10, so a wrong result shows both the block and the
  // index a byte came from.
  const std::vector<u8> a0 = {1, 2, 3, 4, 5, 6, 7}, b0 = {11, 12, 13, 14, 15, 16, 17};
  // The count is signed. Taken as unsigned 16 bits, -1 would mean 65535 bytes and run far past
  // these seven-byte blocks.
  for (i16 count : {0, -1, -32768}) {
    std::vector<u8> a = a0, b = b0;
    SwapParamBlocks(a.data(), b.data(), count);
    EXPECT_EQ(a, a0) << count;
    EXPECT_EQ(b, b0) << count;
  }
  std::vector<u8> a = a0, b = b0;
  SwapParamBlocks(a.data(), b.data(), 3);
  EXPECT_EQ(a, (std::vector<u8>{11, 12, 13, 4, 5, 6, 7}));
  EXPECT_EQ(b, (std::vector<u8>{1, 2, 3, 14, 15, 16, 17}));
  // This swap starts from the mixed blocks: the first three bytes return home while the last four
  // cross for the first time, which gives 1, 2, 3, 14 to 17.
  SwapParamBlocks(a.data(), b.data(), 7);
  EXPECT_EQ(a, (std::vector<u8>{1, 2, 3, 14, 15, 16, 17}));
}

TEST(ChooseWorkingDepth, TakesTheFirstAcceptedDepthOfTheSourcesOrder) {
  struct Case {
    // The flags are a mask of accepted depths: 1 is 4 bits, 2 is 8, 4 is 16, 8 is 24 and 16 is 32.
    // The order is not nearest first: source 8 with 1 | 16 gives 32, not 4. Without a match the
    // answer is 24, even when the mask lacks it, as in {0, 2, 24}.
    u16 source, flags, expected;
  };
  const Case cases[] = {
      // Every plug-in accepts 24 bits only.
      {1, 8, 24}, {4, 8, 24}, {8, 8, 24}, {16, 8, 24}, {24, 8, 24}, {32, 8, 24},
      // The search orders.
      {4, 31, 4}, {4, 2 | 16, 8}, {8, 31, 8}, {8, 1 | 16, 32}, {8, 1, 4},
      {16, 31, 16}, {16, 16 | 2, 32}, {16, 2 | 1, 8}, {24, 16 | 4, 32}, {24, 4 | 2, 16},
      {24, 1, 4}, {32, 31, 32}, {32, 4 | 2, 16}, {32, 1, 4},
      // None accepted, or a depth without an order.
      {24, 0, 24}, {8, 0, 24}, {1, 31, 24}, {15, 31, 24}, {0, 2, 24},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseWorkingDepth(c.source, c.flags), c.expected) << c.source << " / " << c.flags;
}

// ---- The render callback -------------------------------------------------------------------------

int renders = 0;
StatusCode renderStatus = 0;
RowTable seenSrcRows = nullptr;
RowTable seenDstRows = nullptr;
// Row addresses are copied out during the render because tables built by RunRenderCallback are
// released before it returns; reading them through seenSrcRows afterwards would touch freed
// memory.
RowPointer seenTopSrcRow = nullptr;
RowPointer seenBottomDstRow = nullptr;

// Reads the tables through the shell context, as a real render does, and writes no pixel. The
// height must be at least 1 for the last index to be valid.
StatusCode CALLBACK CountingRender(RenderJob FAR* job) {
  ++renders;
  seenSrcRows = Shell()->srcRows;
  seenDstRows = Shell()->dstRows;
  seenTopSrcRow = seenSrcRows[0];
  seenBottomDstRow = seenDstRows[job->height - 1];
  return renderStatus;
}

// Writes 0xA5 over every destination row; the pipeline copies a palette picture's rows back.
StatusCode CALLBACK ScribblingRender(RenderJob FAR* job) {
  ++renders;
  for (i16 row = 0; row < job->height; ++row) std::memset(Shell()->dstRows[row], 0xA5, job->rowBytes);
  return renderStatus;
}

// Writes the complement of every source byte.
StatusCode CALLBACK ComplementRender(RenderJob FAR* job) {
  ++renders;
  for (i16 row = 0; row < job->height; ++row)
    for (i16 k = 0; k < job->rowBytes; ++k)
      Shell()->dstRows[row][k] = static_cast<u8>(~Shell()->srcRows[row][k]);
  return renderStatus;
}

// Leaves the parameter block as the pipeline prepared it, which is enough because the renders here
// read no parameters.
void FAR* CALLBACK KeepInterpolation(void FAR* out, u32, u32) { return out; }

// A picture in one global block: header, colour table, bits.
struct Dib {
  HGLOBAL handle = 0;
  BITMAPINFOHEADER* header = nullptr;
  u8* bits = nullptr;
  DWORD bitsSize = 0;

  Dib(LONG width, LONG height, u16 bitCount, DWORD colours = 0) {
    // Rounds a row up to a multiple of four bytes: 3 pixels at 24 bits are 9 bytes, and (9 + 3) /
    // 4 * 4 gives 12.
    const DWORD stride = (width * bitCount / 8 + 3) / 4 * 4;
    bitsSize = stride * static_cast<DWORD>(height);
    handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + colours * 4 + bitsSize);
    u8* block = static_cast<u8*>(GlobalLock(handle));
    header = reinterpret_cast<BITMAPINFOHEADER*>(block);
    *header = BITMAPINFOHEADER{40, width, height, 1, bitCount, BI_RGB, bitsSize, 0, 0, colours, 0};
    // Needs header to be set, since Colours() is computed from it. RGBQUAD stores blue first, so
    // entry 100 has blue 300 - 256 = 44, green 100 and red 155. Green equals the index, so no two
    // of 256 entries are alike.
    for (DWORD i = 0; i < colours; ++i)
      Colours()[i] = RGBQUAD{static_cast<u8>(3 * i), static_cast<u8>(i), static_cast<u8>(255 - i), 0};
    bits = block + 40 + colours * 4;
  }
  ~Dib() {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  RGBQUAD* Colours() { return reinterpret_cast<RGBQUAD*>(reinterpret_cast<u8*>(header) + 40); }
  void Fill() {
    // The step 7 is odd, so the pattern repeats only after 256 bytes, and neighbouring rows
    // differ: with 24-byte rows the first starts with 1 and the second with 169. A shifted or
    // swapped row therefore shows.
    for (DWORD k = 0; k < bitsSize; ++k) bits[k] = static_cast<u8>(k * 7 + 1);
  }
  std::vector<u8> Bytes() const { return std::vector<u8>(bits, bits + bitsSize); }
};

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    context.hostCallback = RecordingCallback;
    SetShellContext(&context);
    callbackActions.clear();
    renders = 0;
    renderStatus = 0;
    seenSrcRows = seenDstRows = nullptr;
    // Clears a failure still armed by an earlier test before the baseline of live blocks is read.
    w16test::FailAllocation(0);
    blocks = w16test::LiveGlobalBlocks();
  }
  void TearDown() override {
    w16test::FailAllocation(0);
    // dialogState outlives the fixture, so an open dialog would otherwise carry over into later
    // tests.
    dialogState.dialogOpen = 0;
  }

  ShellContext context{};
  long blocks = 0;
};

TEST_F(Pipeline, RowArithmeticOverTheLimitIsRefusedBeforeTheRender) {
  // Both limits are tried from either side: 31999 passes and 32000 gives 3. The third case has a
  // stride of 32000 and still renders, so the limit is on rowBytes, not on the stride.
  struct Case {
    i16 height, rowBytes, stride;
    StatusCode expected;
  };
  const Case cases[] = {
      {31999, 3, 4, 0}, {32000, 3, 4, 3}, {1, 31999, 32000, 0}, {1, 32000, 32000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " rows of " + std::to_string(c.rowBytes));
    renders = 0;
    const DWORD bytes = static_cast<DWORD>(c.stride) * c.height;
    std::vector<u8> src(bytes), dst(bytes);
    RenderJob job{};
    job.srcBits = src.data();
    job.dstBits = dst.data();
    job.rowBytes = c.rowBytes;
    job.stride = c.stride;
    job.height = c.height;
    job.formatCode = FormatDirect;
    // Tables left from an earlier render are never used.
    context.srcRows = context.dstRows = reinterpret_cast<RowTable>(&job);

    EXPECT_EQ(RunRenderCallback(CountingRender, &job), c.expected);
    EXPECT_EQ(renders, c.expected == 0 ? 1 : 0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
    if (renders == 1) {
      // Index 0 is the top row: the last row in memory.
      EXPECT_EQ(seenTopSrcRow, src.data() + (c.height - 1) * c.stride);
      // The bottom row has the highest index but the lowest address. For 31999 rows with stride 4,
      // the top row starts at 31998 * 4 = 127992 and the bottom row at 0.
      EXPECT_EQ(seenBottomDstRow, dst.data());
    }
  }
}

TEST_F(Pipeline, PrebuiltTablesAreUsedAsTheyAre) {
  u8 src[2][4] = {}, dst[2][4] = {};
  // These tables run upwards in memory, the reverse of the order the pipeline builds itself.
  RowPointer srcTable[3] = {src[0], src[1], nullptr};
  RowPointer dstTable[3] = {dst[0], dst[1], nullptr};
  RenderJob job{};
  job.srcBits = src[0];
  job.dstBits = dst[0];
  job.srcRowsIn = srcTable;
  job.dstRowsIn = dstTable;
  job.rowBytes = 3;
  job.stride = 4;
  job.height = 2;
  job.formatCode = FormatDirect;
  w16test::ResetAllocationCount();
  EXPECT_EQ(RunRenderCallback(CountingRender, &job), 0);
  EXPECT_EQ(w16test::AllocationCount(), 0);
  EXPECT_EQ(seenSrcRows, srcTable);
  EXPECT_EQ(seenDstRows, dstTable);
}

TEST_F(Pipeline, FailedTableReleasesWhatWasBuilt) {
  std::vector<u8> src(400), dst(400);
  for (int failing : {1, 2}) {
    RenderJob job{};
    job.srcBits = src.data();
    job.dstBits = dst.data();
    job.rowBytes = 30;
    job.stride = 40;
    job.height = 10;
    job.formatCode = FormatDirect;
    // Failing 1 stops the first table. Failing 2 stops the second when the first already exists,
    // so the block count shows whether that one was released.
    w16test::FailAllocation(failing);
    EXPECT_EQ(RunRenderCallback(CountingRender, &job), 2) << failing;
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
  }
}

TEST_F(Pipeline, PreviewRenderAsksForNoMask) {
  dialogState.dialogOpen = 1;
  Dib src(8, 8, 24), dst(8, 8, 24);
  src.Fill();
  // Read after both pictures exist, because each Dib owns a live block until its destructor runs.
  const long before = w16test::LiveGlobalBlocks();

  // A status above 1 comes back unchanged, whereas the 0 set further down is reported as 1.
  renderStatus = 330;
  EXPECT_EQ(ApplyEffectToImage(src.header, src.bits, dst.header, dst.bits, 0, 5, 7, 8,
                               KeepInterpolation, ComplementRender), 330);
  EXPECT_EQ(renders, 1);

  renderStatus = 0;
  EXPECT_EQ(ApplyEffectToImage(src.header, src.bits, dst.header, dst.bits, 0, 5, 7, 8,
                               KeepInterpolation, ComplementRender), 1);
  // Eight pixels at 24 bits make 24-byte rows without padding, so the whole buffer can be
  // compared.
  for (DWORD k = 0; k < dst.bitsSize; ++k) ASSERT_EQ(dst.bits[k], static_cast<u8>(~src.bits[k])) << k;
  EXPECT_TRUE(callbackActions.empty());
  EXPECT_EQ(w16test::LiveGlobalBlocks(), before);
}

TEST_F(Pipeline, NoMemoryForTheConversionOrParameterBuffer) {
  dialogState.dialogOpen = 1;
  Dib src(8, 8, 24), dst(8, 8, 24);
  const long before = w16test::LiveGlobalBlocks();
  for (int failing : {1, 2}) {
    // Armed only after the pictures are built, as their own allocations would otherwise use up the
    // count. Both failures must come before the render is called.
    w16test::FailAllocation(failing);
    EXPECT_EQ(ApplyEffectToImage(src.header, src.bits, dst.header, dst.bits, 0, 5, 7, 8,
                                 KeepInterpolation, ComplementRender), 2) << failing;
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), before);
  }
}

// With 8-bit working depth (never the case in a shipped plug-in) the render gets a palette
// made from the colour table; the pixels go across unchanged and the palette comes back into
// the destination's colour table.
TEST_F(Pipeline, PalettePictureKeepsItsPixelsAndGetsThePalette) {
  dialogState.dialogOpen = 1;
  Dib src(8, 6, 8, 256), dst(8, 6, 8, 256);
  src.Fill();
  // The constructor gives both pictures the same colours. Without this clearing, the comparison
  // below would pass even if no palette came back.
  std::memset(dst.Colours(), 0, 256 * 4);
  const long before = w16test::LiveGlobalBlocks();

  // The 2 before the routines is the mask of accepted depths, here 8 bits only; the tests above
  // pass 8 for 24 bits.
  EXPECT_EQ(ApplyEffectToImage(src.header, src.bits, dst.header, dst.bits, 0, 1, 7, 2,
                               KeepInterpolation, ScribblingRender), 1);
  EXPECT_EQ(renders, 1);
  // The destination began as zeros and the render wrote 0xA5, so a match means that the pipeline
  // itself put the source pixels there.
  EXPECT_EQ(dst.Bytes(), src.Bytes());
  EXPECT_EQ(0, std::memcmp(dst.Colours(), src.Colours(), 256 * 4));
  EXPECT_EQ(w16test::LiveGlobalBlocks(), before);
}

// ---- The plug-in table ---------------------------------------------------------------------------

TEST(PluginTable, ModulesThatAreBuiltDescribeThemselvesAsTheTableSays) {
  size_t count = 0;
  const PluginConstants* table = PluginTable(&count);
  ASSERT_EQ(count, 23u);
  std::set<std::string> libraries, identifiers;
  for (size_t i = 0; i < count; ++i) {
    libraries.insert(table[i].library);
    identifiers.insert(table[i].identifier);
    // Compares addresses, so the lookup must return the table's own row; an earlier row with the
    // same name would fail here too.
    EXPECT_EQ(FindPluginConstants(table[i].library), &table[i]);
  }
  // A set drops duplicates, so equal sizes prove that the names are unique.
  EXPECT_EQ(libraries.size(), count);
  EXPECT_EQ(identifiers.size(), count);
  EXPECT_EQ(FindPluginConstants("testfx_plain"), nullptr);
  EXPECT_STREQ(ThisPlugin().library, "pipeline_test");  // the constants of kEffect

  int checked = 0;
  for (size_t i = 0; i < count; ++i) {
    const PluginConstants& row = table[i];
    const std::string path = std::string(FX_PLUGIN_DIR) + "/" + row.library + ".so";
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(row.library);
    const HINSTANCE module = LoadLibrary(path.c_str());
    // In Win16, LoadLibrary reports failure as a value below 32, not as zero alone.
    ASSERT_GE(module, 32);
    // The entry point is looked up by ordinal: MAKEINTRESOURCE packs the number into the name
    // argument.
    auto queryInfo = reinterpret_cast<QueryInfoProc>(GetProcAddress(module, MAKEINTRESOURCE(OrdinalQueryInfo)));
    ASSERT_NE(queryInfo, nullptr);
    PluginInfo info{};
    queryInfo(&info);
    EXPECT_STREQ(info.id, row.identifier);
    EXPECT_STREQ(info.name, row.displayName);
    EXPECT_STREQ(info.category, row.category);
    // A module reports twice the block size of its row, so a blockSize of 7 would need 14 here.
    EXPECT_EQ(info.paramDataSize, 2 * row.blockSize);
    FreeLibrary(module);
    ++checked;
  }
  // With no module found, the test is reported as skipped, though the table checks above have
  // already run.
  if (checked == 0) GTEST_SKIP() << "no plug-in is built yet";
}

}  // namespace
