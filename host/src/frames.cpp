// Frames in global blocks, and checked copies of the frames that plug-ins hand back.
#include "host/frames.h"

#include <cstring>

#include "host/frame_copy.h"

namespace fxhost {
namespace {

// Moves pictures between the host's own form and DIB frames: a header, a colour table for 8-bit
// pictures, then the pixels. On the way out, CheckFrameRequest judges what was asked for,
// RequestedFrame scales and converts as needed, and PictureToGlobal builds the block. That block
// stays locked until FreeGlobalFrame, because the frame's reference points straight into it. On
// the way in, PictureFromFrame tests a frame against limits and block bounds before it copies
// anything into the picture.
constexpr u32 kHeaderSize = sizeof(BITMAPINFOHEADER);

int64_t ColourTableBytes(int bitCount) { return bitCount == 8 ? 256 * 4 : 0; }

BITMAPINFOHEADER HeaderOf(const Picture& picture) {
  BITMAPINFOHEADER h{};
  h.biSize = kHeaderSize;
  h.biWidth = picture.width;
  h.biHeight = picture.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(picture.bitCount);
  h.biCompression = BI_RGB;
  // PictureToGlobal uses this value both to size the block and to copy the pixels, so it must not
  // exceed picture.bits.size().
  h.biSizeImage = static_cast<DWORD>(Stride(picture.width, picture.bitCount) * picture.height);
  h.biClrUsed = picture.bitCount == 8 ? 256 : 0;
  return h;
}

bool Fail(std::string& error, const std::string& message) {
  error = message;
  return false;
}

// The bounds of the global block that holds the pointer: [begin, end), or null when the
// pointer is in no global block.
bool BlockBounds(const void* pointer, const u8*& begin, const u8*& end) {
  // The lock is taken only to learn the block's address and is undone at once, which leaves the
  // lock count as it was.
  const HGLOBAL handle = GlobalHandle(pointer);
  if (!handle) return false;
  begin = static_cast<const u8*>(GlobalLock(handle));
  end = begin ? begin + GlobalSize(handle) : nullptr;
  GlobalUnlock(handle);
  return begin != nullptr;
}

// A picture of the size and depth on the given byte storage when that has the picture's size
// (its bytes left as they are, for the caller to overwrite), else a new zeroed one.
Picture Reshaped(std::vector<u8>&& storage, int width, int height, int bitCount) {
  // Only the byte count has to match, not the shape: 32-bit storage for 100 x 50 (400 * 50 =
  // 20000) also serves 50 x 100 (200 * 100 = 20000).
  if (storage.size() != static_cast<size_t>(Stride(width, bitCount) * height)) {
    Picture picture = MakePicture(width, height, bitCount);
    PreferLargePages(picture.bits.data(), picture.bits.size());
    return picture;
  }
  // Starting from a picture of no size sets the depth without allocating pixels that the move
  // below would throw away.
  Picture picture = MakePicture(0, 0, bitCount);
  picture.width = width;
  picture.height = height;
  picture.bits = std::move(storage);
  return picture;
}

}  // namespace

GlobalFrame PictureToGlobal(const Picture& picture) {
  GlobalFrame frame;
  const BITMAPINFOHEADER header = HeaderOf(picture);
  const int64_t table = ColourTableBytes(picture.bitCount);
  // An 8-bit picture of 640 x 480 takes 40 + 1024 + 307200 = 308264 bytes. Deeper pictures have no
  // table, so their pixels follow the header directly.
  const int64_t bytes = kHeaderSize + table + header.biSizeImage;
  frame.handle = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes));
  // Failure shows as a null handle with an empty reference, so callers must test the handle first.
  if (!frame.handle) return frame;
  u8* block = static_cast<u8*>(GlobalLock(frame.handle));
  std::memcpy(block, &header, kHeaderSize);
  for (int i = 0; table && i < 256; ++i) std::memcpy(block + kHeaderSize + 4 * i, &picture.colours[i], 4);
  std::memcpy(block + kHeaderSize + table, picture.bits.data(), header.biSizeImage);
  frame.ref.header = reinterpret_cast<BITMAPINFOHEADER*>(block);
  frame.ref.bits = block + kHeaderSize + table;
  return frame;
}

void FreeGlobalFrame(GlobalFrame& frame) {
  if (frame.handle) {
    GlobalUnlock(frame.handle);
    GlobalFree(frame.handle);
  }
  // Clearing the frame makes a second call do nothing, which lets callers free a held frame
  // without tracking whether it is still there.
  frame = GlobalFrame{};
}

