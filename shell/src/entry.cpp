// The module's start-up and exit routines and the three queries through which the host
// discovers the effect: the number of effects, the information record, and the default keys
// or the thumbnail.
#include <cstring>

#include "shell/bands.h"
#include "shell/shell.h"

PluginInfo pluginInfo{};

namespace {

HINSTANCE keptInstance = 0;

constexpr int kStringBufferSize = 64;

// Loads a string of the module into a 64-byte buffer and copies it into a text field of the
// record; the field's bytes after the terminating NUL stay zero.
template <size_t N>
void LoadInfoText(HINSTANCE instance, UINT id, char (&field)[N]) {
  char text[kStringBufferSize] = {};
  LoadString(instance, id, text, sizeof text);
  std::memset(field, 0, N);
  lstrcpyn(field, text, static_cast<int>(N));
}

}  // namespace

HINSTANCE KeptInstance() { return keptInstance; }

i16 WINAPI LibMain(HINSTANCE instance, u16, u16 heapSize, LPSTR) {
  keptInstance = instance;

  LoadInfoText(instance, IDS_PLUGIN_ID, pluginInfo.id);
  LoadInfoText(instance, IDS_PLUGIN_NAME, pluginInfo.name);
  LoadInfoText(instance, IDS_PLUGIN_CATEGORY, pluginInfo.category);

  pluginInfo.paramDataSize = static_cast<u16>(2 * ThisPlugin().blockSize);
  pluginInfo.depthFlagsHost = 8;
  pluginInfo.depthFlags = 8;
  pluginInfo.hostWord1 = 0;
  pluginInfo.hostWord2 = 0;
  pluginInfo.hostWord3 = 0;
  pluginInfo.hostWord4 = 1;
  pluginInfo.hostWord5 = 1;
  pluginInfo.hostWord6 = 1;
  pluginInfo.hostWord7 = 0;

  // A library with a local heap unlocks its data segment.
  if (heapSize != 0) UnlockSegment(static_cast<UINT>(-1));
  return 1;
}

// The module is unloading: its worker threads end before its code goes away.
i16 WINAPI WEP(i16) {
  EndRowBandWorkers();
  return 1;
}

i16 WINAPI ZQQUERYPLUGINNUMBER() { return 1; }

i16 WINAPI ZQQUERYINFO(void FAR* buffer) {
  hmemcpy(buffer, &pluginInfo, sizeof pluginInfo);
  return 1;
}

i16 WINAPI ZQGETPLUGININFO(u16, u16, u16, u16 type, void FAR* dest) {
  switch (type) {
    case PluginInfoDefaultKeys: {
      const u16 blockSize = ThisPlugin().blockSize;
      u8 FAR* keys = static_cast<u8 FAR*>(dest);
      hmemcpy(keys, kEffect.defaultParams, blockSize);
      hmemcpy(keys + blockSize, kEffect.defaultParams, blockSize);
      break;
    }
    case PluginInfoThumbnail: {
      const HBITMAP thumbnail = LoadBitmap(keptInstance, MAKEINTRESOURCE(IDB_THUMBNAIL));
      std::memcpy(dest, &thumbnail, sizeof thumbnail);  // the host's word need not be aligned
      break;
    }
    default:
      break;
  }
  return 1;
}

void WINAPI ___EXPORTEDSTUB() {}
