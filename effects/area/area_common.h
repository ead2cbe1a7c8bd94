// Routines shared by the area filters: the row window that hands a filter the source rows
// around its current row, byte filling, and the rounding interpolation of a one-word block.
#pragma once

#include "shell/bands.h"
#include "shell/shell.h"

#pragma pack(push, 1)

// A window of `count` source rows around the current row, and the current destination row.
// One per render; the block holds the filter's scratch area (zeroed), a gap, and the row
// pointers.
struct RowWindow {
  RowPointer FAR* rows;  // entry k is source row current - count / 2 + k
  RowPointer destRow;    // destination row of `current`
  u8 FAR* block;         // the locked block; the scratch area starts here
  HGLOBAL handle;
  i16 count;
  i16 current;  // -1 after opening, then 0 (top row) ... height - 1
  i16 first;    // first non-null entry of rows (bounded advance only)
  i16 last;     // one past the last non-null entry of rows (bounded advance only)
};

#pragma pack(pop)

// 0 when the window is ready, 2 when its block could not be had.
StatusCode OpenRowWindow(RowWindow FAR* window, i16 count, i16 scratchBytes);
void CloseRowWindow(RowWindow FAR* window);
// Loads the next row: 1 when loaded, 0 when the rows are exhausted. Rows above the picture
// repeat the top row, rows below it the bottom row.
i16 AdvanceRowWindowClamped(RowWindow FAR* window, const RenderJob FAR* job);
// As above, with rows outside the picture left null and `first` and `last` set.
i16 AdvanceRowWindowBounded(RowWindow FAR* window, const RenderJob FAR* job);

// Scratch blocks of one render's row bands, one block per band, all of one size: movable global
// blocks, zero-initialised unless the filter writes every byte before it reads it, locked while
// the bands run. Taken before the bands start, so that a band never allocates.
constexpr int kMaxRowBands = 64;
struct BandBlocks {
  HGLOBAL handle[kMaxRowBands];
  u8 FAR* block[kMaxRowBands];
  int count;
};
// 0 when every block was had; 2, with every block taken so far given back, when one was not.
// `count` is at most kMaxRowBands.
StatusCode OpenBandBlocks(BandBlocks& blocks, int count, u32 bytes, bool zeroed = true);
void CloseBandBlocks(BandBlocks& blocks);

// How many bands a render of `rows` rows gets, each at least `minRows` rows long (a filter's
// sliding window starts afresh at every band's first row), at most kMaxRowBands.
int PlanAreaBands(int rows, int minRows);

// f(block, firstRow, rowCount) over the rows in one band per block, each band with its own block.
template <class F>
void ForEachBandBlock(int rows, const BandBlocks& blocks, F&& f) {
  ForEachRowBand(rows, blocks.count, [&](int first, int count, int band) { f(blocks.block[band], first, count); });
}

// Sets count bytes of the buffer to value.
void FillBytes(void FAR* buffer, u8 value, u16 count);

// The interpolation routine of a block of one animated word: an increase is rounded half up,
// a decrease truncated toward the Start value.
void FAR* CALLBACK InterpolateWordRounded(void FAR* out, u32 frame, u32 frameCount);

// The dialog hook of the filters whose one key word is a cell size 2..50 (cell_size_dialog.cpp).
BOOL CALLBACK CellSizeDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
