// Loading plug-ins and asking them about themselves.
#include "host/plugin.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fxhost {
namespace {

// Guard bytes after each buffer a plug-in fills, to catch one that writes past it.
constexpr size_t kGuardBytes = 64;
constexpr u8 kGuard = 0xA5;
constexpr i16 kMaxRecords = 16;

// Looks the entry point up by ordinal first and falls back to its name; the result is null when
// neither is exported.
FARPROC Export(HINSTANCE instance, u16 ordinal, const char* name) {
  if (FARPROC proc = GetProcAddress(instance, MAKEINTRESOURCE(ordinal))) return proc;
  return GetProcAddress(instance, name);
}

// True while each byte from used to the end still has the fill value. The buffer must have been
// filled with kGuard before the plug-in wrote to it.
bool GuardIntact(const std::vector<u8>& buffer, size_t used) {
  return std::all_of(buffer.begin() + static_cast<long>(used), buffer.end(),
                     [](u8 b) { return b == kGuard; });
}

std::string LoadErrorText(HINSTANCE code) {
  switch (code) {
    case 2:
      return "not found (no module or no resource file)";
    case 11:
      return "not a valid module";
    case 20:
      return "its start-up routine failed";
    default:
      return "cannot be loaded (error " + std::to_string(code) + ")";
  }
}

bool ReadInfo(Plugin& plugin, std::string& error) {
  const i16 count = plugin.queryNumber();
  // The count sizes the buffer below, where a negative value would turn into a huge unsigned size.
  if (count < 1 || count > kMaxRecords) {
    error = "it reports " + std::to_string(count) + " effects";
    return false;
  }
  std::vector<u8> buffer(sizeof(PluginInfo) * count + kGuardBytes, kGuard);
  plugin.queryInfo(buffer.data());
  if (!GuardIntact(buffer, sizeof(PluginInfo) * count)) {
    error = "ZQQUERYINFO wrote past its " + std::to_string(sizeof(PluginInfo) * count) + " bytes";
    return false;
  }
  // The plug-in writes all its records, but only the first is kept.
  std::memcpy(&plugin.info, buffer.data(), sizeof(PluginInfo));
  // DefaultKeys sizes its buffer from this field, so a plug-in without a key size is turned away
  // at load time.
  if (plugin.info.paramDataSize == 0) {
    error = "its information record gives no key size";
    return false;
  }
  return true;
}

}  // namespace

bool LoadPlugin(const std::string& nameOrPath, Plugin& plugin, std::string& error) {
  // Clears what an earlier load left behind, so a failed load leaves no old entry points in
  // plugin.
  plugin = Plugin{};
  plugin.name = nameOrPath;
  const HINSTANCE instance = LoadLibrary(nameOrPath.c_str());
  // LoadLibrary returns an error code below 32 in place of a handle when it fails.
  if (instance < 32) {
    error = nameOrPath + ": " + LoadErrorText(instance);
    return false;
  }
  // Stored before the entry points are looked up, so that UnloadPlugin can release the module on
  // the failure paths below.
  plugin.instance = instance;
  plugin.queryNumber = reinterpret_cast<QueryPluginNumberProc>(
      Export(instance, OrdinalQueryPluginNumber, "ZQQUERYPLUGINNUMBER"));
  plugin.queryInfo = reinterpret_cast<QueryInfoProc>(Export(instance, OrdinalQueryInfo, "ZQQUERYINFO"));
  plugin.getPluginInfo =
      reinterpret_cast<GetPluginInfoProc>(Export(instance, OrdinalGetPluginInfo, "ZQGETPLUGININFO"));
  plugin.action = reinterpret_cast<PluginActionProc>(Export(instance, OrdinalPluginAction, "ZQPLUGINACTION"));
  // Must come before ReadInfo, which calls two of these pointers at once.
  if (!plugin.queryNumber || !plugin.queryInfo || !plugin.getPluginInfo || !plugin.action) {
    error = nameOrPath + ": not a plug-in (it lacks the ZQ entry points)";
    UnloadPlugin(plugin);
    return false;
  }
  if (!ReadInfo(plugin, error)) {
    error = nameOrPath + ": " + error;
    UnloadPlugin(plugin);
    return false;
  }
  return true;
}

// Clearing the instance makes a second call do nothing. The entry points keep their old values and
// must not be called until LoadPlugin has filled them again.
void UnloadPlugin(Plugin& plugin) {
  if (plugin.instance) FreeLibrary(plugin.instance);
  plugin.instance = 0;
}

// A field that fills its whole width may have no NUL, so the length stops at size.
std::string InfoText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

bool DefaultKeys(const Plugin& plugin, std::vector<u8>& keys, std::string& error) {
  const size_t size = plugin.info.paramDataSize;
  keys.assign(size + kGuardBytes, kGuard);
  plugin.getPluginInfo(0, 0, 0, PluginInfoDefaultKeys, keys.data());
  // The guard has to be checked before the resize cuts it off. Either way the caller gets exactly
  // size bytes.
  const bool intact = GuardIntact(keys, size);
  keys.resize(size);
  if (!intact) error = plugin.name + ": ZQGETPLUGININFO wrote past the " + std::to_string(size) + " bytes of its keys";
  return intact;
}

HBITMAP PluginThumbnail(const Plugin& plugin) {
  // Stays 0, meaning no thumbnail, if the plug-in writes nothing.
  HBITMAP bitmap = 0;
  plugin.getPluginInfo(0, 0, 0, PluginInfoThumbnail, &bitmap);
  return bitmap;
}

std::vector<std::string> ModulesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields no entries, so the list is empty. A file
  // "blur.so" is listed as "blur".
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".so") continue;
    names.push_back(entry.path().stem().string());
  }
  // Directory order is unspecified; sorting makes the list repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fxhost
