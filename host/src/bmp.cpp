// BMP reading and writing. A BMP is a 14-byte file header, an information header (40 bytes or
// one of its longer versions), optional bit-field masks, an optional colour table and the
// pixel rows. The reader trusts none of the file's numbers: each offset and size is checked
// against the file's length before anything is read through it.
#include "host/bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "host/files.h"

namespace fxhost {
namespace {

// Turns BMP bytes into a Picture and back. Decoding runs in two steps: ReadLayout parses and
// checks the headers into a Layout, then ReadPixels walks the rows using that Layout and makes no
// checks of its own, so the order must stay. MakeChannel and Channel::Value carry the 16- and
// 32-bit path, turning mask bits into 8-bit colour values. Encoding needs no Layout: it fills one
// zeroed buffer at fixed offsets. File access goes through ReadInputFile and WriteFileReplacing.
constexpr int64_t kFileHeaderSize = 14;
constexpr u32 kCompressionRgb = 0;
constexpr u32 kCompressionRle8 = 1;
constexpr u32 kCompressionRle4 = 2;
constexpr u32 kCompressionBitfields = 3;

// Little-endian, with no bounds check: the caller must already know that at + 4 lies within the
// file. The top byte is cast to u32 first because shifting it by 24 as an int could run into the
// sign bit.
u32 Read32(const std::vector<u8>& f, int64_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<u32>(f[at + 3]) << 24);
}
u16 Read16(const std::vector<u8>& f, int64_t at) {
  return static_cast<u16>(f[at] | (f[at + 1] << 8));
}

void Put32(std::vector<u8>& f, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<u8>(v >> (8 * i));
}
void Put16(std::vector<u8>& f, size_t at, u16 v) {
  f[at] = static_cast<u8>(v);
  f[at + 1] = static_cast<u8>(v >> 8);
}

// One channel of a bit-field pixel: where its bits sit and how wide they are.
struct Channel {
  // An all-default Channel is an absent one and yields 0 for every pixel.
  u32 mask = 0;
  int shift = 0;
  uint64_t maximum = 0;  // (1 << width) - 1; 0 for an empty mask

