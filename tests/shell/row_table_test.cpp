// Row tables over pictures in global memory: rows that reach a 64 KB boundary get private
// copies, destination copies are written back on release, and the accessors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/shell.h"
#include "win16/testing.h"

namespace {

// A picture's bits in a global block (which starts on a 64 KB boundary), `offset` bytes in.
struct Picture {
  HGLOBAL handle = 0;
  u8* bits = nullptr;
  u16 stride = 0;
  u16 rows = 0;

  // The size is widened to 32 bits because the larger pictures exceed 64 KB: 300 x 500 is 150000
  // bytes.
  Picture(u32 offset, u16 stride_, u16 rows_) : stride(stride_), rows(rows_) {
    handle = GlobalAlloc(GMEM_MOVEABLE, offset + static_cast<DWORD>(stride) * rows);
    bits = static_cast<u8*>(GlobalLock(handle)) + offset;
    // The byte pattern repeats after 256 bytes. With a stride of 300, neighbouring rows start 60
    // apart (300 x 13 mod 256), so a copy taken from the wrong neighbour shows up; with a stride
    // of 256 all rows look alike.
    for (u32 k = 0; k < Bytes(); ++k) bits[k] = static_cast<u8>(k * 13 + 5);
  }
  ~Picture() {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  u32 Bytes() const { return static_cast<u32>(stride) * rows; }
  // Memory row k (bottom row first) reaches the end of its 64 KB segment.
  bool IsSplit(u16 k) const {
    // The low 16 bits of the address are the row's offset in its segment. From offset 40 with
    // stride 300, row 218 starts at 65440 and 65440 + 300 passes 65536, so it is split; row 217
    // ends at 65440 and is not. The >= also takes in a row that ends exactly on the boundary.
    return ((reinterpret_cast<uintptr_t>(bits) + static_cast<u32>(k) * stride) & 0xFFFF) + stride >= 65536;
  }
  u8* MemoryRow(u16 k) const { return bits + static_cast<u32>(k) * stride; }
  // Tells a pointer into the picture from a private copy; the end is exclusive.
  bool Holds(const u8* p) const { return p >= bits && p < bits + Bytes(); }
};

// Release is given only the job, so a test must put its table into the installed context before
// calling ReleaseRowTables. Comparing live global blocks with the baseline then shows whether
// tables and copies were all freed.
class RowTables : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShellContext(&context);
    w16test::FailAllocation(0);
  }
  // The blocks alive once the test's pictures exist.
  void Baseline() { blocks = w16test::LiveGlobalBlocks(); }

  // Builds the context's source or destination table over a picture (through a local: the
  // context is packed).
  StatusCode BuildSource(const Picture& picture) {
    RowTable table = nullptr;
    const StatusCode status = BuildRowTable(&table, picture.bits, picture.stride, picture.rows);
    // Stored even when the build fails, so that a partly filled table can still be released.
    context.srcRows = table;
    return status;
  }
  StatusCode BuildDestination(const Picture& picture) {
    RowTable table = nullptr;
    const StatusCode status = BuildRowTable(&table, picture.bits, picture.stride, picture.rows);
    context.dstRows = table;
    return status;
  }
  // Disarms a failure left pending by a test, so it cannot hit an allocation of the next one.
  void TearDown() override { w16test::FailAllocation(0); }

  // Stride and height come from the source alone, so both pictures must have the same dimensions.
  RenderJob JobOver(Picture& src, Picture& dst) {
    RenderJob job{};
    job.srcBits = src.bits;
    job.dstBits = dst.bits;
    job.stride = static_cast<i16>(src.stride);
    job.height = static_cast<i16>(src.rows);
    return job;
  }

  ShellContext context{};
  long blocks = 0;
};

TEST_F(RowTables, PictureWithinOneSegmentIsNotCopied) {
  Picture picture(40, 12, 10);
  Baseline();
  RowTable table = nullptr;
  ASSERT_EQ(BuildRowTable(&table, picture.bits, 12, 10), 1);
  // The one new block is the table itself; the picture ends at byte 160, far from a boundary.
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks + 1);
  // Table entries run from the top row down while memory runs from the bottom up, so entry i is
  // memory row 9 - i.
  for (i16 i = 0; i < 10; ++i) EXPECT_EQ(GetRowPointer(table, i), picture.MemoryRow(9 - i)) << i;
  EXPECT_EQ(table[10], nullptr);  // the spare entry

  context.srcRows = table;
  RenderJob job{};
  job.srcBits = picture.bits;
  job.stride = 12;
  job.height = 10;
  ReleaseRowTables(&job);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
}

TEST_F(RowTables, OneRowPictureHasTwoEntries) {
  Picture picture(0, 8, 1);
  Baseline();
  RowTable table = nullptr;
  ASSERT_EQ(BuildRowTable(&table, picture.bits, 8, 1), 1);
  // The table has one entry more than the picture has rows, and its size is read back through the
  // block's handle.
  EXPECT_EQ(GlobalSize(GlobalHandle(table)), 2 * sizeof(RowPointer));
  EXPECT_EQ(table[0], picture.bits);
  EXPECT_EQ(table[1], nullptr);
  context.srcRows = table;
  RenderJob job{};
  job.srcBits = picture.bits;
  job.stride = 8;
  job.height = 1;
  ReleaseRowTables(&job);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
}

