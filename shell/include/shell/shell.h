// The plug-in shell: the records and routines that every plug-in module carries and that
// effects call. One shell is linked into each module; its state is the module's own.
#pragma once

#include <limits>

#include "shell/plugin_abi.h"

// ---------------------------------------------------------------------------------------------
// Status codes
// ---------------------------------------------------------------------------------------------
// 0 or below: failed or refused, no message (negative values are the host's own); 1 done;
// 2 and up: the id of the string that describes the failure. From a render routine any value
// up to 1 means done.
typedef i16 StatusCode;
enum : i16 {
  StatusFailed = 0,
  StatusDone = 1,
  StatusNoMemory = 2,    // string 2
  StatusTooLarge = 3,    // string 3
};
enum : u16 {
  IDS_NO_MEMORY = 2,
  IDS_TOO_LARGE = 3,
  IDS_HELP_FILE = 4,
  IDS_PLUGIN_ID = 300,
  IDS_PLUGIN_NAME = 310,
  IDS_PLUGIN_CATEGORY = 320,
  IDS_FIRST_RANGE_MESSAGE = 330,
};
enum : u16 {
  IDB_PLAY_BUTTON = 400,
  IDB_THUMBNAIL = 401,
  IDD_EFFECT_DIALOG = 100,
};

// ---------------------------------------------------------------------------------------------
// Row tables and render jobs
// ---------------------------------------------------------------------------------------------
typedef u8 FAR* RowPointer;
// One block of (rows + 1) far pointers; entry i is picture row i counted from the top.
typedef RowPointer FAR* RowTable;

#pragma pack(push, 1)

struct RenderJob {
  u8 FAR* srcBits;
  u8 FAR* dstBits;
  RowTable srcRowsIn;  // prebuilt tables, always null from the pipeline
  RowTable dstRowsIn;
  void FAR* params;    // the block for this frame, in a buffer of paramSize + 16 bytes
  i16 width;
  i16 rowBytes;        // width * bytesPerPixel
  i16 bytesPerPixel;
  i16 stride;          // (rowBytes + 3) / 4 * 4
  i16 height;
  i16 formatCode;      // 7 direct colour, 4 palette picture
  HPALETTE palette;
};

#pragma pack(pop)

enum : i16 {
  FormatPalette = 4,
  FormatDirect = 7,
};

