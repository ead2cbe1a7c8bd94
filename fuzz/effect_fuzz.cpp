// Renders one frame through an installed plug-in as the host asks for it (ZQPLUGINACTION
// action 1), with a host that serves whatever the input describes: arbitrary keys, frame index
// and count, a frame header with fuzzed fields, 1- to 32-bit pictures with colour tables, in a
// 64 KB-aligned global block whose rows cross segment boundaries (up to a few hundred KB, and
// sizes at and past the row limits), a mask pair (none, either pointer null, or both set, one
// span a row with partly selected bytes), a frame count rewritten in the mask answer, the k-th
// allocation failing, and the calendar clock pinned so that every finding replays.
//
// Any crash or sanitizer report fails, and so does a broken promise: a result handed back that
// is not one 24-bit frame of the source's size inside its global block, a success without a
// frame or a frame without success, a failure that says nothing (or a frame with a message), a
// message that is not a NUL-terminated text, a host frame or key buffer written to, a
// pass-through that changes a 24-bit frame, a masked-out pixel that is not the source's, or any
// global or local block, GDI object or device context left behind.
//
// Input: 2 x block size key bytes, then
//   depth    bits 0-2: 8, 16, 24, 32, 24, 8, 4 or 1 bits; bits 3-7: header faults
//   size     the size class, then its bytes (SizeFromInput)
//   colours  the colour-table entries in use (8-bit and less; 0 = all)
//   pad      2 bytes: where the bits begin in the block (a multiple of 4), so rows cross
//            64 KB boundaries at every offset
//   faults   a byte for each header fault asked for (ApplyHeaderFaults)
//   frame, count             4 bytes each
//   mask     bits 0-1: no mask, first pointer null, second pointer null, both set; bits 2-3:
//            all selected, one span a row with partial bytes, raw bytes, nothing selected;
//            bit 4: the host rewrites the frame count (4 more bytes: the new count)
//   fail     the allocation that fails, counted from the request (0: the 4096th)
//   clock    4 bytes: the calendar seconds
//   the rest: pixel bytes, repeated over the picture (a generator seeded from them past 64 KB)
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "host/session.h"

namespace {

using fxfuzz::Fail;

constexpr size_t kTableBytes = 256 * sizeof(RGBQUAD);  // room for the largest colour table
constexpr size_t kMessageLimit = 128;
// A render that fails no allocation of its own still runs out of blocks where 16-bit Windows
// would run out of selectors (an effect that takes one block per row of a 32000-row frame),
// long before the sanitizers' 64 KB-aligned blocks use up the fuzzer's memory.
constexpr int kBlockBudget = 4096;
// Mirrorscope's action entry answers 1 whatever the render did.
const bool kAnswersOne = std::string(FX_FUZZ_PLUGIN) == "mirror";

// Bytes of a DIB row: whole 32-bit words (a 1- or 4-bit row's last byte is a partial one).
DWORD Stride(long width, int bitCount) {
  return static_cast<DWORD>((width * bitCount + 31) / 32 * 4);
}

// Width and height by size class: mostly small pictures (tiny ones under 6 x 6 among them),
// then pictures over one segment, then the row limits (31999 rows or row bytes) on both sides
// and sizes whose row arithmetic wraps in 16 bits.
void SizeFromInput(fxfuzz::Reader& in, long& width, long& height) {
  static constexpr long kTall[] = {31998, 31999, 32000, 32767, 32768, 65535, 65536, 65542};
  static constexpr long kWide[] = {10665, 10666, 10667, 10922, 10923, 16000, 21845, 21846, 32767, 32768};
  const u8 sizeClass = in.Byte() % 16;
  if (sizeClass < 10) {
    width = 1 + in.Byte() % 64;
    height = 1 + in.Byte() % 64;
  } else if (sizeClass < 13) {
    width = 1 + in.Word16() % 320;
    height = 1 + in.Word16() % 256;
  } else if (sizeClass == 13) {
    width = 1 + in.Byte() % 4;
    height = kTall[in.Byte() % std::size(kTall)];
  } else if (sizeClass == 14) {
    width = kWide[in.Byte() % std::size(kWide)];
    height = 1 + in.Byte() % 3;
  } else {
    width = 1 + in.Byte() % 8;
    height = 6 + in.Word16() % 2000;
    if (in.Byte() & 1) std::swap(width, height);
  }
}

// Header faults, by bit: biSize other than 40, more colours than the depth has, no plane or
// a compression, top-down rows or no width, a depth of no picture the pipeline knows.
void ApplyHeaderFaults(BITMAPINFOHEADER& h, u8 faults, fxfuzz::Reader& in) {
  static constexpr DWORD kSizes[] = {12, 39, 52, 56, 64, 108, 124, 4096};
  static constexpr u16 kDepths[] = {0, 2, 15, 48};
  if (faults & 1) h.biSize = kSizes[in.Byte() % std::size(kSizes)];
  if (faults & 2) h.biClrUsed = 257 + in.Byte();
  if (faults & 4) (in.Byte() & 1) ? h.biPlanes = 0 : h.biCompression = 1 + in.Byte() % 3;
  if (faults & 8) (in.Byte() & 1) ? h.biHeight = -h.biHeight : h.biWidth = 0;
  if (faults & 16) h.biBitCount = kDepths[in.Byte() % std::size(kDepths)];
}

// What the host serves and what it saw.
struct Host {
  // The frame: one global block holding the header, a colour table and, pad bytes on, the bits.
  HGLOBAL block = 0;
  u8* base = nullptr;
  size_t blockBytes = 0;
  BITMAPINFOHEADER* header = nullptr;
  u8* bits = nullptr;
  std::vector<u8> pristine;  // the whole block as served

