// Modules and their resources, with the test modules built from kernel_modules/: two copies of
// one source loaded side by side, start-up and exit routines, entry points by name and ordinal,
// LoadString and the lookups of dialogs, bitmaps and cursors.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "internal.h"
#include "kernel_modules/test_module.h"
#include "win16/testing.h"

namespace {

namespace fs = std::filesystem;

// Loads real shared objects from the test folder and checks what the platform makes of them: use
// counting, separate static data, error codes below 32, entry points, and the strings, dialogs,
// bitmaps and cursors in their resources. LoadedModule serves tests that need a module for their
// whole length, while the tests of counting and of failing loads call LoadLibrary themselves. The
// module path is shared by the whole process, so whoever sets it here puts it back to empty.
// Expected ids and texts come from the modules' resources and have to change with them.
const std::string kTestModules = std::string(FX_PLUGIN_DIR) + "/test";

// Loads a test module by name from the test folder and frees it at the end.
class LoadedModule {
 public:
  // The path is needed only during LoadLibrary. It is reset even when the load fails, so a later
  // test does not inherit the test folder.
  explicit LoadedModule(const char* name) {
    w16test::SetModulePath(kTestModules);
    handle_ = LoadLibrary(name);
    w16test::SetModulePath("");
  }
  // A value below 32 is an error code and not a module, so there is nothing to free.
  ~LoadedModule() {
    if (handle_ >= 32) FreeLibrary(handle_);
  }
  // A copy would free the same handle a second time and take away a use that belongs to someone
  // else.
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  HINSTANCE handle() const { return handle_; }
  // Proc must match the exported function's real signature, since the cast cannot check it. A name
  // that is not found comes back as null.
  template <class Proc>
  Proc Get(const char* name) const {
    return reinterpret_cast<Proc>(GetProcAddress(handle_, name));
  }

 private:
  HINSTANCE handle_;
};

TEST(KernelModules, TwoModulesOfOneSourceKeepSeparateData) {
  LoadedModule a("kernel_module_a");
  LoadedModule b("kernel_module_b");
  ASSERT_GE(a.handle(), 32) << "error " << a.handle();
  ASSERT_GE(b.handle(), 32) << "error " << b.handle();
  EXPECT_NE(a.handle(), b.handle());

  auto bumpA = a.Get<TmBumpProc>("TmBump");
  auto bumpB = b.Get<TmBumpProc>("TmBump");
  ASSERT_TRUE(bumpA && bumpB);
  // Different addresses show that the code was mapped twice, not that one module answered under
  // two names.
  EXPECT_NE(reinterpret_cast<void*>(bumpA), reinterpret_cast<void*>(bumpB));
  EXPECT_EQ(bumpA(), 1);
  EXPECT_EQ(bumpA(), 2);
  EXPECT_EQ(bumpA(), 3);
  // With shared data this call would return 4, after the three bumps of module A.
  EXPECT_EQ(bumpB(), 1) << "module B's counter is its own";

  const TestModuleState* stateA = a.Get<TmGetStateProc>("TmGetState")();
  const TestModuleState* stateB = b.Get<TmGetStateProc>("TmGetState")();
  EXPECT_NE(stateA, stateB);
  EXPECT_EQ(stateA->instance, a.handle());
  EXPECT_EQ(stateB->instance, b.handle());
  // Each start-up routine read its own module's string 1 through its instance handle.
  EXPECT_STREQ(stateA->name, "Alpha module");
  EXPECT_STREQ(stateB->name, "Beta module");
}

TEST(KernelModules, StartUpRunsOnceAndExitRunsOnTheLastFree) {
  // The code starts at -1 so that the 0 passed to WEP can be told from a record nobody wrote. The
  // record must outlive the last FreeLibrary, because WEP writes through the pointer.
  TestExitRecord exits{0, -1};
  w16test::SetModulePath(kTestModules);
  // Three spellings of one file, the bare name, the name with its suffix and the full path, must
  // all lead to the same instance. Each successful call adds a use, so three frees are needed
  // below.
  HINSTANCE first = LoadLibrary("kernel_module_a");
  HINSTANCE second = LoadLibrary("kernel_module_a.so");
  HINSTANCE third = LoadLibrary((kTestModules + "/kernel_module_a").c_str());
  w16test::SetModulePath("");
  ASSERT_GE(first, 32);
  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);

