// The fxhost command end to end: the built executable run on the test effect (a plug-in whose
// render writes the complement of every source byte), on the built-in clip and on BMP files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/bmp.h"
#include "host/clip.h"

#ifndef FXHOST_PATH
#error "FXHOST_PATH names the fxhost executable"
#endif

namespace {

namespace fs = std::filesystem;
using fxhost::Picture;

const std::string kTestPlugin = std::string(FX_PLUGIN_DIR) + "/test/testfx_plain";
// The dialog test effect: a 5-byte block whose byte 0 is edited in edit 210.
const std::string kDialogPlugin = std::string(FX_PLUGIN_DIR) + "/test/dialogfx_plain";
const std::string kDialogDefaultKeysPlugin = std::string(FX_PLUGIN_DIR) + "/test/dialogfx_defaultkeys";
// Forms whose dialog answers 1 for Cancel as for OK.
const std::string kDialogLightPlugin = std::string(FX_PLUGIN_DIR) + "/test/dialogfx_light";
const std::string kDialogMirrorscopePlugin = std::string(FX_PLUGIN_DIR) + "/test/dialogfx_mirrorscope";
const std::vector<u8> kDialogDefaults = {0x0F, 0xA1, 0xA2, 0xA3, 0xA4, 0x0F, 0xA1, 0xA2, 0xA3, 0xA4};

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, so a missing output shows up in the text
// checks of the tests.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Fxhost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time apart. The folder is
    // emptied first in case an earlier process with the same id left files behind.
    dir_ = fs::temp_directory_path() /
           ("fxhost_e2e_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs fxhost with the arguments (paths without spaces) and an optional plug-in folder.
  Result Run(const std::string& args, const std::string& pluginDir = FX_PLUGIN_DIR) {
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    // The assignment before the command sets the plug-in folder for that one process only. The
    // arguments are not quoted, so the shell splits them at spaces. Input comes from /dev/null, so
    // the program cannot sit waiting for a terminal.
    const std::string command = "FX_PLUGIN_DIR='" + pluginDir + "' '" FXHOST_PATH "' " + args +
                                " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int raw = std::system(command.c_str());
    Result r;
    // std::system returns a wait status, not an exit code, so it has to be unpacked. The value -1
    // stands for a command that did not exit normally, and no test expects it.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string WriteBmp(const std::string& name, const Picture& p) {
    std::string error;
    EXPECT_TRUE(fxhost::WriteBmpFile(Path(name), p, error)) << error;
    return Path(name);
  }

  Picture ReadBmp(const std::string& path) {
    Picture p;
    std::string error;
    EXPECT_TRUE(fxhost::ReadBmpFile(path, p, error)) << error;
    return p;
  }

  void WriteBytes(const std::string& name, const std::vector<u8>& bytes) {
    // The stream is a temporary, so it is closed and flushed at the end of the statement, before a
    // later Run opens the file.
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }

  std::vector<u8> ReadBytes(const std::string& name) {
    std::vector<u8> bytes;
    EXPECT_TRUE(fxhost::ReadWholeFile(Path(name), bytes)) << name;
    return bytes;
  }

  // Writes the script and runs an edit of the key file `keys` with it.
  Result Edit(const std::string& plugin, const std::string& script, const std::string& extra = "") {
    // As in WriteBytes, the temporary stream closes here, so the script is complete on disk when
    // fxhost starts. The key file is not created here: a test that needs one writes it first, and
    // otherwise the edit starts without one.
    std::ofstream(Path("script.txt")) << script;
    return Run("edit " + plugin + " --keys " + Path("keys") + " --script " + Path("script.txt") +
               " --frames 4 --size 64x48 " + extra);
  }

  // The names in a folder of the test's.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Path(folder))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};


// Every pixel of `got` is the complement of `source` (both read as 24-bit colours).
void ExpectComplement(const Picture& got, const Picture& source, const std::string& what) {
  // The sizes must agree before the loop, since it reads both pictures at the same coordinates.
  // The ASSERT returns from this helper only, so the calling test goes on.
  ASSERT_EQ(got.width, source.width) << what;
  ASSERT_EQ(got.height, source.height) << what;
  // Mismatches are counted and reported once, so a wholly wrong picture gives one failure and not
  // one per pixel.
  int wrong = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x) {
      const RGBQUAD a = fxhost::PixelAt(got, x, y);
      const RGBQUAD b = fxhost::PixelAt(source, x, y);
      wrong += a.rgbRed != 255 - b.rgbRed || a.rgbGreen != 255 - b.rgbGreen ||
               a.rgbBlue != 255 - b.rgbBlue;
    }
  EXPECT_EQ(wrong, 0) << what;
}

TEST_F(Fxhost, HelpAndUsageErrors) {
  // Help that was asked for goes to standard output with status 0; the same usage text after a
  // mistake goes to standard error with status 1.
  for (const char* args : {"--help", "list --help", "info --help", "render --help", "edit --help"}) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_NE(r.out.find("usage: fxhost"), std::string::npos) << args;
  }
  const std::string plugin = kTestPlugin + " ";
  // These cover no command, an unknown command, options that are missing, have no value or have a
  // value out of range, and commands without a plug-in. The tests below expect status 2 for bad
  // input files and 3 for plug-ins that fail.
  const std::vector<std::string> usageErrors = {
      "", "bogus", "render " + plugin, "render " + plugin + "--out x --size 0x5",
      "render " + plugin + "--out x --tv 24", "render " + plugin + "--out x --frames -3",
      "render " + plugin + "--out x --colour red", "render " + plugin + "--out x --mask",
      "render --out x", "info", "edit " + plugin};
  for (const std::string& args : usageErrors) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("usage: fxhost"), std::string::npos) << args;
  }
}