  // Scales the channel's range to 0..255, rounding down. In a 5-bit channel (maximum 31), 31 gives
  // 255 and 16 gives 16 * 255 / 31 = 131. The test for 0 keeps an empty mask from dividing by
  // zero.
  u8 Value(u32 pixel) const {
    if (maximum == 0) return 0;
    return static_cast<u8>(((pixel & mask) >> shift) * 255 / maximum);
  }
};

// Checks a mask and derives its shift and maximum. For 0x07E0 the shift is 5, the shifted bits are
// 0x3F, and the maximum is 63. An empty mask is accepted and leaves the channel at its defaults.
bool MakeChannel(u32 mask, int bitCount, Channel& channel, std::string& error) {
  channel = Channel{};
  if (mask == 0) return true;
  // The test for 32 comes first because shifting a u32 by 32 is undefined.
  if (bitCount < 32 && (mask >> bitCount) != 0) {
    error = "a bit-field mask reaches past the pixel's " + std::to_string(bitCount) + " bits";
    return false;
  }
  channel.mask = mask;
  channel.shift = std::countr_zero(mask);
  const u32 bits = mask >> channel.shift;
  // Adding 1 to an unbroken run of low bits carries past all of them, so nothing overlaps: 0x3F &
  // 0x40 is 0. A gap shows up: 0x05 & 0x06 is 4.
  if ((bits & (bits + 1)) != 0) {
    error = "a bit-field mask is not one run of bits";
    return false;
  }
  // The shift is done in 64 bits because a mask of all 32 bits would otherwise shift by the full
  // width of its type.
  channel.maximum = (uint64_t{1} << std::popcount(bits)) - 1;
  return true;
}

// What ReadLayout learned from the headers. The channels are filled in for 16- and 32-bit files,
// the colour fields for 8-bit ones; elsewhere they keep their defaults. Sizes are 64-bit so that
// sums and products of file values do not wrap.
struct Layout {
  int64_t width = 0;
  int64_t height = 0;  // rows, always positive
  bool topDown = false;
  int bitCount = 0;
  u32 compression = 0;
  int64_t headerSize = 0;
  int64_t pixelOffset = 0;
  int64_t stride = 0;
  Channel red, green, blue;
  int64_t colourCount = 0;
  int64_t colourOffset = 0;
};

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// The masks sit at offset 54 in either case, in the order red, green, blue. They end at 66, which
// is also where a 52-byte header ends, so only the 40-byte header needs the test against the pixel
// offset.
bool ReadMasks(const std::vector<u8>& file, Layout& layout, std::string& error) {
  const int64_t size = static_cast<int64_t>(file.size());
  // With a 40-byte header the three masks follow it; longer headers hold them.
  const int64_t at = kFileHeaderSize + 40;
  if (at + 12 > size) return Fail(error, "the file ends inside its bit-field masks");
  if (layout.headerSize == 40 && at + 12 > layout.pixelOffset)
    return Fail(error, "the bit-field masks overlap the pixel data");
  return MakeChannel(Read32(file, at), layout.bitCount, layout.red, error) &&
         MakeChannel(Read32(file, at + 4), layout.bitCount, layout.green, error) &&
         MakeChannel(Read32(file, at + 8), layout.bitCount, layout.blue, error);
}

// Used when a 16- or 32-bit file carries no masks: 5-5-5 for 16 bits, one byte per colour for 32,
// whose top byte is ignored. These constants pass MakeChannel's checks, so its result is not
// looked at.
void DefaultMasks(Layout& layout) {
  std::string unused;
  if (layout.bitCount == 16) {
    MakeChannel(0x7C00, 16, layout.red, unused);
    MakeChannel(0x03E0, 16, layout.green, unused);
    MakeChannel(0x001F, 16, layout.blue, unused);
  } else {
    MakeChannel(0x00FF0000, 32, layout.red, unused);
    MakeChannel(0x0000FF00, 32, layout.green, unused);
    MakeChannel(0x000000FF, 32, layout.blue, unused);
  }
}

// The order of the checks matters: each read comes after the test that covers it, and later tests
// lean on earlier ones. On failure the layout may be partly filled and must not be used.
bool ReadLayout(const std::vector<u8>& file, Layout& layout, std::string& error) {
  const int64_t size = static_cast<int64_t>(file.size());
  // 18 bytes cover the two reads needed next, the pixel offset at 10 and the header size at 14.
  if (size < kFileHeaderSize + 4) return Fail(error, "the file is too short for a BMP header");
  if (file[0] != 'B' || file[1] != 'M') return Fail(error, "not a BMP file (no \"BM\" signature)");
  layout.pixelOffset = Read32(file, 10);
  layout.headerSize = Read32(file, kFileHeaderSize);
  if (layout.headerSize == 12) return Fail(error, "OS/2 1.x bitmap headers are not supported");
  if (layout.headerSize != 40 && layout.headerSize != 52 && layout.headerSize != 56 &&
      layout.headerSize != 108 && layout.headerSize != 124)
    return Fail(error, "unknown bitmap header size " + std::to_string(layout.headerSize));
  // The smallest accepted header is 40 bytes, so from here on at least 54 bytes exist and the
  // fixed-offset reads up to byte 50 are in range.
  if (kFileHeaderSize + layout.headerSize > size)
    return Fail(error, "the file ends inside its bitmap header");

  const i32 width = static_cast<i32>(Read32(file, 18));
  const i32 height = static_cast<i32>(Read32(file, 22));
  const u16 planes = Read16(file, 26);
  layout.bitCount = Read16(file, 28);
  layout.compression = Read32(file, 30);
  const u32 coloursUsed = Read32(file, 46);

  if (width <= 0 || height == 0)
    return Fail(error, "bad picture size " + std::to_string(width) + " x " + std::to_string(height));
  layout.width = width;
  layout.topDown = height < 0;
  // Widened before negating, since the lowest 32-bit value has no positive 32-bit counterpart; the
  // dimension limit then refuses it.
  layout.height = height < 0 ? -int64_t{height} : int64_t{height};
  if (layout.width > kMaxDimension || layout.height > kMaxDimension)
    return Fail(error, "picture too large: " + std::to_string(layout.width) + " x " +
                           std::to_string(layout.height) + " (at most " +
                           std::to_string(kMaxDimension) + " each way)");
  if (planes != 1) return Fail(error, "bad plane count " + std::to_string(planes));
  if (!IsSupportedDepth(layout.bitCount))
    return Fail(error, std::to_string(layout.bitCount) +
                           "-bit BMPs are not supported (8, 16, 24 and 32 bits are)");
  if (layout.compression == kCompressionRle8 || layout.compression == kCompressionRle4)
    return Fail(error, "compressed (RLE) BMPs are not supported");
  const bool bitfields = layout.compression == kCompressionBitfields;
  if (layout.compression != kCompressionRgb && !bitfields)
    return Fail(error, "unsupported compression " + std::to_string(layout.compression));
  if (bitfields && layout.bitCount != 16 && layout.bitCount != 32)
    return Fail(error, "bit-field masks are only allowed with 16- and 32-bit pixels");

  // Both dimensions are already limited, so the product fits easily in 64 bits, though it may pass
  // 32-bit signed range before the limit rejects it.
  layout.stride = Stride(layout.width, layout.bitCount);
  if (layout.stride * layout.height > kMaxPictureBytes)
    return Fail(error, "picture too large: " + std::to_string(layout.stride * layout.height) +
                           " bytes of pixels");
  if (layout.pixelOffset < kFileHeaderSize + layout.headerSize)
    return Fail(error, "the pixel data offset points inside the headers");
  if (layout.pixelOffset + layout.stride * layout.height > size)
    return Fail(error, "the file is truncated: its pixels need " +
                           std::to_string(layout.pixelOffset + layout.stride * layout.height) +
                           " bytes, it has " + std::to_string(size));

  if (layout.bitCount == 16 || layout.bitCount == 32) {
    if (bitfields) {
      if (!ReadMasks(file, layout, error)) return false;
    } else {
      DefaultMasks(layout);
    }
  }

  if (layout.bitCount == 8) {
    if (coloursUsed > 256)
      return Fail(error, "a colour table of " + std::to_string(coloursUsed) +
                             " entries (at most 256)");
    // A count of 0 means the full 256 entries. With a 40-byte header the pixels can then start no
    // earlier than 14 + 40 + 1024 = 1078.
    layout.colourCount = coloursUsed == 0 ? 256 : coloursUsed;
    layout.colourOffset = kFileHeaderSize + layout.headerSize;
    // Ending before the pixels is enough to keep the table inside the file, because the pixel
    // offset was checked against the file's length above.
    if (layout.colourOffset + 4 * layout.colourCount > layout.pixelOffset)
      return Fail(error, "the colour table overlaps the pixel data or the file is truncated");
  }
  return true;
}

// Expects a layout that ReadLayout accepted and a picture of the same size, at 8 bits for 8-bit
// files and 24 bits for the others.
void ReadPixels(const std::vector<u8>& file, const Layout& layout, Picture& out) {
  const int64_t outStride = Stride(layout.width, out.bitCount);
  for (int64_t fileRow = 0; fileRow < layout.height; ++fileRow) {
    // Rows are stored bottom-up in the picture; a top-down file lists the top row first.
    const int64_t row = layout.topDown ? layout.height - 1 - fileRow : fileRow;
    const u8* src = file.data() + layout.pixelOffset + fileRow * layout.stride;
    u8* dst = out.bits.data() + row * outStride;
    switch (layout.bitCount) {
      case 8:
      case 24:
        // File and picture have the same depth here, hence the same stride, so a row is copied
        // whole with its padding.
        std::memcpy(dst, src, static_cast<size_t>(layout.stride));
        break;
      case 16:
      case 32: {
        const int bytes = layout.bitCount / 8;
        for (int64_t x = 0; x < layout.width; ++x) {
          const u8* p = src + x * bytes;
          const u32 pixel = bytes == 2 ? static_cast<u32>(p[0] | (p[1] << 8))
                                       : p[0] | (p[1] << 8) | (p[2] << 16) |
                                             (static_cast<u32>(p[3]) << 24);
          // The picture stores blue, green, red whatever order the masks describe. Row padding is
          // not written and stays zero from MakePicture.
          dst[3 * x] = layout.blue.Value(pixel);
          dst[3 * x + 1] = layout.green.Value(pixel);
          dst[3 * x + 2] = layout.red.Value(pixel);
        }
        break;
      }
    }
  }
}

}  // namespace