  const TestModuleState* state = reinterpret_cast<TmGetStateProc>(GetProcAddress(first, "TmGetState"))();
  // LibMain counts its own calls, so 1 here means that the second and third load only raised the
  // use count.
  EXPECT_EQ(state->startups, 1);
  EXPECT_EQ(state->instance, first);
  EXPECT_NE(state->dataSegment, 0);
  EXPECT_NE(state->heapSize, 0);
  // The record has to be handed over before the frees, as WEP reports nothing while its pointer is
  // null.
  reinterpret_cast<TmSetExitRecordProc>(GetProcAddress(first, "TmSetExitRecord"))(&exits);

  // Two of the three uses go here, which must leave the module loaded and WEP not yet called.
  FreeLibrary(first);
  FreeLibrary(first);
  EXPECT_EQ(exits.calls, 0) << "still used once";
  EXPECT_TRUE(w16::IsModuleInstance(first));
  FreeLibrary(first);
  EXPECT_EQ(exits.calls, 1);
  EXPECT_EQ(exits.code, 0);
  EXPECT_FALSE(w16::IsModuleInstance(first));
  // A handle that has gone stale must be recognised by the lookup, which gives null instead of
  // reaching into an unloaded module.
  EXPECT_EQ(GetProcAddress(first, "TmBump"), nullptr);
  FreeLibrary(first);  // freeing a module no longer loaded does nothing
  EXPECT_EQ(exits.calls, 1);
}

TEST(KernelModules, LoadFailuresGiveErrorCodesBelow32) {
  w16test::SetModulePath(kTestModules);
  HINSTANCE missing = LoadLibrary("no_such_module");
  HINSTANCE failingStartUp = LoadLibrary("kernel_module_bad");
  w16test::SetModulePath("");
  EXPECT_LT(missing, 32);
  EXPECT_LT(failingStartUp, 32);
  EXPECT_EQ(GetModuleHandle("kernel_module_bad"), 0) << "a module whose LibMain fails is unloaded";
  EXPECT_LT(LoadLibrary(""), 32);
  EXPECT_LT(LoadLibrary(nullptr), 32);

  // A module without its resource file does not load.
  fs::path folder = fs::temp_directory_path() / ("kernel_modules_test_" + std::to_string(getpid()));
  // The process id in the folder name keeps test runs at the same time apart.
  fs::create_directories(folder);
  // Only the .so is copied at first, so the load can fail for no other reason than the absent .res
  // beside it.
  fs::copy_file(kTestModules + "/kernel_module_b.so", folder / "lonely.so", fs::copy_options::overwrite_existing);
  EXPECT_LT(LoadLibrary((folder / "lonely").c_str()), 32);
  // Nor does one whose resource file is damaged.
  fs::copy_file(kTestModules + "/kernel_module_b.res", folder / "lonely.res");
  // Cutting the last three bytes leaves the beginning of the file intact, so the loader has to
  // notice the missing end and cannot rely on the header alone.
  fs::resize_file(folder / "lonely.res", fs::file_size(folder / "lonely.res") - 3);
  EXPECT_LT(LoadLibrary((folder / "lonely").c_str()), 32);
  fs::remove_all(folder);
}

TEST(KernelModules, ModulePathDefaultsToTheEnvironmentsPluginFolder) {
  w16test::SetModulePath("");
  const char* env = std::getenv("FX_PLUGIN_DIR");
  // The default can be compared only where the variable is set and not empty. Otherwise this part
  // is passed over.
  if (env && *env) {
    EXPECT_EQ(w16test::ModulePath(), env);
  }
  w16test::SetModulePath("/some/folder");
  EXPECT_EQ(w16test::ModulePath(), "/some/folder");
  w16test::SetModulePath("");
}