// Stricter than the check on frames handed back: the header must have exactly the basic size, and
// 8 bits is refused. A negative height, which marks a top-down DIB, is refused too.
bool CheckFrameRequest(const BITMAPINFOHEADER& r, std::string& error) {
  if (r.biSize != kHeaderSize) return Fail(error, "header size " + std::to_string(r.biSize));
  if (r.biWidth <= 0 || r.biHeight <= 0 || r.biWidth > kMaxDimension || r.biHeight > kMaxDimension)
    return Fail(error, "size " + std::to_string(r.biWidth) + " x " + std::to_string(r.biHeight));
  if (r.biPlanes != 1) return Fail(error, std::to_string(r.biPlanes) + " planes");
  if (r.biBitCount != 16 && r.biBitCount != 24 && r.biBitCount != 32)
    return Fail(error, std::to_string(r.biBitCount) + " bits per pixel");
  if (r.biCompression != BI_RGB) return Fail(error, "compression " + std::to_string(r.biCompression));
  if (Stride(r.biWidth, r.biBitCount) * r.biHeight > kMaxPictureBytes)
    return Fail(error, "picture too large");
  return true;
}

// The request must have passed CheckFrameRequest. Scaling comes before the depth change, so only
// the pixels of the requested size are converted.
GlobalFrame RequestedFrame(const Picture& frame, const BITMAPINFOHEADER& request) {
  // A frame that already has the request's size or depth is not copied to get it.
  const bool sized = frame.width == request.biWidth && frame.height == request.biHeight;
  const bool deep = frame.bitCount == request.biBitCount;
  if (sized && deep) return PictureToGlobal(frame);
  if (sized) return PictureToGlobal(ConvertDepth(frame, request.biBitCount));
  const Picture scaled = ScaleNearest(frame, request.biWidth, request.biHeight);
  if (deep) return PictureToGlobal(scaled);
  return PictureToGlobal(ConvertDepth(scaled, request.biBitCount));
}

// Nothing in `out` changes until every check has passed, so after a false return its old storage
// is still there for the caller to take back.
bool PictureFromFrame(const FrameRef& frame, Picture& out, std::string& error) {
  if (!frame.header || !frame.bits) return Fail(error, "a null header or bits pointer");
  BITMAPINFOHEADER h;
  const u8* blockBegin = nullptr;
  const u8* blockEnd = nullptr;
  const bool inBlock = BlockBounds(frame.header, blockBegin, blockEnd);
  const u8* headerBytes = reinterpret_cast<const u8*>(frame.header);
  if (inBlock && blockEnd - headerBytes < static_cast<int64_t>(kHeaderSize))
    return Fail(error, "the header runs past its block");
  std::memcpy(&h, frame.header, kHeaderSize);

  // Longer headers are accepted, but only their first kHeaderSize bytes are used. The colour table
  // is then found at biSize, not at kHeaderSize.
  if (h.biSize < kHeaderSize || h.biSize > 1024) return Fail(error, "header size " + std::to_string(h.biSize));
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxDimension || h.biHeight > kMaxDimension)
    return Fail(error, "size " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight));
  if (!IsSupportedDepth(h.biBitCount)) return Fail(error, std::to_string(h.biBitCount) + " bits per pixel");
  if (h.biCompression != BI_RGB) return Fail(error, "compression " + std::to_string(h.biCompression));
  // Zero in biClrUsed means a full table of 256. With 16, the table is 64 bytes and the entries
  // from 16 up are blanked below.
  const int64_t colours = h.biBitCount == 8 ? (h.biClrUsed == 0 ? 256 : h.biClrUsed) : 0;
  if (colours > 256) return Fail(error, std::to_string(colours) + " colours");
  const int64_t pixelBytes = Stride(h.biWidth, h.biBitCount) * h.biHeight;
  if (pixelBytes > kMaxPictureBytes) return Fail(error, "picture too large");

  const u8* table = headerBytes + h.biSize;
  if (inBlock && blockEnd - headerBytes < static_cast<int64_t>(h.biSize) + colours * 4)
    return Fail(error, "the colour table runs past its block");
  const u8* bits = static_cast<const u8*>(frame.bits);
  // The pixels may lie in another block than the header, so their bounds are looked up afresh.
  if (BlockBounds(bits, blockBegin, blockEnd) && blockEnd - bits < pixelBytes)
    return Fail(error, "the pixels run past their block");

  out = Reshaped(std::move(out.bits), h.biWidth, h.biHeight, h.biBitCount);
  for (int64_t i = 0; i < 256; ++i) {
    if (i < colours) {
      std::memcpy(&out.colours[i], table + 4 * i, 4);
      out.colours[i].rgbReserved = 0;
    } else if (h.biBitCount == 8) {
      // Storage may be reused but colours are not: a pixel whose index lies past the table reads
      // as black.
      out.colours[i] = RGBQUAD{};
    }
  }
  CopyFrameBytes(out.bits.data(), bits, static_cast<size_t>(pixelBytes));
  return true;
}

}  // namespace fxhost
