// fxhost edit in a window of its own, used by a person: an X server of its own (Xvfb), real
// input events (xdotool) and the window's pixels (xwd). What the window's OK writes must be what
// the scripted user's same edit writes, and what it shows what the scripted user saves; Cancel
// leaves the key file as it was. Skipped where Xvfb or xdotool (or xwd) is missing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/bmp.h"
#include "host/picture.h"

#ifndef FXHOST_PATH
#error "FXHOST_PATH names the fxhost executable"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Controls of the Brightness & Contrast dialog in dialog units (resources/bright/bright.rc);
// the window shows the dialog's client area, 2 pixels per unit.
struct Control {
  int x, y, cx, cy;
  int CentreX() const { return 2 * x + cx; }
  int CentreY() const { return 2 * y + cy; }
  int RightX() const { return 2 * (x + cx) - 1; }
  int LeftX() const { return 2 * x; }
};
constexpr Control kBrightnessSlider{94, 139, 90, 10};  // 260: -100..100, at 0
constexpr Control kContrastEdit{189, 154, 19, 12};     // 211: "0"
constexpr Control kOkButton{230, 8, 42, 16};
constexpr char kCaption[] = "Brightness & Contrast";

bool Installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const fs::path& path) {
  const std::vector<char> bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// A window's pixels as xwd dumps them (ZPixmap, 32 bits a pixel), as 0xRRGGBB.
struct Grab {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

int Shift(uint32_t mask) {
  int k = 0;
  while (mask && !(mask & 1u)) mask >>= 1, ++k;
  return k;
}

bool ReadXwd(const fs::path& path, Grab* out) {
  const std::vector<char> bytes = ReadAll(path);
  auto field = [&](size_t i) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(bytes[i * 4 + k]);
    return v;
  };
  if (bytes.size() < 100 || field(1) != 7 || field(2) != 2 || field(11) != 32) return false;
  const uint32_t width = field(4), height = field(5), lsbFirst = field(7) == 0, line = field(12);
  const uint32_t masks[3] = {field(14), field(15), field(16)};
  const size_t start = field(0) + static_cast<size_t>(field(19)) * 12;
  if (width == 0 || height == 0 || line < width * 4 || start + static_cast<size_t>(line) * height > bytes.size())
    return false;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels.clear();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = start + static_cast<size_t>(y) * line + x * 4;
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        const uint32_t byte = static_cast<unsigned char>(bytes[at + static_cast<size_t>(lsbFirst ? 3 - k : k)]);
        v = (v << 8) | byte;
      }
      uint32_t rgb = 0;
      for (uint32_t mask : masks) rgb = (rgb << 8) | (((v & mask) >> Shift(mask)) & 0xFFu);
      out->pixels.push_back(rgb);
    }
  return true;
}

// Starts a program with its output in a file; returns its process id.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& output,
            const std::vector<std::string>& environment = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::dup2(fd, 2);
  const int null = ::open("/dev/null", O_RDONLY);
  ::dup2(null, 0);
  for (const std::string& e : environment) ::putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Waits for the process at most `seconds`; its exit status, or -1 when it had to be killed.