TEST(KernelModules, EntryPointsByNameAndByOrdinal) {
  LoadedModule a("kernel_module_a");
  ASSERT_GE(a.handle(), 32);
  struct Case {
    int ordinal;
    const char* name;
  } cases[] = {{1, "WEP"}, {2, "TmGetState"}, {3, "TmBump"}, {4, "TmSetExitRecord"}};
  for (const Case& c : cases) {
    FARPROC byName = GetProcAddress(a.handle(), c.name);
    EXPECT_NE(byName, nullptr) << c.name;
    // MAKEINTRESOURCE carries the number in the pointer value itself. Comparing with the address
    // found by name shows that the ordinal leads to the same function, not merely to some
    // function.
    EXPECT_EQ(GetProcAddress(a.handle(), MAKEINTRESOURCE(c.ordinal)), byName) << c.ordinal;
  }
  // LibMain is reached by name although it is absent from the ordinal table above.
  EXPECT_NE(a.Get<FARPROC>("LibMain"), nullptr);
  EXPECT_EQ(GetProcAddress(a.handle(), MAKEINTRESOURCE(5)), nullptr) << "no such ordinal";
  // Listed with an ordinal but kept out of the module's export list.
  EXPECT_EQ(GetProcAddress(a.handle(), MAKEINTRESOURCE(9)), nullptr);
  EXPECT_EQ(a.Get<FARPROC>("TmNotExported"), nullptr);
  // What the module imports from the platform is not its own entry point.
  EXPECT_EQ(a.Get<FARPROC>("LoadString"), nullptr);
  // test_module.cpp does not call this function, so the check also catches a lookup that goes on
  // to search the platform's symbols when the module has none of that name.
  EXPECT_EQ(a.Get<FARPROC>("GlobalAlloc"), nullptr);
  EXPECT_EQ(GetProcAddress(0, "TmBump"), nullptr);
  EXPECT_EQ(GetProcAddress(a.handle(), nullptr), nullptr);
}

TEST(KernelModules, ModuleFileNameAndHandle) {
  LoadedModule a("kernel_module_a");
  ASSERT_GE(a.handle(), 32);
  char path[512];
  int n = GetModuleFileName(a.handle(), path, sizeof path);
  EXPECT_EQ(n, static_cast<int>(std::strlen(path)));
  // The reported path is compared with the canonical one, so symbolic links and relative parts
  // must already be resolved in it.
  EXPECT_EQ(fs::path(path), fs::canonical(kTestModules + "/kernel_module_a.so"));
  char small[5];
  // Five bytes hold four characters and the terminator, and the result counts the characters
  // without the terminator.
  EXPECT_EQ(GetModuleFileName(a.handle(), small, sizeof small), 4);
  EXPECT_EQ(GetModuleFileName(0, path, sizeof path), 0);

  EXPECT_EQ(GetModuleHandle("kernel_module_a"), a.handle());
  // The lookup ignores case and accepts the file suffix.
  EXPECT_EQ(GetModuleHandle("KERNEL_MODULE_A.SO"), a.handle());
  EXPECT_EQ(GetModuleHandle("kernel_module_b"), 0) << "not loaded";
}

TEST(KernelResources, LoadStringLimitsAndLengths) {
  LoadedModule a("kernel_module_a");
  ASSERT_GE(a.handle(), 32);
  struct Case {
    UINT id;
    int bufferSize;
    // The number of characters copied, without the terminator.
    int result;
    const char* text;  // null: the buffer stays untouched
  } cases[] = {
      {1, 64, 12, "Alpha module"},
      {1, 13, 12, "Alpha module"},
      {1, 12, 11, "Alpha modul"},
      {1, 2, 1, "A"},
      {1, 1, 0, ""},
      {1, 0, 0, nullptr},
      {1, -1, 0, nullptr},
      {5, 64, 0, ""},  // an empty string
      {3, 64, 0, ""},  // no such string
      {7, 64, 20, "alpha: \"quoted\"\tand\\"},
      {65535, 64, 7, "last id"},
  };
  // "Alpha module" has 12 characters, so a size of 13 takes it whole and 12 cuts it to 11 plus the
  // terminator. An absent string and an empty one look the same to the caller: result 0 and an
  // empty buffer. With size 0 or below there is no room even for the terminator, so nothing may be
  // written.
  for (const Case& c : cases) {
    char buffer[80];
    // The asterisks make an untouched buffer recognisable, and the 80 bytes exceed the largest
    // size passed.
    std::memset(buffer, '*', sizeof buffer);
    EXPECT_EQ(LoadString(a.handle(), c.id, buffer, c.bufferSize), c.result) << c.id << "/" << c.bufferSize;
    if (c.text) {
      EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.bufferSize;
    } else {
      EXPECT_EQ(buffer[0], '*');
    }
  }
  char buffer[8] = "xx";
  EXPECT_EQ(LoadString(0, 1, buffer, sizeof buffer), 0) << "no module";
  EXPECT_EQ(LoadString(a.handle(), 1, nullptr, 10), 0);
}