  long width = 0, height = 0;
  int bitCount = 24;
  bool addressable = true;  // a header without faults (biSize may be any from 40 on)
  u32 frameCount = 0;

  int maskPair = 3;  // 0 none, 1 first null, 2 second null, 3 both
  std::unique_ptr<u8[]> mask;  // exactly width x height bytes
  void* maskHostData = nullptr;
  bool rewriteCount = false;
  u32 rewrittenCount = 0;

  int fetches = 0, maskRequests = 0;
  std::vector<std::vector<u8>> results;  // the bits of each frame handed back
  std::vector<std::string> messages;
};

Host* host = nullptr;

void TakeResult(const FrameRef* ref) {
  if (ref == nullptr || ref->header == nullptr || ref->bits == nullptr)
    Fail("a frame handed back without a header or bits");
  const BITMAPINFOHEADER& h = *ref->header;
  if (h.biBitCount != 24 || h.biWidth != host->width || h.biHeight != host->height)
    Fail("a frame handed back as " + std::to_string(h.biWidth) + " x " + std::to_string(h.biHeight) +
         " x " + std::to_string(h.biBitCount) + " bits");
  const size_t bytes = size_t(Stride(host->width, 24)) * size_t(host->height);
  const u8* bits = static_cast<const u8*>(ref->bits);
  const HGLOBAL block = GlobalHandle(bits);
  if (block == 0 || GlobalHandle(bits + bytes - 1) != block)
    Fail("a frame handed back whose bits are not inside one global block");
  host->results.emplace_back(bits, bits + bytes);
}

void TakeMessage(const void* out) {
  if (out == nullptr) Fail("a message without a text");
  const char* text = static_cast<const char*>(out);
  const size_t length = strnlen(text, kMessageLimit);
  if (length == 0 || length == kMessageLimit) Fail("a message that is empty or not terminated");
  host->messages.emplace_back(text, length);
}

i16 CALLBACK FuzzCallback(u16 action, u32, void FAR* out, void FAR* in) {
  switch (action) {
    case HostGetFrame: {
      if (in != nullptr) Fail("a render asked for a frame in a format of its own");
      ++host->fetches;
      *static_cast<FrameRef*>(out) = FrameRef{host->header, host->bits};
      return 1;
    }
    case HostGetMask: {
      ++host->maskRequests;
      if (in == nullptr) Fail("a mask request without the frame count");
      u32* count = static_cast<u32*>(in);
      if (*count != host->frameCount) Fail("a mask request with another frame count");
      if (host->rewriteCount) *count = host->rewrittenCount;
      MaskRef& pair = *static_cast<MaskRef*>(out);
      pair.hostData = (host->maskPair & 1) ? host->maskHostData : nullptr;
      pair.bits = (host->maskPair & 2) ? host->mask.get() : nullptr;
      return 1;
    }
    case HostPutFrame:
      TakeResult(static_cast<const FrameRef*>(out));
      return 1;
    case HostShowMessage:
      TakeMessage(out);
      return 1;
    default:
      Fail("a render called the host with action " + std::to_string(action));
  }
}

// The picture, its colour table and its mask.
void BuildFrame(Host& h, fxfuzz::Reader& in) {
  static constexpr int kDepths[] = {8, 16, 24, 32, 24, 8, 4, 1};
  const u8 depth = in.Byte();
  h.bitCount = kDepths[depth & 7];
  SizeFromInput(in, h.width, h.height);
  const u8 colours = in.Byte();
  const size_t pad = size_t(in.Word16()) & ~size_t{3};

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = h.width;
  header.biHeight = h.height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<u16>(h.bitCount);
  header.biSizeImage = Stride(h.width, h.bitCount) * DWORD(h.height);
  if (h.bitCount <= 8) header.biClrUsed = colours % (1u << h.bitCount);
  ApplyHeaderFaults(header, depth >> 3, in);
  h.addressable = (depth >> 4) == 0 && header.biSize >= sizeof header;

  const size_t headerRoom = std::max<size_t>(header.biSize, sizeof header);
  const size_t bitsBytes = size_t(Stride(h.width, h.bitCount)) * size_t(h.height);
  h.blockBytes = headerRoom + kTableBytes + pad + bitsBytes;
  h.block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(h.blockBytes));
  h.base = static_cast<u8*>(GlobalLock(h.block));
  if (h.base == nullptr) Fail("no memory for the frame");
  std::memcpy(h.base, &header, sizeof header);
  h.header = reinterpret_cast<BITMAPINFOHEADER*>(h.base);
  h.bits = h.base + headerRoom + kTableBytes + pad;
}