int Reap(pid_t pid, int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FxhostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    dir_ = fs::temp_directory_path() /
           ("fxhost_window_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    StartServer();
  }

  void TearDown() override {
    if (server_ > 0) {
      ::kill(-server_, SIGTERM);
      Reap(server_, 5);
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Xvfb on a display it picks itself (-displayfd), so parallel runs do not collide.
  void StartServer() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    server_ = ::fork();
    if (server_ == 0) {
      ::setpgid(0, 0);
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
  }

  // Runs xdotool on the server; true when it succeeded.
  bool Xdotool(const std::string& args) {
    const std::string command = "DISPLAY=" + display_ + " timeout 30 xdotool " + args +
                                " >>'" + Path("xdotool.txt") + "' 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // Starts `fxhost edit PLUGIN --keys keys` in its window on the server. The desktop's
  // libraries keep a few blocks to the end of the process (unloaded by then, so that no
  // suppression can name them): under the sanitizers the window's process is not checked for
  // leaks, only for memory errors.
  pid_t StartEdit(const std::string& plugin) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    return Spawn({FXHOST_PATH, "edit", plugin, "--keys", Path("keys"), "--frames", "4"},
                 Path("fxhost.txt"), {"DISPLAY=" + display_, "WAYLAND_DISPLAY=", asanOptions});
  }

  // Starts `fxhost edit bright --keys keys` in its window and waits until the window is up.
  pid_t OpenDialog() {
    const pid_t pid = StartEdit("bright");
    // The keyboard goes to the window that has the focus; the desktop window takes it over
    // a moment after it gets it.
    EXPECT_TRUE(Xdotool("search --sync --onlyvisible --name '^" + std::string(kCaption) +
                        "$' windowfocus --sync %1 sleep 0.3"))
        << ReadText(Path("fxhost.txt"));
    return pid;
  }

  // xdotool actions on the dialog's window (found by its caption, then named %1).
  ::testing::AssertionResult OnDialog(const std::string& actions) {
    if (Xdotool("search --sync --onlyvisible --name '^" + std::string(kCaption) + "$' " + actions))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xdotool " << actions << ":\n"
                                         << ReadText(Path("xdotool.txt")) << ReadText(Path("fxhost.txt"));
  }

  // The dialog window's pixels, or an empty grab.
  Grab GrabDialog() {
    Grab g;
    const std::string command = "export DISPLAY=" + display_ + "; timeout 30 xwd -silent -out '" +
                                Path("grab.xwd") + "' -id $(timeout 30 xdotool search --sync --onlyvisible --name '^" +
                                std::string(kCaption) + "$' | head -n 1) >>'" + Path("xdotool.txt") + "' 2>&1";
    if (std::system(command.c_str()) != 0 || !ReadXwd(Path("grab.xwd"), &g)) g = Grab{};
    return g;
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  pid_t server_ = 0;
  std::string display_;
};

std::string MoveTo(int x, int y) {
  return "mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) + " ";
}

TEST_F(FxhostWindow, OkWritesWhatTheScriptedEditWrites) {
  // The same edit by script: brightness dragged to its maximum, contrast typed as 5.
  std::ofstream(Path("script.txt")) << "drag 260 100\ntype 211 5\nclick 1\n";
  const std::string reference = "'" FXHOST_PATH "' edit bright --frames 4 --keys '" + Path("reference") +
                                "' --script '" + Path("script.txt") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(reference.c_str()), 0);

  const pid_t fxhost = OpenDialog();
  const int y = kBrightnessSlider.CentreY();
  ASSERT_TRUE(OnDialog(MoveTo(kBrightnessSlider.CentreX(), y) + "mousedown 1 " +
                       MoveTo(kBrightnessSlider.RightX() - 20, y) +
                       MoveTo(kBrightnessSlider.RightX() + 40, y) + "mouseup 1 " +
                       MoveTo(kContrastEdit.CentreX(), kContrastEdit.CentreY()) +
                       "click 1 key End type 5"));
  ASSERT_TRUE(OnDialog(MoveTo(kOkButton.CentreX(), kOkButton.CentreY())));
  ASSERT_TRUE(Xdotool("click 1"));
  ASSERT_EQ(Reap(fxhost, 15), 0) << ReadText(Path("fxhost.txt"));
  EXPECT_NE(ReadText(Path("fxhost.txt")).find("result 1 (OK)"), std::string::npos);
  const std::vector<char> written = ReadAll(Path("keys"));
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written, ReadAll(Path("reference")));
}

TEST_F(FxhostWindow, EscapeCancelsAndLeavesTheKeysAsTheyWere) {
  // Keys that differ from the defaults, so that OK writes the file.
  std::ofstream(Path("script.txt")) << "type 211 5\nclick 1\n";
  const std::string defaults = "'" FXHOST_PATH "' edit bright --frames 4 --keys '" + Path("keys") +
                               "' --script '" + Path("script.txt") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(defaults.c_str()), 0);
  const std::vector<char> before = ReadAll(Path("keys"));
  ASSERT_FALSE(before.empty());

  const pid_t fxhost = OpenDialog();
  const int y = kBrightnessSlider.CentreY();
  ASSERT_TRUE(OnDialog(MoveTo(kBrightnessSlider.CentreX(), y) + "mousedown 1 " +
                       MoveTo(kBrightnessSlider.LeftX() - 40, y) + "mouseup 1"));
  // The key at the window with the keyboard focus (xdotool's key at a named window would
  // send its release to a window that the key has closed).
  ASSERT_TRUE(Xdotool("key Escape"));
  ASSERT_EQ(Reap(fxhost, 15), 0) << ReadText(Path("fxhost.txt"));
  EXPECT_NE(ReadText(Path("fxhost.txt")).find("result 2 (Cancel)"), std::string::npos);
  EXPECT_EQ(ReadAll(Path("keys")), before);
}

// The Preview pane of the dialog's window at `origin` shows the picture of a saved pane.
bool PaneShows(const Grab& grab, int x0, int y0, const fxhost::Picture& pane) {
  if (pane.width <= 0 || x0 + pane.width > grab.width || y0 + pane.height > grab.height) return false;
  for (int y = 0; y < pane.height; ++y)
    for (int x = 0; x < pane.width; ++x) {
      const RGBQUAD p = fxhost::PixelAt(pane, x, y);
      if (grab.At(x0 + x, y0 + y) != (uint32_t{p.rgbRed} << 16 | uint32_t{p.rgbGreen} << 8 | p.rgbBlue)) return false;
    }
  return true;
}

