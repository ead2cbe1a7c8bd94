// The resource compiler: scripts that compile, and faulty scripts and pixmaps that stop it
// with the file and line of the fault, a non-zero exit status and no output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the resource compiler as a separate process and judges it by its exit status, its messages
// and the file it leaves. Tests write scripts and pixmaps into the fixture's folder with Write,
// then call Compile, which always starts from main.rc and refreshes errors_, and then look at
// Output. The folder is created before each test and removed after it, so input and output never
// carry over from one test to another.
class Rescomp : public ::testing::Test {
 protected:
  // The process id and the test name together give each running test its own folder. It is removed
  // first in case an earlier run with the same id left one behind.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("kernel_rescomp_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Binary mode keeps the bytes and line ends exactly as given. The stream is a temporary that
  // closes at the end of the statement, so the file is complete before the compiler starts.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }

  // Runs rescomp on main.rc; returns its exit status and keeps what it wrote on stderr.
  int Compile() {
    std::string command = std::string(RESCOMP_PATH) + " " + (folder_ / "main.rc").string() + " " +
                          Output().string() + " 2>" + (folder_ / "stderr.txt").string();
    // system waits for the command to end, so the error file can be read straight afterwards.
    int status = std::system(command.c_str());
    std::ifstream in(folder_ / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    errors_ = text.str();
    // The raw status must be decoded first. -1 stands for an end without an exit status, such as a
    // signal, and cannot equal the 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path Output() const { return folder_ / "main.res"; }

  fs::path folder_;
  // Replaced by each Compile, and empty when the compiler printed nothing.
  std::string errors_;
};

TEST_F(Rescomp, AScriptWithEveryStatementCompiles) {
  // Besides the statements, the script covers a variable used as a string and as a caption, an id
  // in hexadecimal (0x14 is 20), text beyond ASCII, a trailing comment and an include inside an
  // open dialog.
  Write("main.rc",
        "# comment\n"
        "set NAME \"Star\"\n"
        "string 310 ${NAME}\n"
        "string 0x14 \"caf\xC3\xA9\"   # trailing comment\n"
        "export 1 WEP\n"
        "bitmap 401 \"p.pix\"\n"
        "cursor 410 \"c.pix\"\n"
        "dialog 100 0 0 100 50\n"
        "  style WS_POPUP|DS_MODALFRAME\n"
        "  caption ${NAME}\n"
        "  font 8 \"Helv\"\n"
        "  include \"items.rc\"\n"
        "end\n");
  // The style joins a named constant and a plain number, and both forms must be accepted in one
  // expression.
  Write("items.rc", "control 1 \"button\" \"OK\" 1 2 3 4 BS_DEFPUSHBUTTON | 0x10000\n");
  // Here # is a pixel character and must not start a comment, neither in its colour line nor in
  // the row. The blank line after the last row is allowed, unlike text there.
  Write("p.pix", "pixmap 2 1 8\ncolour a 000000\ncolour # 102030\nrows\na#\n\n");
  // Counted from 0, the hot spot 1 1 is the last valid place in a 2 by 2 cursor.
  Write("c.pix", "pixmap 2 2 1\nhotspot 1 1\nrows\n.X\no~\n");
  ASSERT_EQ(Compile(), 0) << errors_;
  EXPECT_EQ(errors_, "");
  std::ifstream in(Output(), std::ios::binary);
  // Eight bytes, the line end included, so a file cut short or written with other line ends does
  // not match.
  std::string magic(8, '\0');
  in.read(magic.data(), 8);
  EXPECT_EQ(magic, "FXRES01\n");
  // The temporary name beside the output must be gone after success.
  EXPECT_FALSE(fs::exists(folder_ / "main.res.tmp"));
}

TEST_F(Rescomp, FaultsStopTheCompilerWithFileAndLine) {
  const std::string kPixHeader = "pixmap 2 2 24\ncolour a 000000\nrows\n";
  struct Case {
    const char* what;
    // File name to contents. An entry for main.rc is required, as Compile starts there.
    std::map<std::string, std::string> files;
    // Matched anywhere in the message, so a folder may stand before the file name. An expectation
    // ending in "error:" fixes the place but not the wording. A duplicate is reported at its
    // second definition, an unclosed dialog at the line that opened it, and too many colours with
    // the file alone.
    std::string expected;  // a part of the message, with file:line
  } cases[] = {
      {"unknown statement", {{"main.rc", "string 1 \"a\"\nfrobnicate 2\n"}}, "main.rc:2: error: unknown statement"},
      {"bad number", {{"main.rc", "string 1x \"a\"\n"}}, "main.rc:1: error:"},
      {"id out of range", {{"main.rc", "\nstring 65536 \"a\"\n"}}, "main.rc:2: error:"},
      {"unterminated text", {{"main.rc", "string 1 \"abc\n"}}, "main.rc:1: error: a text without its closing quote"},
      {"unknown escape", {{"main.rc", "string 1 \"a\\qb\"\n"}}, "main.rc:1: error: unknown escape"},
      {"text missing", {{"main.rc", "string 1\n"}}, "main.rc:1: error:"},
      {"undefined variable", {{"main.rc", "set A 1\nstring ${B} \"x\"\n"}}, "main.rc:2: error: undefined ${B}"},
      {"duplicate string", {{"main.rc", "string 1 \"a\"\n\nstring 1 \"b\"\n"}}, "main.rc:3: error: string 1 is defined twice"},
      {"duplicate export name", {{"main.rc", "export 1 WEP\nexport 2 WEP\n"}}, "main.rc:2: error:"},
      {"end without dialog", {{"main.rc", "end\n"}}, "main.rc:1: error: 'end' without a dialog"},
      {"dialog without end", {{"main.rc", "string 1 \"a\"\ndialog 1 0 0 10 10\n  caption \"x\"\n"}}, "main.rc:2: error: dialog 1 has no 'end'"},
      {"statement outside its place", {{"main.rc", "dialog 1 0 0 10 10\n  string 1 \"x\"\nend\n"}}, "main.rc:2: error:"},
      {"unknown style", {{"main.rc", "dialog 1 0 0 10 10\n  control 1 \"button\" \"\" 0 0 1 1 BS_PUSHBUTON\nend\n"}}, "main.rc:2: error: unknown style BS_PUSHBUTON"},
      {"short control", {{"main.rc", "dialog 1 0 0 10 10\n  control 1 \"button\" \"\" 0 0 1\nend\n"}}, "main.rc:2: error:"},
      {"coordinate out of range", {{"main.rc", "dialog 1 0 0 40000 10\nend\n"}}, "main.rc:1: error:"},
      {"fault in an included file", {{"main.rc", "string 1 \"a\"\ninclude \"inc.rc\"\n"}, {"inc.rc", "# c\n\nbogus\n"}}, "inc.rc:3: error: unknown statement"},
      {"missing include", {{"main.rc", "include \"gone.rc\"\n"}}, "main.rc:1: error: cannot open"},
      {"include cycle", {{"main.rc", "include \"main.rc\"\n"}}, "main.rc:1: error: includes nested too deeply"},
      {"missing pixmap", {{"main.rc", "bitmap 1 \"gone.pix\"\n"}}, "main.rc:1: error: cannot open"},
      {"short pixmap row", {{"main.rc", "bitmap 1 \"p.pix\"\n"}, {"p.pix", kPixHeader + "aa\na\n"}}, "p.pix:5: error: row 1 has 1 characters"},
      {"missing pixmap rows", {{"main.rc", "bitmap 1 \"p.pix\"\n"}, {"p.pix", kPixHeader + "aa\n"}}, "p.pix:5: error: expected 2 rows"},
      {"undefined colour", {{"main.rc", "bitmap 1 \"p.pix\"\n"}, {"p.pix", kPixHeader + "aa\nab\n"}}, "p.pix:5: error: undefined colour 'b'"},
      {"bad colour", {{"main.rc", "bitmap 1 \"p.pix\"\n"}, {"p.pix", "pixmap 1 1 24\ncolour a 12345\nrows\na\n"}}, "p.pix:2: error:"},
      {"bad depth", {{"main.rc", "bitmap 1 \"p.pix\"\n"}, {"p.pix", "pixmap 1 1 16\nrows\n.\n"}}, "p.pix:1: error:"},
      {"too many colours", {{"main.rc", "bitmap 1 \"p.pix\"\n"}, {"p.pix", "pixmap 1 1 1\ncolour a 000000\ncolour b 000001\ncolour c 000002\nrows\na\n"}}, "p.pix: error: 3 colours do not fit 1 bits per pixel"},
      {"text after the rows", {{"main.rc", "bitmap 1 \"p.pix\"\n"}, {"p.pix", kPixHeader + "aa\naa\nzz\n"}}, "p.pix:6: error:"},
      {"cursor character", {{"main.rc", "cursor 1 \"c.pix\"\n"}, {"c.pix", "pixmap 2 2 1\nhotspot 0 0\nrows\n..\n.Y\n"}}, "c.pix:5: error: 'Y' is not a cursor character"},
      {"hot spot outside", {{"main.rc", "cursor 1 \"c.pix\"\n"}, {"c.pix", "pixmap 2 2 1\nhotspot 2 0\nrows\n..\n..\n"}}, "c.pix:2: error: the hot spot lies outside"},
  };
  for (const Case& c : cases) {
    // Without a fresh folder, a pixmap or include from an earlier case could satisfy one that is
    // meant to find its file missing.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& [name, text] : c.files) Write(name, text);
    // Exactly 1, so that neither a crash nor the usage status 2 passes for a reported fault.
    EXPECT_EQ(Compile(), 1) << c.what;
    EXPECT_NE(errors_.find(c.expected), std::string::npos) << c.what << ": got " << errors_;
    // As the folder was emptied for this case, an output file found here could only come from this
    // run.
    EXPECT_FALSE(fs::exists(Output())) << c.what << ": no output after a fault";
  }
}

TEST_F(Rescomp, WrongUsageExitsWithStatus2) {
  int status = std::system((std::string(RESCOMP_PATH) + " only-one-argument 2>/dev/null").c_str());
  // The exit status has a meaning only when the process ended by exiting, so this is checked
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
