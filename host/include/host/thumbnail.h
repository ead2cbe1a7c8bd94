// The thumbnail a plug-in hands over (ZQGETPLUGININFO type 3) as a host picture.
#pragma once

#include <string>

#include "host/picture.h"
#include "host/plugin.h"

namespace fxhost {

// Asks for the thumbnail bitmap, copies its picture out and deletes the bitmap.
bool ReadThumbnail(const Plugin& plugin, Picture& out, std::string& error);

}  // namespace fxhost
