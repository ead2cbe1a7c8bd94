// What crosses between the host and a plug-in module: the information record, the host's
// action record and callback, frame references, and the exported entry points.
#pragma once

#include "win16/windows.h"

#pragma pack(push, 1)

// The information record, 196 bytes, copied to the host by ZQQUERYINFO.
struct PluginInfo {
  char id[16];        // string 300, NUL-terminated
  char name[64];      // string 310
  char category[64];  // string 320
  u16 paramDataSize;  // twice the block size
  u16 depthFlagsHost;
  u16 depthFlags;  // working depths accepted: 1 = 4, 2 = 8, 4 = 16, 8 = 24, 16 = 32 bits
  u16 hostWord1;
  u16 hostWord2;
  u16 hostWord3;
  u16 hostWord4;
  u16 hostWord5;
  u16 hostWord6;
  u16 hostWord7;
  u8 reserved[32];
};
static_assert(sizeof(PluginInfo) == 196);
static_assert(offsetof(PluginInfo, name) == 16);
static_assert(offsetof(PluginInfo, category) == 80);
static_assert(offsetof(PluginInfo, paramDataSize) == 144);
static_assert(offsetof(PluginInfo, depthFlags) == 148);
static_assert(offsetof(PluginInfo, hostWord4) == 156);
static_assert(offsetof(PluginInfo, reserved) == 164);

// The host callback: (action, argument, out, in) -> status.
typedef i16(CALLBACK* HostCallbackProc)(u16 action, u32 arg, void FAR* out, void FAR* in);

// Host callback actions.
enum : u16 {
  HostGetFrame = 0,
  HostGetMask = 1,
  HostPutFrame = 2,
  HostShowMessage = 7,
};

// A frame: its header (colour table after it) and its pixel bits.
struct FrameRef {
  BITMAPINFOHEADER FAR* header;
  void FAR* bits;
};

// What HostGetMask fills: two far pointers, both null when the frame has no mask. The second
// points at the mask, one byte per pixel, width bytes a row, rows top first, unpadded; the
// first is the host's own and only tested for null. A pair with one pointer null counts as no
// mask.
struct MaskRef {
  void FAR* hostData;
  const u8 FAR* bits;
};

// The host's record, the last argument of ZQPLUGINACTION: a word of the host's, the callback,
// then a reference to the host's DrawDib handle; field order kept, packed.
struct HostActionRecord {
  u16 hostWord0;
  HostCallbackProc callback;
  u16 FAR* drawDibRef;
};
static_assert(offsetof(HostActionRecord, callback) == 2);

#pragma pack(pop)

// ZQGETPLUGININFO request types.
enum : u16 {
  PluginInfoDefaultKeys = 2,
  PluginInfoThumbnail = 3,
};

// ZQPLUGINACTION actions.
enum : u16 {
  PluginActionEdit = 0,
  PluginActionRender = 1,
  PluginActionNew = 2,
};

// Signatures of the exported entry points, as the host calls them.
typedef i16(WINAPI* LibMainProc)(HINSTANCE instance, u16 dataSegment, u16 heapSize, LPSTR cmdLine);
typedef i16(WINAPI* WepProc)(i16 exitCode);
typedef i16(WINAPI* QueryPluginNumberProc)();
typedef i16(WINAPI* QueryInfoProc)(void FAR* buffer);
typedef i16(WINAPI* GetPluginInfoProc)(u16, u16, u16, u16 type, void FAR* dest);
typedef i16(WINAPI* PluginActionProc)(u16 arg1, u16 arg2, HWND owner, u16 action, u16 arg5,
                                      u16 tvStandard, u32 hostExtraA, u32 frameCount,
                                      u32 frameBase, u32 hostExtraB, void FAR* keys,
                                      HostActionRecord FAR* record);

// Export ordinals.
enum : u16 {
  OrdinalWEP = 1,
  OrdinalQueryPluginNumber = 2,
  OrdinalQueryInfo = 3,
  OrdinalGetPluginInfo = 4,
  OrdinalPluginAction = 5,
  OrdinalPreviewDlgProc = 6,
  OrdinalPreviewWndProc = 7,
};