// The window shows the dialog's surfaces and follows them as timers fire on real time: its
// Preview pane comes to show what the scripted user's saved pane shows after the same refresh
// tick, first of the keys as they came, then after the brightness is dragged to its maximum.
TEST_F(FxhostWindow, ThePreviewFollowsOnRealTime) {
  if (!Installed("xwd")) GTEST_SKIP() << "xwd is not installed";
  constexpr Control kPreviewPlaceholder{129, 20, 80, 59};  // 221: the pane lies 1 pixel inside
  std::ofstream(Path("script.txt")) << "wait 900\nsave " << Path("first.bmp") << " ZRPREW#0\n"
                                    << "drag 260 100\nwait 900\nsave " << Path("bright.bmp")
                                    << " ZRPREW#0\nclick 2\n";
  const std::string reference = "'" FXHOST_PATH "' edit bright --frames 4 --keys '" + Path("reference") +
                                "' --script '" + Path("script.txt") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(reference.c_str()), 0);
  fxhost::Picture first, bright;
  std::string error;
  ASSERT_TRUE(fxhost::ReadBmpFile(Path("first.bmp"), first, error)) << error;
  ASSERT_TRUE(fxhost::ReadBmpFile(Path("bright.bmp"), bright, error)) << error;
  const int x0 = 2 * kPreviewPlaceholder.x + 1, y0 = 2 * kPreviewPlaceholder.y + 1;

  // Up to ten seconds or so for the tick (the sanitizers are slow), looking every 100 ms.
  auto comesToShow = [&](const fxhost::Picture& pane) {
    for (int tries = 0; tries < 100; ++tries) {
      if (PaneShows(GrabDialog(), x0, y0, pane)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  const pid_t fxhost = OpenDialog();
  EXPECT_TRUE(comesToShow(first)) << ReadText(Path("xdotool.txt"));
  const int y = kBrightnessSlider.CentreY();
  ASSERT_TRUE(OnDialog(MoveTo(kBrightnessSlider.CentreX(), y) + "mousedown 1 " +
                       MoveTo(kBrightnessSlider.RightX() + 40, y) + "mouseup 1"));
  EXPECT_TRUE(comesToShow(bright));
  ASSERT_TRUE(Xdotool("key Escape"));
  EXPECT_EQ(Reap(fxhost, 15), 0) << ReadText(Path("fxhost.txt"));
}

TEST_F(FxhostWindow, TheColourChooserOpensOverTheDialog) {
  // Monochrome's colour swatch (static 281 in resources/mono/mono.rc) opens the chooser.
  constexpr Control kSwatch{84, 141, 8, 8};
  std::ofstream(Path("script.txt")) << "click 281\ncolor C80A14\nclick 1\n";
  const std::string reference = "'" FXHOST_PATH "' edit mono --frames 4 --keys '" + Path("reference") +
                                "' --script '" + Path("script.txt") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(reference.c_str()), 0);

  const pid_t fxhost = StartEdit("mono");
  ASSERT_TRUE(Xdotool("search --sync --onlyvisible --name '^Monochrome$' windowfocus --sync %1 sleep 0.3 " +
                      MoveTo(kSwatch.CentreX(), kSwatch.CentreY()) + "click 1"));
  // The chooser: its red edit has the focus with its text selected; Tab moves on, Enter is OK.
  // A value out of 0..255 keeps it open with that edit's text selected again.
  // (xdotool's type takes the rest of its line as the text.)
  ASSERT_TRUE(Xdotool("search --sync --onlyvisible --name '^Color$' windowfocus --sync %1 sleep 0.3 type 300"));
  ASSERT_TRUE(Xdotool("key Return type 200"));
  ASSERT_TRUE(Xdotool("key Tab type 10"));
  ASSERT_TRUE(Xdotool("key Tab type 20"));
  ASSERT_TRUE(Xdotool("key Return"));
  ASSERT_TRUE(Xdotool("search --sync --onlyvisible --name '^Monochrome$' windowfocus --sync %1 sleep 0.3 " +
                      MoveTo(kOkButton.CentreX(), kOkButton.CentreY())));
  ASSERT_TRUE(Xdotool("click 1"));
  ASSERT_EQ(Reap(fxhost, 15), 0) << ReadText(Path("fxhost.txt"));
  const std::vector<char> written = ReadAll(Path("keys"));
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written, ReadAll(Path("reference")));
}

TEST(FxhostWithoutDisplay, EditWithoutAScriptSaysSoAndStops) {
  const fs::path keys = fs::temp_directory_path() / ("fxhost_nodisplay_" + std::to_string(::getpid()));
  const fs::path err = keys.string() + ".err";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" FXHOST_PATH "' edit bright --keys '" +
                              keys.string() + "' >/dev/null 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  const std::string message = ReadText(err);
  EXPECT_NE(message.find("no display"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_FALSE(fs::exists(keys));
  fs::remove(err);
}

}  // namespace
