// The plug-in's thumbnail bitmap, read back through the platform's bitmap accessor. The
// accessor gives the packed DIB (header, colour table, bits); with a file header in front it is
// a BMP file, which the BMP reader checks and decodes.
#include "host/thumbnail.h"

#include <cstring>

#include "host/bmp.h"
#include "win16/gdi.h"
#include "win16/testing.h"

namespace fxhost {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr u32 kCompressionBitfields = 3;

// The packed DIB as a BMP file; false when it is too short for its header.
bool PackedDibAsFile(const std::vector<u8>& dib, std::vector<u8>& file) {
  BITMAPINFOHEADER h;
  if (dib.size() < sizeof h) return false;
  std::memcpy(&h, dib.data(), sizeof h);
  int64_t tableBytes = 0;
  if (h.biBitCount <= 8) tableBytes = 4 * int64_t{h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount};
  else if (h.biCompression == kCompressionBitfields && h.biSize == 40) tableBytes = 12;
  const int64_t offset = kFileHeaderSize + int64_t{h.biSize} + tableBytes;
  if (offset > 0xFFFFFFFF) return false;
  file.assign(kFileHeaderSize, 0);
  file[0] = 'B';
  file[1] = 'M';
  const u32 size = static_cast<u32>(kFileHeaderSize + dib.size());
  const u32 bits = static_cast<u32>(offset);
  std::memcpy(&file[2], &size, 4);
  std::memcpy(&file[10], &bits, 4);
  file.insert(file.end(), dib.begin(), dib.end());
  return true;
}

}  // namespace

bool ReadThumbnail(const Plugin& plugin, Picture& out, std::string& error) {
  const HBITMAP bitmap = PluginThumbnail(plugin);
  const std::vector<u8>* dib = bitmap ? w16test::BitmapDib(bitmap) : nullptr;
  if (!dib) {
    error = plugin.name + ": no thumbnail bitmap";
    return false;
  }
  std::vector<u8> file;
  const bool ok = PackedDibAsFile(*dib, file) && DecodeBmp(file, out, error);
  if (!ok) error = plugin.name + ": the thumbnail bitmap cannot be read" + (error.empty() ? "" : ": " + error);
  // The host is done with the bitmap the plug-in handed over.
  DeleteObject(bitmap);
  return ok;
}

}  // namespace fxhost
