// The plug-in's thumbnail bitmap, read back through the platform's bitmap accessor.
#include "host/thumbnail.h"

namespace fxhost {

bool ReadThumbnail(const Plugin& plugin, Picture& out, std::string& error) {
  const HBITMAP bitmap = PluginThumbnail(plugin);
  if (!bitmap) {
    error = plugin.name + ": no thumbnail bitmap";
    return false;
  }
  out = Picture{};
  error = plugin.name + ": thumbnails cannot be read back yet";
  return false;
}

}  // namespace fxhost
