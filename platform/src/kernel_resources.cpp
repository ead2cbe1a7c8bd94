// Compiled resources of a module: the reader of the `.res` format that rescomp writes (the
// format is described at the top of platform/tools/rescomp.cpp), LoadString and the lookups
// that USER and GDI use for dialogs, bitmaps and cursors.
#include <cstring>

#include "kernel_internal.h"

namespace w16::kernel {
namespace {

// Turns the bytes of a compiled resource file into a module's tables and answers lookups in them.
// Parsing is one forward pass: the magic, a record count, then the records, each decoded by a
// second reader confined to that record's own bytes. A failed read sticks in its reader and later
// reads give zeros or empty texts, so fields are read in a row and checked once. Lookups bring the
// wanted name into the same form as the stored names, then search the tables of the module behind
// the instance handle.
constexpr char kMagic[8] = {'F', 'X', 'R', 'E', 'S', '0', '1', '\n'};
constexpr u16 kIdMarker = 0xFFFF;

// These values are stored in the files, so changing one makes existing files read differently.
enum RecordType : u16 {
  kCursor = 1,
  kBitmap = 2,
  kDialog = 5,
  kString = 6,
  kExport = 16,
};

// Reads little-endian values from a byte range; every read is checked against the end.
class Reader {
 public:
  Reader(const u8* begin, const u8* end) : p_(begin), end_(end) {}

  bool Ok() const { return ok_; }
  bool AtEnd() const { return p_ == end_; }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }

  // Returns the next n bytes in place, valid only while the underlying buffer lives, or null when
  // fewer are left. Comparing n with the bytes left, not p_ + n with the end, keeps a huge length
  // from forming a pointer outside the buffer.
  const u8* Take(size_t n) {
    if (!ok_ || Left() < n) {
      ok_ = false;
      return nullptr;
    }
    const u8* at = p_;
    p_ += n;
    return at;
  }
  u16 U16() {
    // Low byte first: the bytes 0x34, 0x12 give 0x1234.
    const u8* b = Take(2);
    return b ? static_cast<u16>(b[0] | b[1] << 8) : 0;
  }
  i16 I16() { return static_cast<i16>(U16()); }
  u32 U32() {
    const u8* b = Take(4);
    return b ? static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
                   static_cast<u32>(b[3]) << 24
             : 0;
  }
  // A text with a 16-bit length in front.
  std::string Text() { return Chars(U16()); }
  std::string Chars(size_t n) {
    const u8* b = Take(n);
    return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
  }

 private:
  const u8* p_;
  const u8* end_;
  bool ok_ = true;
};

// Changes only a to z, whatever the locale; other bytes must match exactly in a lookup.
std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// The first 16 bits are either the marker, followed by an id, or the length of a text name; a text
// can therefore have at most 65534 characters.
ResourceName ReadName(Reader& r) {
  ResourceName name;
  u16 marker = r.U16();
  if (marker == kIdMarker) {
    name.id = r.U16();
  } else {
    name.isId = false;
    name.text = UpperCase(r.Chars(marker));
  }
  return name;
}

bool ReadDialog(Reader& r, DialogTemplate& d) {
  d.style = r.U32();
  d.x = r.I16();
  d.y = r.I16();
  d.cx = r.I16();
  d.cy = r.I16();
  d.caption = r.Text();
  d.fontName = r.Text();
  d.fontSize = r.U16();
  u16 count = r.U16();
  // Checking Ok here ends the loop at the first failed read, so a damaged count cannot add
  // thousands of empty items.
  for (u16 i = 0; i < count && r.Ok(); ++i) {
    DialogItem item;
    item.id = r.I16();
    item.className = r.Text();
    item.text = r.Text();
    item.style = r.U32();
    item.x = r.I16();
    item.y = r.I16();
    item.cx = r.I16();
    item.cy = r.I16();
    d.items.push_back(std::move(item));
  }
  // Bytes left over after the last item also make the dialog malformed.
  return r.Ok() && r.AtEnd();
}

bool ReadCursor(Reader& r, CursorResource& c) {
  c.width = r.I16();
  c.height = r.I16();
  c.hotX = r.I16();
  c.hotY = r.I16();
  if (!r.Ok() || c.width <= 0 || c.height <= 0) return false;
  size_t count = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
  // Exactly one byte per pixel must remain, which also means the Take below cannot fail.
  if (r.Left() != count) return false;
  const u8* pixels = r.Take(count);
  c.pixels.assign(pixels, pixels + count);
  for (u8 code : c.pixels)
    if (code > 3) return false;
  return true;
}

// A packed DIB whose header, colour table and rows all lie within the data.
bool ValidPackedDib(const std::vector<u8>& dib) {
  if (dib.size() < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib.data(), sizeof h);
  if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight <= 0) return false;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return false;
  if (h.biCompression != BI_RGB) return false;
  // With 8 bits or fewer, a biClrUsed of 0 stands for the full table, such as 256 colours at 8
  // bits; otherwise the stated count is taken, at 24 bits too.
  uint64_t colours = h.biBitCount <= 8 && h.biClrUsed == 0 ? 1u << h.biBitCount : h.biClrUsed;
  // Rows are padded to 4 bytes: 5 pixels at 8 bits are 40 bits, giving (40 + 31) / 32 * 4 = 8
  // bytes. Two such rows with a full table need 40 + 1024 + 16 = 1080 bytes. The sums are 64-bit
  // so that large dimensions do not wrap.
  uint64_t stride = (static_cast<uint64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  uint64_t needed = sizeof h + colours * 4 + stride * static_cast<uint64_t>(h.biHeight);
  return needed == dib.size();
}

// Takes the whole body from r before looking at the type, so r already stands at the next record
// even when this one is skipped.
bool ReadRecord(Reader& r, ModuleResources& out, std::string& error) {
  u16 type = r.U16();
  ResourceName name = ReadName(r);
  u32 length = r.U32();
  const u8* data = r.Take(length);
  if (!r.Ok()) {
    error = "truncated record";
    return false;
  }
  Reader body(data, data + length);
  switch (type) {
    case kString:
    case kExport: {
      if (!name.isId) {
        error = "a string or export without a number";
        return false;
      }
      auto& table = type == kString ? out.strings : out.exports;
      // A repeated number replaces the earlier text, whereas repeated dialogs, bitmaps and cursors
      // are all kept and Find returns the first.
      table[name.id] = body.Chars(length);
      return true;
    }
    case kDialog: {
      NamedResource<DialogTemplate> d{name, {}};
      if (!ReadDialog(body, d.value)) {
        error = "malformed dialog";
        return false;
      }
      out.dialogs.push_back(std::move(d));
      return true;
    }
    case kBitmap: {
      NamedResource<std::vector<u8>> b{name, std::vector<u8>(data, data + length)};
      if (!ValidPackedDib(b.value)) {
        error = "malformed bitmap";
        return false;
      }
      out.bitmaps.push_back(std::move(b));
      return true;
    }
    case kCursor: {
      NamedResource<CursorResource> c{name, {}};
      if (!ReadCursor(body, c.value)) {
        error = "malformed cursor";
        return false;
      }
      out.cursors.push_back(std::move(c));
      return true;
    }
    default:  // a kind this reader does not know is skipped
      return true;
  }
}

// Turns the name argument of a lookup into a resource name: an integer id, "#123" as id 123,
// or a text compared without case.
ResourceName NameOf(LPCSTR name) {
  ResourceName n;
  if (IS_INTRESOURCE(name)) {
    n.id = static_cast<u16>(reinterpret_cast<uintptr_t>(name));
    return n;
  }
  // The loop stops once id passes 0xFFFF, so long digit strings cannot overflow it. "#70000" and
  // "#12a" fail the check after it and are looked up as texts, as is a lone "#".
  if (name[0] == '#' && name[1] != 0) {
    unsigned long id = 0;
    const char* p = name + 1;
    while (*p >= '0' && *p <= '9' && id <= 0xFFFF) id = id * 10 + static_cast<unsigned long>(*p++ - '0');
    if (*p == 0 && id <= 0xFFFF) {
      n.id = static_cast<u16>(id);
      return n;
    }
  }
  n.isId = false;
  n.text = UpperCase(name);
  return n;
}

// An id never equals a text, even one made of the same digits.
bool SameName(const ResourceName& a, const ResourceName& b) {
  return a.isId == b.isId && (a.isId ? a.id == b.id : a.text == b.text);
}

template <class T>
const T* Find(const std::vector<NamedResource<T>>& list, LPCSTR name) {
  // Id 0 passed as an integer is a null pointer too, so only "#0" can reach a resource numbered 0.
  if (!name) return nullptr;
  ResourceName wanted = NameOf(name);
  for (const auto& entry : list)
    if (SameName(entry.name, wanted)) return &entry.value;
  return nullptr;
}

}  // namespace

