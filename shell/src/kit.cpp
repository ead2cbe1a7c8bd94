// The effect kit: the conventions that every effect's dialog hook follows (validating an edit,
// tracking a slider, switching between the Start and End keys, OK, Cancel and Help), the
// interpolation of animated 16-bit fields, the item lists of the effects that keep several
// items (Add, Delete, Stationary), and the two routines that several effects register
// as they stand: SingleValueDialogHook and InterpolateWord.
#include <cmath>
#include <cstring>

#include "hostlibs/pk3dui.h"
#include "shell/shell.h"

// ---------------------------------------------------------------------------------------------
// Key blocks
// ---------------------------------------------------------------------------------------------

u8 FAR* StartKeyBlock() { return startShown != 0 ? editedParams : otherParams; }
// The key on show is in editedParams and the other one in otherParams. With startShown at 0 the
// End key is being edited, so it is read from editedParams.
u8 FAR* EndKeyBlock() { return startShown != 0 ? otherParams : editedParams; }

// `word` counts 16-bit words, not bytes: word 1 reads bytes 2 and 3. Nothing checks it against the
// block's size, so the caller must keep it inside. The byte copy puts no alignment demand on the
// block.
i16 ReadBlockWord(const void FAR* block, u16 word) {
  i16 value;
  std::memcpy(&value, static_cast<const u8 FAR*>(block) + 2 * word, sizeof value);
  return value;
}

void WriteBlockWord(void FAR* block, u16 word, i16 value) {
  std::memcpy(static_cast<u8 FAR*>(block) + 2 * word, &value, sizeof value);
}

// ---------------------------------------------------------------------------------------------
// Interpolation
// ---------------------------------------------------------------------------------------------

i16 InterpolateField(i16 start, i16 end, u32 frame, u32 frameCount) {
  // A single frame has no End to move towards, and the divisor below would be zero.
  if (frameCount == 1) return start;
  // The quotient in extended precision first, then the product with the 16-bit difference,
  // truncated toward zero and added in 16 bits.
  const long double quotient = static_cast<long double>(frame) / (frameCount - 1.0L);
  const i16 difference = static_cast<i16>(end - start);
  // From 10 to 20 over 4 frames, frame 1 gives 10/3, cut to 3, so 13; the last frame, 3, gives
  // exactly 20. From 20 down to 10, frame 1 gives -3, so 17.
  const long double step = std::trunc(difference * quotient);
  return static_cast<i16>(start + static_cast<long long>(step));
}

// ---------------------------------------------------------------------------------------------
// Dialog-hook conventions
// ---------------------------------------------------------------------------------------------

void SetEditValueGuarded(HWND hDlg, u16 editId, i16 value, BOOL isSigned, u16 FAR* guard) {
  *guard = 1;
  // The edit sends EN_CHANGE before this call returns, so the guard has to be up only across it.
  // ValidateValueEdit leaves at once when it sees the guard at 1.
  SetDlgItemInt(hDlg, editId, static_cast<UINT>(value), isSigned);
  *guard = 0;
}

void MoveFieldSlider(HWND hDlg, u16 sliderId, i16 value) {
  SendMessage(GetDlgItem(hDlg, sliderId), PKM_SLIDER_SETPOS, static_cast<WPARAM>(value), 0);
}

BOOL RefuseEntry(HWND hDlg, u16 editId, u16 messageId, i16 storedValue) {
  // The keys come from the host, so the stored value may itself be out of range: the EN_CHANGE
  // of its restore is then refused here again, and that refusal leaves the text as it stands
  // instead of restoring (and refusing) it once more.
  static bool restoring = false;
  if (restoring) return 1;
  char text[128];
  // An empty edit is restored without a word.
  if (GetDlgItemText(hDlg, editId, text, sizeof text) > 0) ShowStatusMessage(messageId);
  // Not guarded: the EN_CHANGE this causes validates the restored value and moves the slider.
  restoring = true;
  SetDlgItemInt(hDlg, editId, static_cast<UINT>(storedValue), TRUE);
  restoring = false;
  FocusAndSelectAll(hDlg, editId);
  return 1;
}

// The slider sends its code in the low word of lParam and its position in the high word. The edit
// follows every report, but `field` changes only with PK_SLIDER_FINAL. The guard keeps the edit's
// EN_CHANGE from moving the slider in turn.
void TrackFieldSlider(HWND hDlg, LPARAM lParam, u16 editId, i16 FAR* field, u16 FAR* guard) {
  *guard = 1;
  SyncSliderToEdit(hDlg, LOWORD(lParam), static_cast<i16>(HIWORD(lParam)), editId, field);
  *guard = 0;
}

