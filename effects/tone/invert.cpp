// Invert: every blue, green and red byte b of the picture becomes 255 - b (its bitwise NOT).
// The effect has no parameter that changes the result and no controls of its own; its dialog
// shows only the Original and Preview panes.
#include <cstring>

#include "shell/bands.h"
#include "shell/shell.h"

namespace {

// ---- Parameter block ------------------------------------------------------------------------

#pragma pack(push, 1)
struct InvertParams {
  u16 reserved;  // never read by the render; every frame takes the Start key's word
};
#pragma pack(pop)
static_assert(sizeof(InvertParams) == 2);
static_assert(offsetof(InvertParams, reserved) == 0);

// ---- Defaults and constants -------------------------------------------------------------------

constexpr InvertParams kDefaultParams{0};

// Writes count bytes of dst as the bitwise NOT of the same bytes of src. The complement of a
// byte does not depend on its neighbours, so complementing 32 bytes at a time gives the same
// bytes as the byte-by-byte (odd count) and 16-bit word (even count) forms.
// Built for the widest vector unit the processor offers, chosen when the module loads.
typedef uint64_t Block32 __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default"))) void InvertBytes(u8 FAR* dst, const u8 FAR* src, u16 count) {
  size_t k = 0;
  for (; k + sizeof(Block32) <= count; k += sizeof(Block32)) {
    Block32 block;
    std::memcpy(&block, src + k, sizeof block);
    block = ~block;
    std::memcpy(dst + k, &block, sizeof block);
  }
  for (; k < count; ++k) dst[k] = static_cast<u8>(~src[k]);
}

// ---- The four routines -----------------------------------------------------------------------

BOOL CALLBACK InvertDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDOK));
      return 0;
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
        case IDCANCEL:
          return EndEffectDialog(hDlg, wParam);
        case IDC_HELP:
          return OpenEffectHelp(hDlg, ThisPlugin().helpContext);
      }
      return 0;
  }
  return 0;
}

// Rows are complemented bottom row first within each band: that walks the bottom-up picture
// forwards through memory, which the processor streams fastest, and gives the same bytes as
// any other order.
StatusCode CALLBACK InvertRender(RenderJob FAR* job) {
  const RowTable src = Shell()->srcRows;
  const RowTable dst = Shell()->dstRows;
  // The loop ends at the first row from the top without a pointer.
  i16 rows = 0;
  while (rows < job->height && GetRowPointer(src, rows) != nullptr && GetRowPointer(dst, rows) != nullptr)
    ++rows;
  const u16 rowBytes = static_cast<u16>(job->rowBytes);
  ClaimDestination(job);
  ForEachRowBand(rows, PlanRowBands(rows), [&](int first, int count, int) {
    for (int row = first + count - 1; row >= first; --row)
      InvertBytes(GetRowPointer(dst, static_cast<i16>(row)), GetRowPointer(src, static_cast<i16>(row)), rowBytes);
  });
  return 0;
}

}  // namespace

const EffectDescriptor kEffect = {
    .library = "invert",
    .defaultParams = &kDefaultParams,
    .dialogHook = InvertDialogHook,
    .paneHook = nullptr,
    .interpolate = CopyStartKey,
    .render = InvertRender,
    .claimsDestination = true,
};