TEST(KernelResources, DialogTemplates) {
  LoadedModule a("kernel_module_a");
  ASSERT_GE(a.handle(), 32);
  const w16::DialogTemplate* d = w16::FindDialogTemplate(a.handle(), MAKEINTRESOURCE(100));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->style, static_cast<DWORD>(WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT));
  EXPECT_EQ(d->x, 10);
  EXPECT_EQ(d->y, 20);
  EXPECT_EQ(d->cx, 200);
  EXPECT_EQ(d->cy, 120);
  EXPECT_EQ(d->caption, "alpha dialog");
  EXPECT_EQ(d->fontName, "Helv");
  EXPECT_EQ(d->fontSize, 8);
  // This must stop the test when it fails, because the loop below indexes the four expected
  // entries by the item count.
  ASSERT_EQ(d->items.size(), 4u);
  struct Expected {
    i16 id;
    const char* className;
    const char* text;
    DWORD style;
    i16 x, y, cx, cy;
  } expected[] = {
      {1, "button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 150, 100, 40, 14},
      {230, "edit", "12", ES_RIGHT | WS_TABSTOP, 5, 5, 30, 12},  // from the included file
      {231, "combobox", "", CBS_DROPDOWNLIST, 5, 20, 60, 50},
      {-1, "Pk3dSlider2", "", 0x0004 | WS_TABSTOP, 5, 80, 100, 12},
  };
  // Items are compared by position, so their order in the template counts as well as their
  // contents.
  for (size_t i = 0; i < d->items.size(); ++i) {
    const w16::DialogItem& item = d->items[i];
    const Expected& e = expected[i];
    EXPECT_EQ(item.id, e.id) << i;
    EXPECT_EQ(item.className, e.className) << i;
    EXPECT_EQ(item.text, e.text) << i;
    EXPECT_EQ(item.style, e.style) << i;
    EXPECT_EQ(item.x, e.x) << i;
    EXPECT_EQ(item.y, e.y) << i;
    EXPECT_EQ(item.cx, e.cx) << i;
    EXPECT_EQ(item.cy, e.cy) << i;
  }
  // Names: "#100" is id 100; text names compare without case.
  EXPECT_EQ(w16::FindDialogTemplate(a.handle(), "#100"), d);
  const w16::DialogTemplate* small = w16::FindDialogTemplate(a.handle(), "small");
  ASSERT_NE(small, nullptr);
  // A dialog without controls is valid and must not be mistaken for a missing one.
  EXPECT_TRUE(small->items.empty());
  EXPECT_EQ(small->style, static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU));
  EXPECT_EQ(w16::FindDialogTemplate(a.handle(), MAKEINTRESOURCE(101)), nullptr);
  // The number does not fit 16 bits. Cut down to them it would become 16960, so it must be refused
  // rather than wrapped.
  EXPECT_EQ(w16::FindDialogTemplate(a.handle(), "#1000000"), nullptr);
  EXPECT_EQ(w16::FindDialogTemplate(0, MAKEINTRESOURCE(100)), nullptr);
}

struct DibExpectation {
  const char* module;
  // Either a text or a number in pointer form. It must not be streamed into a failure message,
  // since a number would be read as an address.
  LPCSTR name;
  // colours is the number of colour-table entries, 0 for 24-bit pixels.
  int width, height, bpp, colours;
  std::vector<u8> table;  // the first colour-table bytes (blue, green, red, 0)
  std::vector<u8> bits;   // all pixel bytes, bottom row first, padded rows
};