void FillBytes(u8* out, size_t bytes, fxfuzz::Reader& in) {
  const size_t rest = in.Left();
  const u8* from = in.Rest();
  if (rest == 0) {
    for (size_t k = 0; k < bytes; ++k) out[k] = u8(k * 7);
  } else if (bytes <= 65536) {
    for (size_t k = 0; k < bytes; ++k) out[k] = from[k % rest];
  } else {
    fxfuzz::Rng rng(fxfuzz::Fnv1a(from, rest));
    for (size_t k = 0; k < bytes; ++k) out[k] = from[k % rest] ^ u8(rng.Next() >> 24);
  }
}

// One mask row of one span: partly selected bytes (never 0xFF) before the first fully selected
// one, a run of non-zero bytes, a 0, then anything (a later span must be restored).
void SpanRow(u8* row, long width, fxfuzz::Rng& rng) {
  const long lead = rng.Below(u32(width) + 1);
  for (long x = 0; x < lead; ++x) row[x] = u8(rng.Below(255));
  if (lead == width) return;
  row[lead] = 0xFF;
  const long span = rng.Below(u32(width - lead));
  for (long x = lead + 1; x <= lead + span; ++x) row[x] = u8(1 + rng.Below(255));
  for (long x = lead + span + 1; x < width; ++x) row[x] = x == lead + span + 1 ? 0 : u8(rng.Next());
}

void BuildMask(Host& h, u8 mode, fxfuzz::Reader& in) {
  h.maskPair = mode & 3;
  const size_t bytes = size_t(h.width) * size_t(h.height);
  h.mask.reset(new u8[bytes ? bytes : 1]);
  fxfuzz::Rng rng(fxfuzz::Fnv1a(in.Rest(), in.Left()) ^ mode);
  switch ((mode >> 2) & 3) {
    case 0: std::memset(h.mask.get(), 0xFF, bytes); break;
    case 1:
      for (long y = 0; y < h.height; ++y) SpanRow(h.mask.get() + size_t(y) * h.width, h.width, rng);
      break;
    case 2: FillBytes(h.mask.get(), bytes, in); break;
    case 3: std::memset(h.mask.get(), 0, bytes); break;
  }
}

// Where row r (top first) of the mask keeps the render: [first, end).
void RenderedSpan(const u8* row, long width, long& first, long& end) {
  first = 0;
  while (first < width && row[first] != 0xFF) ++first;
  end = first;
  if (first < width)
    for (++end; end < width && row[end] != 0; ++end) {
    }
}

// A 24-bit frame comes back as it went in where it is passed through, and a masked render
// keeps the source's pixels outside each row's span.
void CheckResultAgainstSource(const Host& h) {
  if (h.results.size() != 1 || h.bitCount != 24) return;
  const std::vector<u8>& out = h.results.front();
  const u8* src = h.pristine.data() + (h.bits - h.base);
  const bool tiny = h.width < 6 && h.height < 6;
  if (tiny || h.maskPair == 0) {
    if (std::memcmp(out.data(), src, out.size()) != 0) Fail("a frame passed through changed");
    return;
  }
  if (h.maskPair != 3 || h.maskRequests != 1) return;
  const DWORD stride = Stride(h.width, 24);
  for (long r = 0; r < h.height; ++r) {
    long first = 0, end = 0;
    RenderedSpan(h.mask.get() + size_t(r) * h.width, h.width, first, end);
    const size_t row = size_t(h.height - 1 - r) * stride;
    if (std::memcmp(out.data() + row, src + row, size_t(first) * 3) != 0 ||
        std::memcmp(out.data() + row + end * 3, src + row + end * 3, size_t(h.width - end) * 3) != 0)
      Fail("mask row " + std::to_string(r) + ": a pixel outside its span is not the source's");
  }
}