// The picture is allocated only after the layout passes, so a bad header cannot cause a large
// allocation, and out is left untouched on failure.
bool DecodeBmp(const std::vector<u8>& file, Picture& out, std::string& error) {
  Layout layout;
  if (!ReadLayout(file, layout, error)) return false;
  const int outDepth = layout.bitCount == 8 ? 8 : 24;
  out = MakePicture(static_cast<int>(layout.width), static_cast<int>(layout.height), outDepth);
  if (outDepth == 8) {
    // Indexes past the file's table name black, as in the zero-filled rest of the table.
    std::fill(out.colours.begin(), out.colours.end(), RGBQUAD{0, 0, 0, 0});
    for (int64_t i = 0; i < layout.colourCount; ++i) {
      const u8* q = file.data() + layout.colourOffset + 4 * i;
      out.colours[i] = RGBQUAD{q[0], q[1], q[2], 0};
    }
  }
  ReadPixels(file, layout, out);
  return true;
}

// Drops the reason for a failure; use ReadInputFile where the message is needed.
bool ReadWholeFile(const std::string& path, std::vector<u8>& bytes) {
  std::string error;
  return ReadInputFile(path, kMaxInputFileBytes, bytes, error);
}

bool ReadBmpFile(const std::string& path, Picture& out, std::string& error) {
  std::vector<u8> bytes;
  if (!ReadInputFile(path, kMaxInputFileBytes, bytes, error)) return false;
  if (!DecodeBmp(bytes, out, error)) {
    // DecodeBmp sees only bytes, so the path is put in front of its message here.
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Writes a 40-byte header and a positive height, matching the picture's bottom-up rows. A 3 x 2
// picture at 24 bits has a stride of 12, so 24 bytes of pixels after offset 54 and 78 in all.
std::vector<u8> EncodeBmp(const Picture& picture) {
  const bool palette = picture.bitCount == 8;
  const size_t tableBytes = palette ? 256 * 4 : 0;
  const size_t offset = kFileHeaderSize + 40 + tableBytes;
  const size_t pixels = static_cast<size_t>(Stride(picture.width, picture.bitCount)) *
                        static_cast<size_t>(picture.height);
  // Zero filling supplies the fields not set below, such as the reserved ones and the fourth byte
  // of each colour entry.
  std::vector<u8> f(offset + pixels, 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<u32>(f.size()));
  Put32(f, 10, static_cast<u32>(offset));
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<u32>(picture.width));
  Put32(f, 22, static_cast<u32>(picture.height));
  Put16(f, 26, 1);
  Put16(f, 28, static_cast<u16>(picture.bitCount));
  Put32(f, 30, kCompressionRgb);
  Put32(f, 34, static_cast<u32>(pixels));
  Put32(f, 38, 2835);  // 72 dots per inch
  Put32(f, 42, 2835);
  Put32(f, 46, palette ? 256 : 0);
  for (size_t i = 0; palette && i < 256; ++i) {
    // A colour table shorter than 256 entries is completed with black.
    const RGBQUAD q = i < picture.colours.size() ? picture.colours[i] : RGBQUAD{};
    f[54 + 4 * i] = q.rgbBlue;
    f[54 + 4 * i + 1] = q.rgbGreen;
    f[54 + 4 * i + 2] = q.rgbRed;
  }
  // The smaller size bounds the copy on both sides: short pixel storage leaves zeros at the end of
  // the file, and surplus bytes are not written.
  std::memcpy(f.data() + offset, picture.bits.data(), std::min(pixels, picture.bits.size()));
  return f;
}

bool WriteBmpFile(const std::string& path, const Picture& picture, std::string& error) {
  return WriteFileReplacing(path, EncodeBmp(picture), error);
}

}  // namespace fxhost
