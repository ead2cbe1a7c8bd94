// Modules: shared objects loaded with their compiled resources, start-up and exit routines,
// entry points by name and by ordinal.
//
// A module `<name>.so` carries its resources in `<name>.res` beside it; loading fails without
// them. Each module is opened with RTLD_LOCAL, so two modules never see each other's symbols,
// and GetProcAddress finds only what the module itself exports (not what it imports).
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "kernel_internal.h"
#include "win16/testing.h"

namespace w16::kernel {
namespace {

// LoadLibrary's error codes (all below 32, as on 16-bit Windows).
constexpr HINSTANCE kErrorFileNotFound = 2;
constexpr HINSTANCE kErrorInvalidModule = 11;
constexpr HINSTANCE kErrorStartupFailed = 20;

constexpr HINSTANCE kFirstModuleHandle = 0x0100;

typedef i16 (*LibMainProc)(HINSTANCE instance, u16 dataSegment, u16 heapSize, LPSTR cmdLine);
typedef i16 (*WepProc)(i16 exitCode);

struct Module {
  HINSTANCE handle = 0;
  std::string path;  // the object's resolved path
  void* object = nullptr;
  int usage = 0;
  ModuleResources resources;
};

struct ModuleTable {
  std::map<HINSTANCE, std::unique_ptr<Module>> byHandle;
  HINSTANCE nextHandle = kFirstModuleHandle;
  std::string folder;  // set by SetModulePath; empty for the default
};

ModuleTable& Modules() {
  static ModuleTable* table = new ModuleTable;  // never destroyed: modules stay loaded at exit
  return *table;
}

Module* FindModule(HINSTANCE handle) {
  auto& byHandle = Modules().byHandle;
  auto it = byHandle.find(handle);
  return it == byHandle.end() ? nullptr : it->second.get();
}

HINSTANCE NewModuleHandle() {
  ModuleTable& table = Modules();
  for (;;) {
    HINSTANCE h = table.nextHandle;
    table.nextHandle = h == 0xFFFF ? kFirstModuleHandle : h + 1;
    if (!table.byHandle.count(h)) return h;
  }
}

// The folder of the running executable's folder: <build> when the binary is in <build>/bin.
std::string ExecutableParentFolder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  for (int i = 0; i < 2; ++i) {
    size_t slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return path;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool ReadFile(const std::string& path, std::vector<u8>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A symbol that the module itself defines and exports; null for one it only imports.
void* OwnSymbol(void* object, const char* name) {
  void* symbol = dlsym(object, name);
  if (!symbol) return nullptr;
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info;
  if (dlinfo(object, RTLD_DI_LINKMAP, &own) != 0 ||
      dladdr1(symbol, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0)
    return nullptr;
  return found == own ? symbol : nullptr;
}

// The module's name for GetModuleHandle: its file name without folder and extension.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return name;
}

}  // namespace

const ModuleResources* ResourcesOf(HINSTANCE instance) {
  Module* module = FindModule(instance);
  return module ? &module->resources : nullptr;
}

}  // namespace w16::kernel

using namespace w16::kernel;

HINSTANCE LoadLibrary(LPCSTR name) {
  if (!name || !*name) return kErrorFileNotFound;
  std::string path = std::strchr(name, '/') ? std::string(name) : w16test::ModulePath() + "/" + name;
  if (!EndsWith(path, ".so")) path += ".so";
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return kErrorFileNotFound;

  for (auto& [handle, module] : Modules().byHandle) {
    if (module->path == resolved) {
      ++module->usage;
      return handle;
    }
  }

  auto module = std::make_unique<Module>();
  module->path = resolved;
  std::vector<u8> bytes;
  if (!ReadFile(path.substr(0, path.size() - 3) + ".res", bytes)) return kErrorFileNotFound;
  std::string error;
  if (!ParseResources(bytes, module->resources, error)) {
    std::fprintf(stderr, "LoadLibrary %s: resources: %s\n", name, error.c_str());
    return kErrorInvalidModule;
  }
  module->object = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (!module->object) {
    std::fprintf(stderr, "LoadLibrary %s: %s\n", name, dlerror());
    return kErrorInvalidModule;
  }
  module->usage = 1;
  module->handle = NewModuleHandle();
  Module& loaded = *module;
  Modules().byHandle[loaded.handle] = std::move(module);

  // The start-up routine runs once the module's resources can be reached through its handle.
  if (auto libMain = reinterpret_cast<LibMainProc>(OwnSymbol(loaded.object, "LibMain"))) {
    static char emptyCommandLine[1] = "";
    constexpr u16 kDataSegment = 0x1000 | 7;
    constexpr u16 kHeapSize = 1024;
    if (libMain(loaded.handle, kDataSegment, kHeapSize, emptyCommandLine) == 0) {
      HINSTANCE handle = loaded.handle;
      dlclose(loaded.object);
      Modules().byHandle.erase(handle);
      return kErrorStartupFailed;
    }
  }
  return loaded.handle;
}

void FreeLibrary(HINSTANCE instance) {
  Module* module = FindModule(instance);
  if (!module || --module->usage > 0) return;
  if (auto wep = reinterpret_cast<WepProc>(OwnSymbol(module->object, "WEP"))) wep(0);
  dlclose(module->object);
  Modules().byHandle.erase(instance);
}

FARPROC GetProcAddress(HINSTANCE instance, LPCSTR name) {
  Module* module = FindModule(instance);
  if (!module || !name) return nullptr;
  std::string symbol;
  if (IS_INTRESOURCE(name)) {
    auto it = module->resources.exports.find(static_cast<u16>(reinterpret_cast<uintptr_t>(name)));
    if (it == module->resources.exports.end()) return nullptr;
    symbol = it->second;
  } else {
    symbol = name;
  }
  return reinterpret_cast<FARPROC>(OwnSymbol(module->object, symbol.c_str()));
}

int GetModuleFileName(HINSTANCE instance, LPSTR out, int size) {
  Module* module = FindModule(instance);
  if (!module || !out || size <= 0) return 0;
  lstrcpyn(out, module->path.c_str(), size);
  return lstrlen(out);
}

HMODULE GetModuleHandle(LPCSTR name) {
  if (!name) return 0;
  std::string wanted = BaseName(name);
  for (auto& [handle, module] : Modules().byHandle)
    if (BaseName(module->path) == wanted) return handle;
  return 0;
}

namespace w16test {

// An empty folder goes back to the default.
void SetModulePath(const std::string& folder) { Modules().folder = folder; }

std::string ModulePath() {
  if (!Modules().folder.empty()) return Modules().folder;
  if (const char* env = std::getenv("FX_PLUGIN_DIR"); env && *env) return env;
  return ExecutableParentFolder() + "/plugins";
}

}  // namespace w16test