// 300-byte rows from offset 40: two rows cross the boundaries at 64 and 128 KB.
TEST_F(RowTables, SplitRowsAreCopiedAndOnlyTheDestinationsWrittenBack) {
  Picture src(40, 300, 500), dst(40, 300, 500);
  Baseline();
  const std::vector<u8> srcBefore(src.bits, src.bits + src.Bytes());
  int splits = 0;
  for (u16 k = 0; k < 500; ++k) splits += src.IsSplit(k);
  ASSERT_EQ(splits, 2);

  ASSERT_EQ(BuildSource(src), 1);
  ASSERT_EQ(BuildDestination(dst), 1);
  // Two tables, plus two row copies for each picture: six blocks in all.
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks + 2 + 2 * splits);

  for (u16 k = 0; k < 500; ++k) {
    const RowPointer entry = context.srcRows[499 - k];
    if (src.IsSplit(k)) {
      EXPECT_FALSE(src.Holds(entry)) << k;
      EXPECT_EQ(0, std::memcmp(entry, src.MemoryRow(k), 300)) << k;
    } else {
      EXPECT_EQ(entry, src.MemoryRow(k)) << k;
    }
  }

  // Every destination row written in full through its entry; the source's copies scribbled on.
  for (i16 i = 0; i < 500; ++i) std::memset(context.dstRows[i], static_cast<u8>(i), 300);
  // Scribbling makes a wrong write-back visible: if release copied these rows into the source, the
  // comparison with srcBefore would fail.
  for (u16 k = 0; k < 500; ++k)
    if (src.IsSplit(k)) std::memset(context.srcRows[499 - k], 0xAB, 300);

  RenderJob job = JobOver(src, dst);
  ReleaseRowTables(&job);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
  for (u16 k = 0; k < 500; ++k) {
    // Entry 499 - k was filled with its own index cut to a byte. Split row 218 is entry 281, so it
    // must hold 25, which reaches the picture only through the write-back.
    const u8 expected = static_cast<u8>(499 - k);
    for (u16 b = 0; b < 300; ++b) ASSERT_EQ(dst.MemoryRow(k)[b], expected) << k << " " << b;
  }
  EXPECT_EQ(std::vector<u8>(src.bits, src.bits + src.Bytes()), srcBefore);
}

TEST_F(RowTables, RowEndingExactlyAtTheBoundaryIsCopied) {
  // Offset 0 and a stride of 256 put a row end exactly on the boundary. The picture is 76800 bytes
  // long, so it meets only one.
  Picture picture(0, 256, 300);
  Baseline();
  ASSERT_FALSE(picture.IsSplit(254));
  ASSERT_TRUE(picture.IsSplit(255));   // bytes 65280 .. 65535
  ASSERT_FALSE(picture.IsSplit(256));  // starts at offset 0 of the next segment
  ASSERT_EQ(BuildDestination(picture), 1);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks + 2);
  RowTable table = context.dstRows;
  EXPECT_EQ(table[299 - 254], picture.MemoryRow(254));
  EXPECT_FALSE(picture.Holds(table[299 - 255]));
  EXPECT_EQ(table[299 - 256], picture.MemoryRow(256));

  std::memset(context.dstRows[299 - 255], 0x5C, 256);
  RenderJob job{};
  job.dstBits = picture.bits;
  job.stride = 256;
  job.height = 300;
  ReleaseRowTables(&job);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
  EXPECT_EQ(picture.MemoryRow(255)[0], 0x5C);
  EXPECT_EQ(picture.MemoryRow(255)[255], 0x5C);
  // Row 256 still starts with 5 from the fill pattern; a write-back running past row 255 would
  // change it.
  EXPECT_NE(picture.MemoryRow(256)[0], 0x5C);
}

