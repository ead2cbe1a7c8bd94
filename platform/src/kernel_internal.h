// What the kernel's own sources share: the parsed resources of a module and the module table's
// view of them. Only kernel_*.cpp include this header.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal.h"

namespace w16::kernel {

// A resource name: an integer id, or a text (kept upper case, as names compare without case).
struct ResourceName {
  bool isId = true;
  u16 id = 0;
  std::string text;
};

template <class T>
struct NamedResource {
  ResourceName name;
  T value;
};

// Everything a module's compiled resource file holds. Built once at load and never changed
// afterwards, so pointers into it stay valid while the module is loaded.
struct ModuleResources {
  std::map<u16, std::string> strings;
  std::map<u16, std::string> exports;  // ordinal -> entry point name
  std::vector<NamedResource<DialogTemplate>> dialogs;
  std::vector<NamedResource<std::vector<u8>>> bitmaps;  // packed DIBs
  std::vector<NamedResource<CursorResource>> cursors;
};

// Parses a compiled resource file (the format rescomp writes). On failure returns false and
// says why in `error`.
bool ParseResources(const std::vector<u8>& bytes, ModuleResources& out, std::string& error);

// The resources of the module an instance handle names; null when it names none.
const ModuleResources* ResourcesOf(HINSTANCE instance);

}  // namespace w16::kernel