TEST(KernelResources, BitmapsArePackedDibs) {
  // Packed pixels start at the high bits: at 4 bits, 0x01 0x23 0x00 holds the pixels 0, 1, 2, 3,
  // 0, and at 1 bit, 0xAA 0xC0 holds the ten pixels 1010101011. The remaining bytes pad the row.
  const DibExpectation cases[] = {
      {"kernel_module_a", MAKEINTRESOURCE(401), 3, 2, 8, 256,
       {0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0},
       {2, 2, 0, 0, /* top row: */ 1, 0, 2, 0}},
      {"kernel_module_b", MAKEINTRESOURCE(401), 3, 2, 24, 0, {},
       {0x60, 0x50, 0x40, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0, 0, 0,
        0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x60, 0x50, 0x40, 0, 0, 0}},
      {"kernel_module_a", "logo", 5, 1, 4, 16, {0, 0, 0, 0, 0, 0, 0x80, 0}, {0x01, 0x23, 0x00, 0x00}},
      {"kernel_module_b", "#402", 10, 2, 1, 2, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0},
       {0x00, 0x00, 0, 0, 0xAA, 0xC0, 0, 0}},
  };
  for (const DibExpectation& c : cases) {
    LoadedModule m(c.module);
    ASSERT_GE(m.handle(), 32);
    const std::vector<u8>* dib = w16::FindBitmapResource(m.handle(), c.name);
    ASSERT_NE(dib, nullptr) << c.module;
    BITMAPINFOHEADER h;
    ASSERT_GE(dib->size(), sizeof h);
    // The header is copied out because the byte vector is not a BITMAPINFOHEADER object to read in
    // place.
    std::memcpy(&h, dib->data(), sizeof h);
    // Rows are rounded up to 32 bits: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 units,
    // so 12 bytes.
    int stride = (c.width * c.bpp + 31) / 32 * 4;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bpp);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.biClrUsed, static_cast<DWORD>(c.colours));
    EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(stride * c.height));
    // Header, colour table and pixels must follow each other without gaps. For the 8-bit bitmap
    // that is 40 + 1024 + 8 = 1072 bytes. The iterator arithmetic below relies on this size.
    ASSERT_EQ(dib->size(), 40u + 4u * c.colours + static_cast<size_t>(stride) * c.height);
    EXPECT_EQ(std::vector<u8>(dib->begin() + 40, dib->begin() + 40 + c.table.size()), c.table);
    EXPECT_EQ(std::vector<u8>(dib->end() - static_cast<long>(c.bits.size()), dib->end()), c.bits) << c.bpp;
  }
}

TEST(KernelResources, CursorsAndMissingResources) {
  LoadedModule a("kernel_module_a");
  ASSERT_GE(a.handle(), 32);
  const w16::CursorResource* c = w16::FindCursorResource(a.handle(), MAKEINTRESOURCE(410));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->width, 32);
  EXPECT_EQ(c->height, 32);
  EXPECT_EQ(c->hotX, 3);
  EXPECT_EQ(c->hotY, 5);
  // One entry per pixel, row after row, so pixel x,y is at y * 32 + x. The index checks below need
  // the full size.
  ASSERT_EQ(c->pixels.size(), 32u * 32u);
  EXPECT_EQ(c->pixels[0], 1) << "X black at 0,0";
  EXPECT_EQ(c->pixels[31], 2) << "o white at 31,0";
  EXPECT_EQ(c->pixels[25], 3) << "~ inverted at 25,0";
  EXPECT_EQ(c->pixels[1 * 32 + 5], 0) << ". transparent at 5,1";
  EXPECT_EQ(c->pixels[31 * 32 + 31], 1) << "X black at 31,31 (rows top first)";

  EXPECT_EQ(w16::FindCursorResource(a.handle(), MAKEINTRESOURCE(411)), nullptr);
  EXPECT_EQ(w16::FindBitmapResource(a.handle(), MAKEINTRESOURCE(400)), nullptr);
  // "logo" exists and case is ignored, so only the extra character makes this name differ. A
  // comparison of the common beginning would wrongly match.
  EXPECT_EQ(w16::FindBitmapResource(a.handle(), "LOGO2"), nullptr);
  EXPECT_TRUE(w16::IsModuleInstance(a.handle()));
  EXPECT_FALSE(w16::IsModuleInstance(0));
}

}  // namespace