// On failure `out` keeps the records read before the bad one, so the caller must discard it.
bool ParseResources(const std::vector<u8>& bytes, ModuleResources& out, std::string& error) {
  Reader r(bytes.data(), bytes.data() + bytes.size());
  const u8* magic = r.Take(sizeof kMagic);
  if (!magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    error = "not a compiled resource file";
    return false;
  }
  u32 count = r.U32();
  // A count that is too large ends at the first record that cannot be read; one that is too small
  // leaves bytes over and fails the check below.
  for (u32 i = 0; i < count; ++i)
    if (!ReadRecord(r, out, error)) return false;
  if (!r.Ok() || !r.AtEnd()) {
    error = "bad record count";
    return false;
  }
  return true;
}

}  // namespace w16::kernel

namespace w16 {

// Like the two lookups after it, gives null both for an unknown instance and for a missing name.
// The result points into the module's own tables, so it must not be used after the module is
// unloaded.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, LPCSTR name) {
  const kernel::ModuleResources* res = kernel::ResourcesOf(instance);
  return res ? kernel::Find(res->dialogs, name) : nullptr;
}

const std::vector<u8>* FindBitmapResource(HINSTANCE instance, LPCSTR name) {
  const kernel::ModuleResources* res = kernel::ResourcesOf(instance);
  return res ? kernel::Find(res->bitmaps, name) : nullptr;
}

const CursorResource* FindCursorResource(HINSTANCE instance, LPCSTR name) {
  const kernel::ModuleResources* res = kernel::ResourcesOf(instance);
  return res ? kernel::Find(res->cursors, name) : nullptr;
}

bool IsModuleInstance(HINSTANCE instance) { return kernel::ResourcesOf(instance) != nullptr; }

}  // namespace w16

// Copies at most bufferSize - 1 characters and the terminating NUL; returns the number of
// characters copied. A missing string gives 0 and an empty buffer.
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0) return 0;
  buffer[0] = 0;
  const w16::kernel::ModuleResources* res = w16::kernel::ResourcesOf(instance);
  if (!res) return 0;
  // Only the low 16 bits of the id count.
  auto it = res->strings.find(static_cast<u16>(id));
  if (it == res->strings.end()) return 0;
  size_t n = it->second.size();
  // A buffer of 4 receives at most 3 characters of a longer string; a buffer of 1 receives just
  // the NUL, and the result is 0.
  if (n > static_cast<size_t>(bufferSize - 1)) n = static_cast<size_t>(bufferSize - 1);
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}