// An id other than IDC_START_KEY counts as the End key. A result of 0 means that key was already
// on show and nothing was touched; swapping then would put each key in the other's buffer.
u16 SwitchShownKey(u16 id, i16 blockSize) {
  const i16 start = id == IDC_START_KEY ? 1 : 0;
  if (start == startShown) return 0;
  startShown = start;
  // The flag and the buffers must change together, since StartKeyBlock and EndKeyBlock find the
  // keys through startShown.
  SwapParamBlocks(otherParams, editedParams, blockSize);
  return 1;
}

// The button's id becomes the dialog's result, which is how OK and Cancel are told apart; edited
// values are not rolled back here.
BOOL EndEffectDialog(HWND hDlg, u16 id) {
  FreePreviewPanes();
  EndDialog(hDlg, id);
  return 1;
}

BOOL OpenEffectHelp(HWND hDlg, u16 helpContext) {
  char text[128];
  LoadString(Shell()->hInstance, IDS_HELP_FILE, text, sizeof text);
  WinHelp(hDlg, text, HELP_CONTEXT, helpContext);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Item lists
// ---------------------------------------------------------------------------------------------

namespace {

i16 WordAt(const void FAR* base, u16 offset) {
  i16 value;
  std::memcpy(&value, static_cast<const u8 FAR*>(base) + offset, sizeof value);
  return value;
}
void SetWordAt(void FAR* base, u16 offset, i16 value) {
  std::memcpy(static_cast<u8 FAR*>(base) + offset, &value, sizeof value);
}

u8 FAR* SideEntry(const ItemList& list, void FAR* block, int k) {
  return static_cast<u8 FAR*>(block) + list.sideOffset + static_cast<size_t>(k) * list.sideSize;
}

void EnableListButton(HWND hDlg, u16 id, BOOL enable) { EnableWindow(GetDlgItem(hDlg, id), enable); }

void TellOriginalPane(u16 command) {
  if (Shell()->hwndOriginal != 0) SendMessage(Shell()->hwndOriginal, WM_COMMAND, command, 0);
}

// Item n (the count before it) in one key: the count grows to n + 1.
void PutNewItem(const ItemList& list, void FAR* block, int n) {
  SetWordAt(block, list.countOffset, static_cast<i16>(n + 1));
  std::memcpy(ListRecord(list, block, n), list.newRecord, list.recordSize);
  if (list.sideSize != 0) std::memcpy(SideEntry(list, block, n), list.newSide, list.sideSize);
}

// The items after `current` move down one place in one key (up to its own count); the one
// before becomes current and the stored count drops by one.
void RemoveItem(const ItemList& list, void FAR* block, int current) {
  const int last = ListItemsInUse(list, block) - 2;
  for (int i = current; i <= last; ++i) {
    std::memmove(ListRecord(list, block, i), ListRecord(list, block, i + 1), list.recordSize);
    if (list.sideSize != 0) std::memmove(SideEntry(list, block, i), SideEntry(list, block, i + 1), list.sideSize);
  }
  SetWordAt(block, list.currentOffset, static_cast<i16>(current > 0 ? current - 1 : 0));
  SetWordAt(block, list.countOffset, static_cast<i16>(ListCount(list, block) - 1));
}

}  // namespace

i16 ListCount(const ItemList& list, const void FAR* block) { return WordAt(block, list.countOffset); }

int ListItemsInUse(const ItemList& list, const void FAR* block) {
  const int count = ListCount(list, block);
  return count < 0 ? 0 : count > list.limit ? list.limit : count;
}

i16 ListCurrent(const ItemList& list, const void FAR* block) { return WordAt(block, list.currentOffset); }

int ListIndex(const ItemList& list, const void FAR* block) {
  const int k = ListCurrent(list, block);
  return k < 0 ? 0 : k >= list.limit ? list.limit - 1 : k;
}

u8 FAR* ListRecord(const ItemList& list, void FAR* block, int k) {
  return static_cast<u8 FAR*>(block) + list.recordsOffset + static_cast<size_t>(k) * list.recordSize;
}

BOOL AddListItem(HWND hDlg, const ItemList& list) {
  const int n = ListCount(list, editedParams);
  if (n >= list.limit || n < 0) return 0;
  if (n == 1) EnableListButton(hDlg, IDC_DELETE_ITEM, TRUE);
  SetWordAt(editedParams, list.currentOffset, static_cast<i16>(n));
  PutNewItem(list, editedParams, n);
  PutNewItem(list, otherParams, n);
  if (n + 1 == list.limit) EnableListButton(hDlg, IDC_ADD_ITEM, FALSE);
  TellOriginalPane(CMD_ITEM_ADDED);
  return 1;
}

BOOL DeleteListItem(HWND hDlg, const ItemList& list) {
  if (ListCount(list, editedParams) <= 1) return 0;
  const int current = ListIndex(list, editedParams);
  RemoveItem(list, editedParams, current);
  RemoveItem(list, otherParams, current);
  const int count = ListCount(list, editedParams);
  if (count == 1) EnableListButton(hDlg, IDC_DELETE_ITEM, FALSE);
  if (count == list.limit - 1) EnableListButton(hDlg, IDC_ADD_ITEM, TRUE);
  TellOriginalPane(CMD_ITEM_DELETED);
  return 1;
}

BOOL ToggleListStationary(HWND hDlg, const ItemList& list, u16 checkId) {
  const i16 state = static_cast<i16>(IsDlgButtonChecked(hDlg, checkId));
  const int k = ListIndex(list, editedParams);
  u8 FAR* edited = ListRecord(list, editedParams, k);
  u8 FAR* other = ListRecord(list, otherParams, k);
  SetWordAt(edited, list.stationaryOffset, state);
  SetWordAt(other, list.stationaryOffset, state);
  if (state == 1) {
    SetWordAt(other, list.xOffset, WordAt(edited, list.xOffset));
    SetWordAt(other, list.yOffset, WordAt(edited, list.yOffset));
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Member tables
// ---------------------------------------------------------------------------------------------

namespace {

// Each row holds the library name, the largest value accepted and the help context. The lower
// limit, 1, is the same for all rows and is written into the hook.
constexpr SingleValueMember kSingleValueMembers[] = {
    {"punch", 100, 34}, {"pinch", 100, 31}, {"blur", 5, 4}, {"sharp", 5, 37}, {"purg", 5, 10},
};

// Each row holds the library name, the block size in bytes and the index of the animated word. For
// "zoom" the block is 4 bytes and word 1, at bytes 2 and 3, is animated.
constexpr WordMember kWordMembers[] = {
    {"punch", 2, 0}, {"pinch", 2, 0}, {"average", 2, 0},
    {"swirl", 4, 0}, {"zoom", 4, 1},  {"vignette", 8, 0},
};

// Serves both tables, so a row type needs a `library` field. The match is case-sensitive, and the
// result points into a constant table, so it stays valid.
template <typename Member, size_t N>
const Member* FindMember(const Member (&members)[N], const char* library) {
  if (library == nullptr) return nullptr;
  for (const Member& member : members) {
    if (std::strcmp(member.library, library) == 0) return &member;
  }
  return nullptr;
}

// The module's own row; a module outside the table gets its own help context, no upper
// limit on the value, and its block's first word animated.
const SingleValueMember& ThisSingleValueMember() {
  // Static because a reference to it is returned; each call that misses the table fills it again.
  static SingleValueMember fallback;
  const PluginConstants& plugin = ThisPlugin();
  if (const SingleValueMember* member = FindSingleValueMember(plugin.library)) return *member;
  fallback = {plugin.library, 0x7FFF, plugin.helpContext};
  return fallback;
}

const WordMember& ThisWordMember() {
  static WordMember fallback;
  const PluginConstants& plugin = ThisPlugin();
  if (const WordMember* member = FindWordMember(plugin.library)) return *member;
  fallback = {plugin.library, plugin.blockSize, 0};
  return fallback;
}

}  // namespace

const SingleValueMember* FindSingleValueMember(const char* library) {
  return FindMember(kSingleValueMembers, library);
}

const WordMember* FindWordMember(const char* library) { return FindMember(kWordMembers, library); }

// ---------------------------------------------------------------------------------------------
// InterpolateWord
// ---------------------------------------------------------------------------------------------

void FAR* InterpolateWordOf(const WordMember& member, void FAR* out, u32 frame, u32 frameCount) {
  const u8 FAR* start = StartKeyBlock();
  const u8 FAR* end = EndKeyBlock();
  // The whole Start block goes out first, so words that are not animated keep Start's value in
  // every frame. `out` needs room for member.blockSize bytes.
  std::memcpy(out, start, member.blockSize);
  if (frameCount != 1) {
    const u16 k = member.animatedWord;
    WriteBlockWord(out, k,
                   InterpolateField(ReadBlockWord(start, k), ReadBlockWord(end, k), frame,
                                    frameCount));
  }
  return out;
}

void FAR* CALLBACK InterpolateWord(void FAR* out, u32 frame, u32 frameCount) {
  return InterpolateWordOf(ThisWordMember(), out, frame, frameCount);
}

// ---------------------------------------------------------------------------------------------
// SingleValueDialogHook
// ---------------------------------------------------------------------------------------------

namespace {

enum : u16 {
  IDC_VALUE_EDIT = 210,
  IDC_VALUE_SLIDER = 260,
  IDC_VALUE_SPIN = 270,
  IDC_VALUE_LABEL = 280,
};
constexpr u16 kValueRangeMessage = IDS_FIRST_RANGE_MESSAGE;
constexpr i16 kValueBlockSize = 2;

// 1 while the hook writes edit 210 itself.
u16 valueGuard = 0;

i16 StoredValue() { return ReadBlockWord(editedParams, 0); }
void StoreValue(i16 value) { WriteBlockWord(editedParams, 0, value); }

// The reload tail: a stored value out of range becomes 1; the slider is left where it is.
BOOL ReloadValue(HWND hDlg, const SingleValueMember& member) {
  i16 value = StoredValue();
  if (value < 1 || value > member.maximum) {
    value = 1;
    // Written back so that a later refusal restores a valid value. With a maximum of 5, a stored 7
    // becomes 1, not 5.
    StoreValue(value);
  }
  Pk3dSetupSpin(GetDlgItem(hDlg, IDC_VALUE_SPIN), 1, member.maximum, IDC_VALUE_EDIT, value);
  // Guarded, so this write does not reach ValidateValueEdit, which would store the value again and
  // move the slider.
  SetEditValueGuarded(hDlg, IDC_VALUE_EDIT, value, FALSE, &valueGuard);
  return 0;
}

BOOL ValidateValueEdit(HWND hDlg, LPARAM lParam, const SingleValueMember& member) {
  if (HIWORD(lParam) != EN_CHANGE) return 0;
  if (valueGuard == 1) return 0;
  BOOL ok = FALSE;
  // Read unsigned, so that a minus sign is refused.
  const UINT value = GetDlgItemInt(hDlg, IDC_VALUE_EDIT, &ok, FALSE);
  // With a maximum of 5, typing 3 is stored and moves the slider; typing 9 is refused and the edit
  // goes back to 3.
  if (ok && value >= 1 && value <= static_cast<UINT>(member.maximum)) {
    StoreValue(static_cast<i16>(value));
    MoveFieldSlider(hDlg, IDC_VALUE_SLIDER, static_cast<i16>(value));
    return 1;
  }
  return RefuseEntry(hDlg, IDC_VALUE_EDIT, kValueRangeMessage, StoredValue());
}

BOOL TrackValueSlider(HWND hDlg, LPARAM lParam) {
  // Starts from the stored value because TrackFieldSlider may leave it alone: until the final
  // report, the write-back below changes nothing.
  i16 value = StoredValue();
  TrackFieldSlider(hDlg, lParam, IDC_VALUE_EDIT, &value, &valueGuard);
  StoreValue(value);
  return 0;
}

BOOL ValueCommand(HWND hDlg, WPARAM id, LPARAM lParam, const SingleValueMember& member) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      return EndEffectDialog(hDlg, id);
    case IDC_VALUE_EDIT:
      return ValidateValueEdit(hDlg, lParam, member);
    case IDC_VALUE_SLIDER:
      return TrackValueSlider(hDlg, lParam);
    case IDC_HELP:
      return OpenEffectHelp(hDlg, member.helpContext);
    case IDC_START_KEY:
    case IDC_END_KEY:
      if (SwitchShownKey(id, kValueBlockSize) == 0) return 0;
      return ReloadValue(hDlg, member);
    default:
      return 0;
  }
}

}  // namespace

BOOL CALLBACK SingleValueDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  const SingleValueMember& member = ThisSingleValueMember();
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(hDlg, IDC_VALUE_EDIT));
      // The dialog opens on the Start key, so editedParams must hold the Start block by now.
      startShown = 1;
      return ReloadValue(hDlg, member);
    case WM_COMMAND:
      return ValueCommand(hDlg, wParam, lParam, member);
    default:
      return 0;
  }
}