// The tables of a render point into the picture at every row, yet take the copy block of each
// boundary row in turn: a failure there gives 2 with the rows from it on null, and releasing
// leaves no block behind.
TEST_F(RowTables, RenderTablesPointIntoThePictureAndTakeEachCopyBlockInTurn) {
  Picture picture(40, 300, 500);
  Baseline();
  std::vector<u16> splitRows;
  for (u16 k = 0; k < 500; ++k)
    if (picture.IsSplit(k)) splitRows.push_back(k);
  ASSERT_EQ(splitRows.size(), 2u);

  RowTable built = nullptr;
  w16test::ResetAllocationCount();
  ASSERT_EQ(BuildRenderRowTable(&built, picture.bits, 300, 500), 1);
  context.srcRows = built;
  EXPECT_EQ(w16test::AllocationCount(), 3);  // the table, then one block per boundary row
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks + 1);
  for (u16 k = 0; k < 500; ++k) EXPECT_EQ(context.srcRows[499 - k], picture.MemoryRow(k)) << k;
  EXPECT_EQ(context.srcRows[500], nullptr);
  context.dstRows = nullptr;
  ReleaseRenderRowTables();
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);

  for (size_t failing = 0; failing < splitRows.size(); ++failing) {
    SCOPED_TRACE(failing);
    context.srcRows = nullptr;
    RowTable table = nullptr;
    w16test::FailAllocation(static_cast<int>(2 + failing));
    EXPECT_EQ(BuildRenderRowTable(&table, picture.bits, 300, 500), 2);
    w16test::FailAllocation(0);
    context.dstRows = table;
    ASSERT_TRUE(table != nullptr);
    for (u16 k = 0; k < 500; ++k) EXPECT_EQ(table[499 - k] == nullptr, k >= splitRows[failing]) << k;
    ReleaseRenderRowTables();
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
  }
}

TEST_F(RowTables, FailedBuildLeavesWhatReleaseCanFree) {
  Picture picture(40, 300, 500);
  Baseline();
  const std::vector<u8> before(picture.bits, picture.bits + picture.Bytes());
  std::vector<u16> splitRows;
  for (u16 k = 0; k < 500; ++k)
    if (picture.IsSplit(k)) splitRows.push_back(k);
  ASSERT_EQ(splitRows.size(), 2u);

  // No table: the caller's pointer stays as it was.
  RowTable untouched = reinterpret_cast<RowTable>(&context);
  RowTable table = untouched;
  // Counting starts at the next allocation, so 1 fails the table itself.
  w16test::FailAllocation(1);
  EXPECT_EQ(BuildRowTable(&table, picture.bits, 300, 500), 2);
  EXPECT_EQ(table, untouched);
  EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);

  // The copy of the first or the second split row fails.
  for (size_t failing = 0; failing < splitRows.size(); ++failing) {
    SCOPED_TRACE(failing);
    context.dstRows = nullptr;
    // Allocation 1 is the table, so 2 and 3 are the copies of the first and second split row.
    w16test::FailAllocation(static_cast<int>(2 + failing));
    EXPECT_EQ(BuildDestination(picture), 2);
    w16test::FailAllocation(0);
    ASSERT_TRUE(context.dstRows != nullptr);
    // Entries are filled from memory row 0 upwards. When the copy for row 218 fails, rows 0 to 217
    // have pointers and rows 218 to 499 stay null.
    for (u16 k = 0; k < 500; ++k)
      EXPECT_EQ(context.dstRows[499 - k] == nullptr, k >= splitRows[failing]) << k;

    RenderJob job{};
    job.dstBits = picture.bits;
    job.stride = 300;
    job.height = 500;
    // Release has to cope with the null entries. In the second pass it also writes back the
    // finished copy of row 218, which still equals the picture.
    ReleaseRowTables(&job);
    EXPECT_EQ(w16test::LiveGlobalBlocks(), blocks);
    EXPECT_EQ(std::vector<u8>(picture.bits, picture.bits + picture.Bytes()), before);
  }
}

TEST_F(RowTables, AccessorsClampOrGiveNull) {
  u8 rows[3][4] = {};
  RowPointer table[4] = {rows[0], rows[1], rows[2], nullptr};
  RenderJob job{};
  job.height = 3;

  struct Case {
    i16 start, count;
    std::vector<int> clamped, orNull;  // row numbers, -1 for null
  };
  const Case cases[] = {
      {-2, 5, {0, 0, 0, 1, 2}, {-1, -1, 0, 1, 2}},
      {1, 4, {1, 2, 2, 2}, {1, 2, -1, -1}},
      {0, 3, {0, 1, 2}, {0, 1, 2}},
      {5, 2, {2, 2}, {-1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // The slots start with a non-null dummy pointer, so an expected null must really have been
    // written.
    std::vector<RowPointer> out(c.count, reinterpret_cast<RowPointer>(&job));
    EXPECT_EQ(GetRowsClamped(table, c.start, c.count, out.data(), &job), 0);
    for (int j = 0; j < c.count; ++j) EXPECT_EQ(out[j], table[c.clamped[j]]) << j;
    EXPECT_EQ(GetRowsOrNull(table, c.start, c.count, out.data(), &job), 0);
    for (int j = 0; j < c.count; ++j)
      EXPECT_EQ(out[j], c.orNull[j] < 0 ? nullptr : table[c.orNull[j]]) << j;
  }

  RowPointer a = nullptr, b = nullptr;
  // The two rows are independent: they may be the same, or come in descending order as below.
  EXPECT_EQ(GetRowPair(table, 1, 1, &a, &b), 1);
  EXPECT_EQ(a, rows[1]);
  EXPECT_EQ(b, rows[1]);
  EXPECT_EQ(GetRowPair(table, 2, 0, &a, &b), 1);
  EXPECT_EQ(a, rows[2]);
  EXPECT_EQ(b, rows[0]);
}

}  // namespace
