// A plug-in module as the host sees it: loaded with LoadLibrary, reached only through its
// exports.
#pragma once

#include <string>
#include <vector>

#include "shell/plugin_abi.h"

namespace fxhost {

struct Plugin {
  HINSTANCE instance = 0;
  std::string name;  // as given: a module name or a path
  QueryPluginNumberProc queryNumber = nullptr;
  QueryInfoProc queryInfo = nullptr;
  GetPluginInfoProc getPluginInfo = nullptr;
  PluginActionProc action = nullptr;
  PluginInfo info{};  // read once the module is loaded
};

// Loads a module by name from the plug-in folder, or by path (any name with a '/'), finds its
// entry points (by ordinal, else by name) and reads its information record.
bool LoadPlugin(const std::string& nameOrPath, Plugin& plugin, std::string& error);

void UnloadPlugin(Plugin& plugin);

// The record's text fields, cut at their terminating NUL or their field's end.
std::string InfoText(const char* field, size_t size);
template <size_t N>
std::string InfoText(const char (&field)[N]) {
  return InfoText(field, N);
}

// The default keys (ZQGETPLUGININFO type 2): paramDataSize bytes, Start then End. False when
// the plug-in wrote past them.
bool DefaultKeys(const Plugin& plugin, std::vector<u8>& keys, std::string& error);

// The thumbnail bitmap (ZQGETPLUGININFO type 3); 0 when the plug-in gives none.
HBITMAP PluginThumbnail(const Plugin& plugin);

// The plug-in modules in a folder (its *.so files, sorted by name), without the extension.
std::vector<std::string> ModulesInFolder(const std::string& folder);

}  // namespace fxhost