void CheckOutcome(const Host& h, i16 status) {
  if (h.fetches != 1) Fail("a render fetched its frame " + std::to_string(h.fetches) + " times");
  if (h.maskRequests > 1) Fail("a render asked for its mask more than once");
  if (h.messages.size() > 1) Fail("a render showed more than one message");
  if (h.results.size() > 1) Fail("a render handed back " + std::to_string(h.results.size()) + " frames");
  if (kAnswersOne) {
    if (status != 1) Fail("a render returned " + std::to_string(status) + ", not 1");
  } else {
    if (status == 1 && h.results.empty()) Fail("a render succeeded and handed back no frame");
    if (status != 1 && !h.results.empty())
      Fail("a render returned " + std::to_string(status) + " and handed back a frame");
    if (status > 1) Fail("a render returned the status " + std::to_string(status));
  }
  // A frame comes back without a word; a render that gives none says why, unless the header
  // cannot be addressed at all, which is refused before anything else.
  if (!h.results.empty() && !h.messages.empty()) Fail("a frame handed back with a message");
  if (h.results.empty() && h.addressable && h.messages.size() != 1)
    Fail("a render handed back no frame and said nothing");
  if (!h.addressable && (h.maskRequests != 0 || !h.results.empty() || !h.messages.empty()))
    Fail("a frame whose header cannot be addressed was not refused at once");
  if (std::memcmp(h.base, h.pristine.data(), h.blockBytes) != 0)
    Fail("a render wrote into the host's frame");
  CheckResultAgainstSource(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  const fxhost::Plugin& plugin = fxfuzz::ThePlugin();
  static fxhost::HostWindow window = [] {
    fxhost::HostWindow w;
    std::string error;
    if (!fxhost::OpenHostWindow(w, error)) Fail(error);
    return w;
  }();

  fxfuzz::Reader in{data, size};
  std::vector<u8> keyBytes(plugin.info.paramDataSize);
  for (u8& b : keyBytes) b = in.Byte();
  fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer(keyBytes);

  const fxfuzz::LiveCounts before;
  Host h;
  host = &h;
  BuildFrame(h, in);
  const u32 frame = in.Word32();
  h.frameCount = in.Word32();
  const u8 maskMode = in.Byte();
  h.rewriteCount = (maskMode & 16) != 0;
  if (h.rewriteCount) h.rewrittenCount = in.Word32();
  const u8 failByte = in.Byte();
  const int failAt = failByte != 0 ? failByte : kBlockBudget;
  w16test::SetCalendarSeconds(in.Word32());
  BuildMask(h, maskMode, in);
  u8 maskHostWord = 0;
  h.maskHostData = &maskHostWord;

  const size_t headerEnd = static_cast<size_t>(h.bits - h.base);
  FillBytes(h.base + sizeof(BITMAPINFOHEADER), headerEnd - sizeof(BITMAPINFOHEADER), in);
  FillBytes(h.bits, h.blockBytes - headerEnd, in);
  h.pristine.assign(h.base, h.base + h.blockBytes);
  const std::vector<u8> hostKeys = keys.bytes;

  if (std::getenv("FX_FUZZ_TRACE"))
    std::fprintf(stderr, "frame %ld x %ld x %d (header %u bytes, %ld x %ld x %u, %u colours), "
                 "bits at +%zu; frame %u of %u; mask pair %d, mask kind %d, count %s %u; "
                 "allocation %d fails\n",
                 h.width, h.height, h.bitCount, unsigned(h.header->biSize), long(h.header->biWidth),
                 long(h.header->biHeight), unsigned(h.header->biBitCount),
                 unsigned(h.header->biClrUsed), headerEnd, frame, h.frameCount, h.maskPair,
                 (maskMode >> 2) & 3, h.rewriteCount ? "rewritten to" : "kept", h.rewrittenCount,
                 failAt);
  window.record.callback = FuzzCallback;
  window.record.drawDibRef = &window.drawDib;
  w16test::FailAllocation(failAt);
  const i16 status = plugin.action(0, 0, window.owner, PluginActionRender, 0, 0, 0, h.frameCount,
                                   frame, 0, keys.bytes.data(), &window.record);
  w16test::FailAllocation(0);

  if (keys.bytes != hostKeys) Fail("a render wrote into the host's keys");
  CheckOutcome(h, status);
  GlobalUnlock(h.block);
  GlobalFree(h.block);
  host = nullptr;
  fxfuzz::ExpectNothingLeft(before, "a render");
  return 0;
}