TEST_F(Fxhost, RendersTheBuiltInClip) {
  const Result r = Run("render " + kTestPlugin + " --frames 3 --size 40x30 --out " + Path("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("rendered 3 of 3 frames (40 x 30) through Test Effect (Pelko zqTX)"),
            std::string::npos)
      << r.out;
  for (int i = 0; i < 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "out/frame_%04d.bmp", i);
    const Picture got = ReadBmp(Path(name));
    EXPECT_EQ(got.bitCount, 24);
    // The expected source is generated again with the same size, frame number and frame count that
    // the program was given, then compared as a complement.
    ExpectComplement(got, fxhost::GenerateClipFrame(40, 30, i, 3), name);
  }
  // Numbering starts at 0, so three frames end at 0002 and a fourth file would mean one frame too
  // many.
  EXPECT_FALSE(fs::exists(Path("out/frame_0003.bmp")));
}

// --time adds exactly one line, in a form that scripts read.
TEST_F(Fxhost, TimeAddsOneLineOfFrameTimes) {
  const Result r = Run("render " + kTestPlugin + " --frames 4 --size 40x30 --time --out " + Path("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::regex line(
      "\ntime per frame: plug-in median [0-9]+\\.[0-9]{3} ms, min [0-9]+\\.[0-9]{3} ms over 4 frames; "
      "plain copy median [0-9]+\\.[0-9]{3} ms\n$");
  EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
  EXPECT_TRUE(fs::exists(Path("out/frame_0003.bmp")));
}

TEST_F(Fxhost, RendersBmpFilesOfEachDepth) {
  // An 8-bit frame (converted to 24 bits by the plug-in) and a 24-bit frame of the same size.
  Picture grey = fxhost::MakePicture(9, 5, 8);
  // Rows of 9 bytes are padded to 12, so the five rows hold 60 bytes. The cast wraps values above
  // 255: index 52 gives 260, stored as 4.
  for (size_t i = 0; i < grey.bits.size(); ++i) grey.bits[i] = static_cast<u8>(i * 5);
  const Picture colour = fxhost::GenerateClipFrame(9, 5, 0, 1);
  const std::string a = WriteBmp("a.bmp", grey);
  const std::string b = WriteBmp("b.bmp", colour);
  // Both files follow one --in and become frames 0 and 1 in that order, so a single clip mixes two
  // depths.
  const Result r = Run("render " + kTestPlugin + " --in " + a + " " + b + " --tv 30 --out " + Path("out"));
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectComplement(ReadBmp(Path("out/frame_0000.bmp")), grey, "8-bit frame");
  ExpectComplement(ReadBmp(Path("out/frame_0001.bmp")), colour, "24-bit frame");
}

TEST_F(Fxhost, MasksAndNoMask) {
  const Picture frame = fxhost::GenerateClipFrame(8, 4, 0, 1);
  const std::string in = WriteBmp("in.bmp", frame);
  // Left half masked out (0), right half selected (255).
  Picture mask = fxhost::MakePicture(8, 4, 8);
  // All rows of the mask are alike, so the bottom-up row order makes no difference here. A width
  // of 8 needs no padding, which lets y * 8 + x address the pixel directly.
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) mask.bits[y * 8 + x] = 255;
  const std::string maskFile = WriteBmp("mask.bmp", mask);

  Result r = Run("render " + kTestPlugin + " --in " + in + " --mask " + maskFile + " --out " + Path("m"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture masked = ReadBmp(Path("m/frame_0000.bmp"));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const RGBQUAD got = fxhost::PixelAt(masked, x, y);
      const RGBQUAD src = fxhost::PixelAt(frame, x, y);
      EXPECT_EQ(got.rgbGreen, x < 4 ? src.rgbGreen : 255 - src.rgbGreen) << x << "," << y;
    }

  // "No mask": the frame comes back unchanged.
  r = Run("render " + kTestPlugin + " --in " + in + " --no-mask --out " + Path("n"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The raw bytes can be compared because both pictures are 24-bit and a row of 8 pixels is
  // exactly 24 bytes, with no padding that could differ.
  EXPECT_EQ(ReadBmp(Path("n/frame_0000.bmp")).bits, frame.bits);

  // A mask of another size is a bad input file.
  const std::string small = WriteBmp("small.bmp", fxhost::MakePicture(4, 4, 8));
  r = Run("render " + kTestPlugin + " --in " + in + " --mask " + small + " --out " + Path("s"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the mask is 4 x 4, the clip 8 x 4"), std::string::npos) << r.err;
}

TEST_F(Fxhost, BadInputFiles) {
  // The file has the right signature but ends after five bytes, inside the 14-byte BMP file
  // header, so the length has to be checked before the fields are used.
  WriteBytes("broken.bmp", {'B', 'M', 1, 2, 3});
  Result r = Run("render " + kTestPlugin + " --in " + Path("broken.bmp") + " --out " + Path("o"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("broken.bmp: the file is too short"), std::string::npos) << r.err;

  r = Run("render " + kTestPlugin + " --in " + Path("missing.bmp") + " --out " + Path("o"));
  EXPECT_EQ(r.status, 2);

  // The test effect's keys are 14 bytes: 13 and 15 are refused.
  for (size_t size : {13u, 15u}) {
    WriteBytes("keys", std::vector<u8>(size, 1));
    r = Run("render " + kTestPlugin + " --frames 1 --size 8x8 --keys " + Path("keys") + " --out " + Path("o"));
    EXPECT_EQ(r.status, 2) << size;
    EXPECT_NE(r.err.find("holds " + std::to_string(size) + " bytes"), std::string::npos) << r.err;
  }
  // The exact size, 7 bytes for Start and 7 for End, is accepted with the same filling, so the
  // refusals above come from the length and not from the contents.
  WriteBytes("keys", std::vector<u8>(14, 1));
  r = Run("render " + kTestPlugin + " --frames 1 --size 8x8 --keys " + Path("keys") + " --out " + Path("o"));
  EXPECT_EQ(r.status, 0) << r.err;
}

// A folder, a device or a pipe named as an input file is refused with one line, before
// anything is read from it (a pipe without a writer would block, a device never end).
TEST_F(Fxhost, InputsThatAreNotFilesAreRefused) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const std::string good = WriteBmp("good.bmp", fxhost::GenerateClipFrame(8, 8, 0, 1));
  std::ofstream(Path("script.txt")) << "click 2\n";
  struct Input {
    std::string path;
    std::string reason;
  };
  const Input inputs[] = {{Path("folder"), "is a folder, not a file"},
                          {"/dev/zero", "is a device, not a file"},
                          {Path("pipe"), "is a pipe, not a file"}};
  const std::string render = "render " + kTestPlugin + " --out " + Path("o") + " ";
  for (const Input& input : inputs) {
    const std::string commands[] = {
        render + "--in " + input.path,
        render + "--in " + good + " --mask " + input.path,
        render + "--frames 1 --size 8x8 --keys " + input.path,
        "edit " + kDialogPlugin + " --frames 1 --size 8x8 --keys " + input.path + " --script " +
            Path("script.txt"),
        "edit " + kDialogPlugin + " --frames 1 --size 8x8 --keys " + Path("keys") + " --script " +
            input.path,
    };
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const Result r = Run(command);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "fxhost: " + input.path + ": " + input.reason + "\n");
    }
  }
  EXPECT_FALSE(fs::exists(Path("keys")));
}

// A limit of the host's is status 2 with its reason; a plug-in's refusal is status 3 with the
// plug-in's own message and the frame number, and says how many frames were written.
TEST_F(Fxhost, TheSideThatFailedDecidesTheStatus) {
  Result r = Run("render " + kTestPlugin + " --size 32767x32767 --frames 1 --out " + Path("o"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("frames of 32767 x 32767 are too large for the host"), std::string::npos)
      << r.err;

  // More rows than the plug-in's row arithmetic takes.
  r = Run("render " + kTestPlugin + " --size 6x32000 --frames 2 --out " + Path("tall"));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "plug-in: The image dimensions are too large.\n"
            "fxhost: frame 0: the plug-in refused it: The image dimensions are too large.\n"
            "fxhost: stopped after writing 0 of 2 frames into " + Path("tall") + "\n");
  EXPECT_TRUE(Names("tall").empty());

  // A key whose End value is out of range: frame 0 renders, frame 1 (halfway) is refused.
  const std::string swirl = std::string(FX_PLUGIN_DIR) + "/swirl";
  if (!fs::exists(swirl + ".so")) GTEST_SKIP() << "no swirl module";
  WriteBytes("keys", {0xD0, 0x02, 0, 0, 0xFF, 0x7F, 0, 0});  // twist 720, then 32767
  r = Run("render " + swirl + " --size 16x12 --frames 3 --keys " + Path("keys") + " --out " +
          Path("swirl"));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("fxhost: frame 1: the plug-in refused it: The twist must be within the "
                       "range (1..720) degrees.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("stopped after writing 1 of 3 frames"), std::string::npos) << r.err;
  EXPECT_EQ(Names("swirl"), std::vector<std::string>{"frame_0000.bmp"});
}

// Each frame file is written beside its target and renamed over it: a render leaves only
// whole frames, and one that cannot write a frame stops there and says so.
TEST_F(Fxhost, FramesReplaceTheirFilesWhole) {
  fs::create_directories(Path("o/frame_0001.bmp"));
  Result r = Run("render " + kTestPlugin + " --size 8x6 --frames 3 --out " + Path("o"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("fxhost: " + Path("o/frame_0001.bmp") + ": cannot be written"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("stopped after writing 1 of 3 frames"), std::string::npos) << r.err;
  EXPECT_EQ(Names("o"), (std::vector<std::string>{"frame_0000.bmp", "frame_0001.bmp"}));
  EXPECT_TRUE(fs::is_directory(Path("o/frame_0001.bmp")));

  fs::remove_all(Path("o"));
  r = Run("render " + kTestPlugin + " --size 8x6 --frames 3 --out " + Path("o"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names("o"),
            (std::vector<std::string>{"frame_0000.bmp", "frame_0001.bmp", "frame_0002.bmp"}));
}

// Where the plug-in's answer is 1 for Cancel too (Light's and Mirrorscope's forms, a new
// request to a plug-in without new keys), only keys that came back changed are written.
TEST_F(Fxhost, AnAnswerThatCannotTellOkFromCancelWritesOnlyChangedKeys) {
  for (const std::string& plugin : {kDialogLightPlugin, kDialogMirrorscopePlugin}) {
    SCOPED_TRACE(plugin);
    fs::remove(Path("keys"));
    Result r = Edit(plugin, "type 210 42\nclick 2\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("result 1 (keys unchanged)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("(OK)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("keys unchanged: " + Path("keys") + " not written"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(Path("keys")));

    r = Edit(plugin, "type 210 42\nclick 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("result 1 (OK)"), std::string::npos) << r.out;
    std::vector<u8> expected = kDialogDefaults;
    expected[0] = 42;
    EXPECT_EQ(ReadBytes("keys"), expected);
  }
  // A plain plug-in has no new keys: it answers 1 and opens no dialog.
  for (bool existing : {false, true}) {
    fs::remove(Path("keys"));
    if (existing) WriteBytes("keys", std::vector<u8>(10, 0x55));
    const Result r = Edit(kDialogPlugin, "click 1\n", "--new");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("result 1 (keys unchanged)"), std::string::npos) << r.out;
    EXPECT_EQ(fs::exists(Path("keys")), existing);
    if (existing) {
      EXPECT_EQ(ReadBytes("keys"), std::vector<u8>(10, 0x55));
    }
  }
}

TEST_F(Fxhost, PluginsThatCannotBeLoaded) {
  Result r = Run("render " + Path("nothing_here") + " --frames 1 --out " + Path("o"));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
  r = Run("info nothing_here");
  EXPECT_EQ(r.status, 3);
}

TEST_F(Fxhost, ListsTheFolderAndSkipsBrokenModules) {
  // A folder of its own is used so that the list holds one good module and one broken one,
  // whatever else the normal plug-in folder contains.
  const fs::path folder = dir_ / "plugins";
  fs::create_directories(folder);
  fs::copy_file(kTestPlugin + ".so", folder / "testfx_plain.so");
  fs::copy_file(kTestPlugin + ".res", folder / "testfx_plain.res");
  // The broken module has a resource file too, so it is a complete pair by name and fails only
  // when it is loaded.
  std::ofstream(folder / "broken.so") << "not a module";
  std::ofstream(folder / "broken.res") << "";
  const Result r = Run("list", folder.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("testfx_plain"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Pelko zqTX"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Test Effect"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("14 bytes"), std::string::npos) << r.out;
  // The broken module must not appear in the list itself. It is reported as a warning on standard
  // error, and the command still ends with status 0.
  EXPECT_EQ(r.out.find("broken"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("warning: skipped"), std::string::npos) << r.err;
}

TEST_F(Fxhost, InfoShowsTheRecordAndTheDefaultKeys) {
  const Result r = Run("info " + kTestPlugin + " --thumbnail " + Path("thumb.bmp"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("identifier:     Pelko zqTX"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("category:       Test"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("key size:       14 bytes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("host words:     0 0 0 1 1 1 0"), std::string::npos) << r.out;
  // The two 7-byte halves add up to the 14-byte key size shown above. Matching them as one string
  // also fixes the order, Start before End.
  EXPECT_NE(r.out.find("default Start key (7 bytes):\n  0000: 11 22 33 44 55 66 77\n"
                       "default End key (7 bytes):\n  0000: 11 22 33 44 55 66 77\n"),
            std::string::npos)
      << r.out;
  const Picture thumbnail = ReadBmp(Path("thumb.bmp"));
  EXPECT_EQ(thumbnail.width, 32);
  EXPECT_EQ(thumbnail.height, 32);
  EXPECT_EQ(thumbnail.bitCount, 24);
}

TEST_F(Fxhost, EditWritesTheKeysOnOkOnly) {
  // OK: a missing key file is created from the defaults with the edit.
  Result r = Edit(kDialogPlugin, "type 210 42\nclick 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("result 1 (OK)"), std::string::npos) << r.out;
  std::vector<u8> expected = kDialogDefaults;
  expected[0] = 42;
  EXPECT_EQ(ReadBytes("keys"), expected);

  // OK with End selected: the file still holds Start, then End.
  r = Edit(kDialogPlugin, "click 9901\ntype 210 7\nclick 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  expected[5] = 7;
  EXPECT_EQ(ReadBytes("keys"), expected);

  // Cancel, and a script that runs out, leave the file as it was; the plug-in's messages are
  // shown.
  r = Edit(kDialogPlugin, "type 210 300\ntype 210 99\nclick 2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("result 2 (Cancel)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("plug-in: The value must be within the range (0..255)."), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes("keys"), expected);
  r = Edit(kDialogPlugin, "type 210 99\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes("keys"), expected);
}

TEST_F(Fxhost, EditNewStartsFromTheDefaults) {
  // The old file has a valid length, so it would be accepted as it is. Finding the defaults
  // afterwards shows that --new ignored its contents and that OK wrote over them.
  WriteBytes("keys", std::vector<u8>(10, 0x55));
  const Result r = Edit(kDialogDefaultKeysPlugin, "click 1\n", "--new");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("new request"), std::string::npos) << r.out;
  EXPECT_EQ(ReadBytes("keys"), kDialogDefaults);
}

TEST_F(Fxhost, EditSavesThePanes) {
  const std::string preview = Path("preview.bmp");
  // The pane is saved while the dialog is still open, before the click that cancels it. The
  // picture therefore exists afterwards, while no key file does.
  const Result r = Edit(kDialogPlugin, "wait 900\nsave " + preview + " ZRPREW#0\nclick 2\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Picture pane = ReadBmp(preview);
  EXPECT_GT(pane.width, 0);
  EXPECT_FALSE(fs::exists(Path("keys")));
}

TEST_F(Fxhost, EditRefusesBadKeyFilesAndScripts) {
  WriteBytes("keys", std::vector<u8>(9, 0));
  Result r = Edit(kDialogPlugin, "click 1\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("holds 9 bytes"), std::string::npos) << r.err;
  // A key file that was refused must be left untouched, not replaced by defaults.
  EXPECT_EQ(ReadBytes("keys").size(), 9u);

  // The bad key file has to go first, or its error would come up again in place of the script
  // error.
  fs::remove(Path("keys"));
  // The first line is a valid OK that would write the keys if the edit were completed. No key file
  // may appear, so a mistake further down must keep that result from being saved.
  r = Edit(kDialogPlugin, "click 1\nfrobnicate 3\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("keys")));

  // A plug-in without a dialog fails the request.
  r = Edit(kTestPlugin, "click 1\n");
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_FALSE(fs::exists(Path("keys")));
}

}  // namespace