// ---------------------------------------------------------------------------------------------
// The effect's four routines
// ---------------------------------------------------------------------------------------------
typedef BOOL(CALLBACK* DialogHookProc)(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
typedef i16(CALLBACK* PaneHookProc)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
typedef void FAR*(CALLBACK* InterpolateProc)(void FAR* out, u32 frame, u32 frameCount);
typedef StatusCode(CALLBACK* RenderProc)(RenderJob FAR* job);

// ---------------------------------------------------------------------------------------------
// Shell context
// ---------------------------------------------------------------------------------------------
#pragma pack(push, 1)

struct ShellContext {
  HWND hwndPreview;
  HWND hwndOriginal;
  u16 tvStandard;  // 1 = 30 frames per second, else 25
  u16 keyed;
  u32 hostExtraA;
  u32 frameCount;
  u32 frameBase;  // edit: the host's number of the clip's first frame; render: frame index
  u32 hostExtraB;
  u16 paramSize;
  void FAR* editedParams;
  DialogHookProc dialogHook;
  PaneHookProc paneHook;
  HostCallbackProc hostCallback;
  InterpolateProc interpolate;
  RenderProc render;
  RowTable srcRows;
  RowTable dstRows;
  HINSTANCE hInstance;
  u16 hDrawDib;
  PluginInfo FAR* info;
};

#pragma pack(pop)

// The registered context; every shell routine reaches the context through it.
void SetShellContext(ShellContext FAR* context);
ShellContext FAR* Shell();

// ---------------------------------------------------------------------------------------------
// The effect's description and the plug-in table
// ---------------------------------------------------------------------------------------------
enum class ActionForm : u8 {
  Plain,        // ZQPLUGINACTION
  DefaultKeys,  // DefaultKeysPluginAction: action 2 edits the default keys
  Light,        // LightPluginAction
  Mirrorscope,  // MirrorscopePluginAction: 1 for every action
  Invert,       // InvertPluginAction: no swap-back after OK
};

// The constants of one plug-in, from the table of all plug-ins.
struct PluginConstants {
  const char* library;
  u16 blockSize;
  u16 keyed;
  u16 helpContext;
  ActionForm form;
  // What its strings 300, 310 and 320 say (the resources carry them; the table keeps them so
  // that a module's record can be checked against it).
  const char* identifier;
  const char* displayName;
  const char* category;
};
// The row of the table for a library name; null when the table has none.
const PluginConstants* FindPluginConstants(const char* library);
const PluginConstants* PluginTable(size_t* count);

// What an effect's source file contributes to its module (defined once per module).
struct EffectDescriptor {
  const char* library;  // its row of the plug-in table
  const void* defaultParams;
  DialogHookProc dialogHook;
  PaneHookProc paneHook;  // may be null
  InterpolateProc interpolate;
  RenderProc render;
  // Constants of an effect that has no row in the table (test modules); null for every
  // shipped effect, whose constants come from its row.
  const PluginConstants* constants = nullptr;
  // Whether the render routine calls ClaimDestination before it writes the destination and
  // then writes every pixel byte of every row (or else writes nothing at all): a clip render
  // then takes its result picture without zeroing it first.
  bool claimsDestination = false;
};
extern const EffectDescriptor kEffect;

// The module's own constants: kEffect.constants when set, else the row of kEffect.library.
const PluginConstants& ThisPlugin();

// The module's instance handle, kept by LibMain.
HINSTANCE KeptInstance();

// ---------------------------------------------------------------------------------------------
// Key blocks of the module
// ---------------------------------------------------------------------------------------------
constexpr u16 kMaxBlockSize = 190;
// The key that the dialog's controls show and edit, and the other one.
extern u8 editedParams[kMaxBlockSize];
extern u8 otherParams[kMaxBlockSize];
// 1 while editedParams holds the Start key.
extern i16 startShown;
extern PluginInfo pluginInfo;

void SwapParamBlocks(void FAR* a, void FAR* b, i16 count);
StatusCode ActionEdit(HWND owner, void FAR* keys);
StatusCode ActionRender(void FAR* keys, u32 frameIndex, u32 frameCount, HostActionRecord FAR* record);
StatusCode ActionNew(HWND owner, void FAR* keys);
StatusCode LightRunDialog(HWND owner, void FAR* keys);

// Loads string `id` into a 128-byte buffer and shows it through the host (status 2 and up).
void ShowStatusMessage(StatusCode status);

// ---------------------------------------------------------------------------------------------
// Render pipeline
// ---------------------------------------------------------------------------------------------
// A clip render's outcomes: 1 once the result was handed to the host (HostPutFrame); the
// host's own result (0 or less) when the fetch fails; 0 and no other call when the frame's
// header cannot be addressed; 0 after message 3 (and nothing allocated) for a frame over the
// row limits; 0 after message 2 (through a 64-byte buffer) when the result picture cannot be
// allocated; 0 after the status's message when ApplyEffectToImage returns 2 or more, the host
// then getting no frame. Every block taken is freed in each case.
StatusCode RenderClipFrame(u32 frameIndex, u32 frameCount, u16 depthFlags, HostCallbackProc callback);
// Whether a frame the host gave can be rendered at all, from its header alone: 1 for a
// bottom-up, uncompressed DIB of a positive size, one plane, 1, 4, 8, 16, 24 or 32 bits (a
// colour table of at most 2^bits entries); 3 (too large) for one of more than 31999 rows, or
// rows of more than 31999 bytes at the working depth; 0 for anything else.
StatusCode CheckHostFrame(const BITMAPINFOHEADER FAR* header, const void FAR* bits,
                          u16 depthFlags);
StatusCode ApplyEffectToImage(BITMAPINFOHEADER FAR* srcHeader, void FAR* srcBits,
                              BITMAPINFOHEADER FAR* dstHeader, void FAR* dstBits, u32 frame,
                              u32 frameCount, u16 paramSize, u16 depthFlags,
                              InterpolateProc interpolate, RenderProc render);
void ConvertImageDepth(void FAR* buffer, BITMAPINFOHEADER FAR* FAR* header, void FAR* FAR* bits, u16 depth);
void ApplyMask(const u8 FAR* srcBits, u8 FAR* dstBits, const u8 FAR* mask, i16 width, i16 height,
               i16 bytesPerPixel);
StatusCode RunRenderCallback(RenderProc render, RenderJob FAR* job);
u16 ChooseWorkingDepth(u16 sourceDepth, u16 depthFlags);
i16 CopyJobPalette(RenderJob FAR* job, BITMAPINFOHEADER FAR* dstHeader);
HPALETTE CreatePaletteFromColors(u32 count, const RGBQUAD FAR* colours);
// Said by a render routine (of an effect whose descriptor sets claimsDestination) before it
// writes the destination, in the render's own thread: from here on it writes every pixel byte
// of every row. A clip render's unzeroed result picture then gets zeros in its row padding
// only; otherwise it does nothing.
void ClaimDestination(const RenderJob FAR* job);

// Row tables.
StatusCode BuildRowTable(RowTable FAR* table, void FAR* bits, u16 stride, u16 rows);
void ReleaseRowTables(RenderJob FAR* job);
// The tables of a render: BuildRowTable's blocks, taken in the same order, so that a render
// runs short of memory exactly where it would; but every entry points into the picture, whose
// memory is flat here, so a row that reaches a 64 KB boundary is read and written in place and
// the block of its copy, which nothing would read, is given back at once.
StatusCode BuildRenderRowTable(RowTable FAR* table, void FAR* bits, u16 stride, u16 rows);
// Frees the context's tables that BuildRenderRowTable built.
void ReleaseRenderRowTables();
RowPointer GetRowPointer(RowTable table, i16 index);
i16 GetRowsClamped(RowTable table, i16 start, i16 count, RowPointer FAR* out, const RenderJob FAR* job);
i16 GetRowsOrNull(RowTable table, i16 start, i16 count, RowPointer FAR* out, const RenderJob FAR* job);
i16 GetRowPair(RowTable table, i16 rowA, i16 rowB, RowPointer FAR* outA, RowPointer FAR* outB);

// ---------------------------------------------------------------------------------------------
// Time codes
// ---------------------------------------------------------------------------------------------
#pragma pack(push, 1)
struct TimeCode {
  i16 hours;  // -1: no time code
  u8 minutes;
  u8 seconds;
  u8 frames;
};
#pragma pack(pop)

void FramesToTimeCode(u32 frameNumber, TimeCode FAR* out);
void TimeCodeToFrames(const TimeCode FAR* tc, u32 FAR* out);
u16 NextTimeCode(TimeCode FAR* tc);
u16 SetTimeCode(TimeCode FAR* tc, i16 hours, i16 minutes, i16 seconds, i16 frames);
void ShowTimeCode(HWND staticControl, const TimeCode FAR* tc);

// ---------------------------------------------------------------------------------------------
// Preview panes
// ---------------------------------------------------------------------------------------------
#pragma pack(push, 1)
struct PaneImage {
  u16 ownsCopy;  // 0 Original pane, 1 Preview pane
  u16 hDrawDib;
  u16 refetch;
  u16 imageDepth;
  u16 screenDepth;
  HWND hwnd;
  i16 width, height;
  i16 x, y;
  u16 drawFlags;
  void FAR* bits;
  BITMAPINFOHEADER FAR* header;
  void FAR* srcBits;
  BITMAPINFOHEADER FAR* srcHeader;
};
#pragma pack(pop)

extern PaneImage originalPane;
extern PaneImage previewPane;

StatusCode InitPreviewPanes(HWND hDlg, HostCallbackProc callback, PluginInfo FAR* info);
i16 CreatePreviewWindows(HWND hDlg);
void Draw3DBorder(HDC hdc, const RECT FAR* rect, u16 raised);
i16 FreePreviewPanes();
i16 ShowOriginalFrame(HWND hwnd, u32 position, HostCallbackProc callback, PluginInfo FAR* info);
StatusCode RenderPreviewFrame(HWND hwnd, u32 position, u32 frameCount, HostCallbackProc callback,
                              u16 paramSize, u16 depthFlags, InterpolateProc interpolate,
                              RenderProc render);
void QueryPaneDisplay(PaneImage FAR* pane, FrameRef FAR* frame);
StatusCode AttachPaneImage(PaneImage FAR* pane, FrameRef FAR* frame);
u16 RealizePanePalette(PaneImage FAR* pane, u16 background);
void DrawPane(PaneImage FAR* pane, u16 active);
void FreePane(PaneImage FAR* pane);

// ---------------------------------------------------------------------------------------------
// Effect dialog
// ---------------------------------------------------------------------------------------------
struct ShellDialogState {
  u16 dialogOpen;  // 1 from WM_INITDIALOG to WM_DESTROY: no mask is asked for or applied
  u16 firstTick;
  u16 resnapshotPending;
  u8 startSelected;
  u32 originalPos;
  u32 previewPos;
  u16 previewTimer;
  u8 FAR* paramSnapshot;
  TimeCode originalTimeCode;
  TimeCode previewTimeCode;
};
extern ShellDialogState dialogState;

// Shell control ids of the effect dialog.
enum : u16 {
  IDC_ORIGINAL_PLACEHOLDER = 220,
  IDC_PREVIEW_PLACEHOLDER = 221,
  IDC_ORIGINAL_SLIDER = 230,
  IDC_PREVIEW_SLIDER = 231,
  IDC_ORIGINAL_TIMECODE = 288,
  IDC_PREVIEW_TIMECODE = 289,
  IDC_ORIGINAL_PLAY = 291,
  IDC_PREVIEW_PLAY = 292,
  IDC_HELP = 293,
  IDC_START_KEY = 9900,
  IDC_END_KEY = 9901,
  IDC_EFFECT_GROUP = 9999,
  IDC_ADD_ITEM = 240,
  IDC_DELETE_ITEM = 241,
};
constexpr UINT kPreviewTimerId = 200;
constexpr UINT kPreviewTimerMs = 800;

// ---------------------------------------------------------------------------------------------
// Dialog helpers
// ---------------------------------------------------------------------------------------------
constexpr i16 POSITION_SCALE = 800;
enum : u16 {
  CMD_COLOR_PICKED = 295,
  CMD_ITEM_ADDED = 296,
  CMD_ITEM_DELETED = 297,
  CMD_RADIUS_CHANGED = 298,
};
enum : u16 {
  IDC_DRAG_CROSS = 410,
  IDC_POINT_HAND = 411,
  IDC_EYEDROPPER = 412,
};

void PaintColorSwatch(HDC hdc, HWND hDlg, u16 id, COLORREF colour, u16 mode);
void GetDlgItemInnerRect(HWND hDlg, u16 id, RECT FAR* out);
void ScreenRectToClient(HWND hwnd, RECT FAR* rect);
u16 ChooseEffectColor(HWND owner, COLORREF initial, COLORREF FAR* out);
void DrawPositionMarker(HDC hdc, i16 y, i16 x, PaneImage FAR* pane, COLORREF colour);
u16 PickPreviewPixel(u16 FAR* red, u16 FAR* green, u16 FAR* blue, i16 x, i16 y,
                     const BITMAPINFOHEADER FAR* header);
u16 FocusAndSelectAll(HWND hDlg, u16 id);
void SyncSliderToEdit(HWND hDlg, u16 code, i16 position, u16 editId, i16 FAR* field);
i16 CALLBACK EyedropperPaneHook(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void CloseOpenDropDown();

// The Original pane's PaneImage as WM_PAINT hands it to a pane hook in lParam.
PaneImage FAR* PaneImageFromLParam(LPARAM lParam);

// Marker dragging on the Original pane. The pane's cursor: one of the shell's cursors
// (IDC_DRAG_CROSS, IDC_POINT_HAND, IDC_EYEDROPPER) or 0 for the arrow.
void SetPaneCursor(u16 id);
// Whether the marker of a stored position (x, y in 1/800 of the pane) holds the pane point:
// within 5 pixels of it, the left and top edges in, the right and bottom ones out.
bool MarkerHolds(const PaneImage FAR* pane, i16 x, i16 y, int px, int py);
// A pane point (where a marker was released) as a position in 1/800 of the pane's size,
// trunc(800 x (p / size)). False, with nothing written, for a point outside the pane (its right
// and bottom edges are in) or a pane without a picture size.
bool PanePointToPosition(const PaneImage FAR* pane, i16 px, i16 py, i16 FAR* x, i16 FAR* y);

// A list of items kept in both keys, the dialog showing one of them: an i16 count and an i16
// current index in the block, then up to `limit` records of `recordSize` bytes, each with an
// i16 Stationary flag and an i16 position x, y in 1/800 of the picture (y = 0 the top). An
// array beside the records (`sideSize` bytes an item, 0: none) may hold more of each item.
// Offsets are in bytes; the fields need not be aligned.
struct ItemList {
  u16 countOffset;
  u16 currentOffset;
  u16 recordsOffset;
  u16 recordSize;
  i16 limit;
  u16 stationaryOffset;  // in a record
  u16 xOffset;           // in a record
  u16 yOffset;           // in a record
  const void* newRecord;  // what Add puts in both keys
  u16 sideOffset;
  u16 sideSize;
  const void* newSide;
};

// The count as stored; the items in use, kept inside 0..limit; the current index as stored,
// and kept inside the records (0..limit-1).
i16 ListCount(const ItemList& list, const void FAR* block);
int ListItemsInUse(const ItemList& list, const void FAR* block);
i16 ListCurrent(const ItemList& list, const void FAR* block);
int ListIndex(const ItemList& list, const void FAR* block);
u8 FAR* ListRecord(const ItemList& list, void FAR* block, int k);
// Add: a new item at the end of both keys' lists becomes the edited key's current one; Delete
// is enabled at two items and Add disabled at the limit; the Original pane is told
// (CMD_ITEM_ADDED). 0 when the list is full (or its stored count is not a list's): nothing
// changes. On 1 the caller reloads its controls.
BOOL AddListItem(HWND hDlg, const ItemList& list);
// Delete: the current item leaves both keys' lists, the one before it becomes current (0 stays
// 0); Delete is disabled at one item, Add enabled again below the limit; the Original pane is
// told (CMD_ITEM_DELETED). 0 for a list of one item. On 1 the caller reloads its controls.
BOOL DeleteListItem(HWND hDlg, const ItemList& list);
// The Stationary check box: the current item's flag in both keys; set, the other key takes the
// edited key's position. Returns 1.
BOOL ToggleListStationary(HWND hDlg, const ItemList& list, u16 checkId);

// The markers of an item list on the Original pane, which the user picks up and drops: a press
// on a marker (within 5 pixels) makes its item current and shows it in the controls
// (`showItem`, which guards the edits itself); the release stores the item's position where it
// fell inside the pane, in both keys for a stationary item. A press beside every marker picks
// the colour under it (CMD_COLOR_PICKED to the dialog) when the pane is an eyedropper too, whose
// cursor it then shows between the markers. The current item's marker is black, the others
// light grey; with `currentOnTop` the current one is drawn after the others.
struct ItemMarkers {
  const ItemList* list;
  void (*showItem)(HWND hDlg, int k);
  u16 currentOnTop;
  u16 eyedropper;
  PaneImage FAR* pane;  // the Original pane's picture as the last WM_PAINT handed it over
  u16 dragging;         // 1 while a marker is held
};
// The pane hook of an effect with item markers, over its ItemMarkers.
i16 ItemMarkersPaneHook(ItemMarkers FAR* markers, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------------------------
// Effect kit
// ---------------------------------------------------------------------------------------------
// The Start and End keys of the open dialog or the current render (by startShown).
u8 FAR* StartKeyBlock();
u8 FAR* EndKeyBlock();
// Word k (16 bits, at byte 2k) of a parameter block, which need not be aligned.
i16 ReadBlockWord(const void FAR* block, u16 word);
void WriteBlockWord(void FAR* block, u16 word, i16 value);

// Extended precision is the 80-bit format: a 64-bit mantissa. Interpolated keys and several
// renders round at that precision, so any other long double would give other bytes.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must have a 64-bit mantissa (80-bit extended precision); this "
              "compiler or target gives another format, and keys and pictures would differ");

// One animated field for frame `frame` of `frameCount`: start + trunc((end - start) * q) with
// q = frame / (frameCount - 1.0) in extended precision, the difference and the sum in 16 bits;
// a one-frame clip gives start.
i16 InterpolateField(i16 start, i16 end, u32 frame, u32 frameCount);

// Dialog-hook conventions shared by the effects.
// Writes a value into an edit with its guard flag set, so the EN_CHANGE is not validated.
void SetEditValueGuarded(HWND hDlg, u16 editId, i16 value, BOOL isSigned, u16 FAR* guard);
// Moves a Pk3dSlider2 to a value (WM_USER+110).
void MoveFieldSlider(HWND hDlg, u16 sliderId, i16 value);
// A refused entry: shows the range message unless the edit is empty, writes the stored value
// back (unguarded) and selects it. Returns 1.
BOOL RefuseEntry(HWND hDlg, u16 editId, u16 messageId, i16 storedValue);
// A slider notification (code in the low word of lParam, position in the high word): the edit
// shows the position, the field takes it only on the final one.
void TrackFieldSlider(HWND hDlg, LPARAM lParam, u16 editId, i16 FAR* field, u16 FAR* guard);
// Start/End (9900 or 9901): 1 when the shown key changed (blocks swapped; reload the
// controls), 0 when that key was shown already.
u16 SwitchShownKey(u16 id, i16 blockSize);
// OK and Cancel: frees the panes and ends the dialog with the id. Returns 1.
BOOL EndEffectDialog(HWND hDlg, u16 id);
// Help: opens the help file of string 4 at the context. Returns 0.
BOOL OpenEffectHelp(HWND hDlg, u16 helpContext);

// The modules that register SingleValueDialogHook: the value's maximum and the help context.
struct SingleValueMember {
  const char* library;
  i16 maximum;
  u16 helpContext;
};
const SingleValueMember* FindSingleValueMember(const char* library);

// The modules that register InterpolateWord: block size and the animated word.
struct WordMember {
  const char* library;
  u16 blockSize;
  u16 animatedWord;
};
const WordMember* FindWordMember(const char* library);
// InterpolateWord for a given row of the table.
void FAR* InterpolateWordOf(const WordMember& member, void FAR* out, u32 frame, u32 frameCount);

// A complete dialog hook for a block whose one edited field is the i16 at offset 0 (1..max).
BOOL CALLBACK SingleValueDialogHook(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
// A complete interpolation routine animating one word of the block.
void FAR* CALLBACK InterpolateWord(void FAR* out, u32 frame, u32 frameCount);
// The interpolation routine of Invert and Stagger: one 16-bit word, always the Start key's.
void FAR* CALLBACK CopyStartKey(void FAR* out, u32 frame, u32 frameCount);

// Exports (entry points of the module).
extern "C" {
__attribute__((visibility("default"))) i16 WINAPI LibMain(HINSTANCE instance, u16 dataSegment,
                                                          u16 heapSize, LPSTR cmdLine);
__attribute__((visibility("default"))) i16 WINAPI WEP(i16 exitCode);
__attribute__((visibility("default"))) i16 WINAPI ZQQUERYPLUGINNUMBER();
__attribute__((visibility("default"))) i16 WINAPI ZQQUERYINFO(void FAR* buffer);
__attribute__((visibility("default"))) i16 WINAPI ZQGETPLUGININFO(u16, u16, u16, u16 type,
                                                                  void FAR* dest);
__attribute__((visibility("default"))) i16 WINAPI ZQPLUGINACTION(
    u16 arg1, u16 arg2, HWND owner, u16 action, u16 arg5, u16 tvStandard, u32 hostExtraA,
    u32 frameCount, u32 frameBase, u32 hostExtraB, void FAR* keys, HostActionRecord FAR* record);
__attribute__((visibility("default"))) BOOL WINAPI PREVIEWDLGPROC(HWND hDlg, UINT msg,
                                                                  WPARAM wParam, LPARAM lParam);
__attribute__((visibility("default"))) LRESULT WINAPI ZRPREWPROC(HWND hwnd, UINT msg,
                                                                 WPARAM wParam, LPARAM lParam);
// Ordinal 8: taken by an export of the run-time library; does nothing.
__attribute__((visibility("default"))) void WINAPI ___EXPORTEDSTUB();
}
