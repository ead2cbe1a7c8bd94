// The fxhost command line: list the installed plug-ins, describe one, render a clip through
// one, or edit a key file in its dialog.
#include "host/cli.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/bmp.h"
#include "host/clip.h"
#include "host/files.h"
#include "host/keys.h"
#include "host/plugin.h"
#include "host/session.h"
#include "host/thumbnail.h"
#include "win16/screen.h"
#include "win16/testing.h"

namespace fxhost {
namespace {

// Turns a command line into an exit status: RunFxhost passes the arguments to RunCommand, which
// picks a command by the first word. The commands parse their own options; render and edit also
// build a clip and reach the plug-in through a HostServices that points at it. Helpers that return
// an exit status have already printed their message when it is not kExitOk, so a caller just
// passes it on. Loaded plug-ins and the desktop screen are held by objects whose destructors
// release them, which lets a command return early at many points.
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;
constexpr int kDefaultFrames = 30;
// Bounds --frames alone; it has seven digits, so it stays within the nine that ParseInt reads.
constexpr int kMaxFrames = 1000000;
constexpr int kProgressFrames = 10;  // clips at least this long show a progress line

const char kMainHelp[] =
    "usage: fxhost COMMAND [OPTIONS]\n"
    "\n"
    "The host stand-in: loads effect plug-ins, serves them frames, masks and keys, and\n"
    "renders clips through them.\n"
    "\n"
    "commands:\n"
    "  list                 the plug-ins installed in the plug-in folder\n"
    "  info PLUGIN          a plug-in's information record and default keys\n"
    "  render PLUGIN ...    renders a clip through a plug-in into BMP files\n"
    "  edit PLUGIN ...      edits a key file in the plug-in's dialog\n"
    "\n"
    "PLUGIN is a module name from the plug-in folder (for example invert) or a path to a\n"
    "module (any name with a '/'). The plug-in folder is $FX_PLUGIN_DIR, else the build's\n"
    "plugins folder.\n"
    "\n"
    "`fxhost COMMAND --help` describes each command.\n"
    "exit status: 0 success; 1 usage error; 2 the host could not go on (a bad or unreadable\n"
    "input file, a file that is a folder, device or pipe, a frame too large for the host or no\n"
    "memory for it, an output that cannot be written); 3 the plug-in failed or refused a\n"
    "request (its own message and the frame number are shown)\n";

const char kListHelp[] =
    "usage: fxhost list\n"
    "\n"
    "One line per plug-in installed in the plug-in folder: module name, identifier, display\n"
    "name, category and key size (Start and End together). Modules that fail to load are\n"
    "skipped with a warning.\n";

const char kInfoHelp[] =
    "usage: fxhost info PLUGIN [--thumbnail FILE]\n"
    "\n"
    "Prints the plug-in's information record and its default Start and End keys in hex.\n"
    "  --thumbnail FILE   also saves its thumbnail bitmap as a BMP file\n";

const char kRenderHelp[] =
    "usage: fxhost render PLUGIN --out DIR [OPTIONS]\n"
    "\n"
    "Renders every frame of a clip through the plug-in (one render request per frame) and\n"
    "writes the results as 24-bit BMP files DIR/frame_0000.bmp, DIR/frame_0001.bmp, ...\n"
    "\n"
    "  --in FILES...       the clip's frames: 8-, 16-, 24- or 32-bit BMP files; without it\n"
    "                      the built-in clip (colour bars, gradients, a moving disc)\n"
    "  --frames N          the number of frames (built-in clip: 30; with --in, the first N)\n"
    "  --size WxH          the frame size (built-in clip: 320x240; with --in, scales them)\n"
    "  --keys FILE         the Start and End keys, exactly the plug-in's key size in bytes;\n"
    "                      without it, the plug-in's default keys\n"
    "  --mask FILES...     8-bit grey BMP masks: one for every frame, or one per frame\n"
    "  --no-mask           answer \"no mask\" (the plug-in passes frames through)\n"
    "                      without either, every frame gets a full mask\n"
    "  --tv 25|30          the TV standard in frames per second (default 25)\n"
    "  --out DIR           where the rendered frames go (created when missing)\n"
    "  --time              also prints, after the render, one line of the time per frame:\n"
    "                      \"time per frame: plug-in median M ms, min N ms over K frames;\n"
    "                      plain copy median C ms\"; the plug-in's time is its render\n"
    "                      request alone (entry to return, host callbacks included), the\n"
    "                      plain copy a memcpy of one frame's bytes, timed as often\n";

const char kEditHelp[] =
    "usage: fxhost edit PLUGIN --keys FILE [OPTIONS]\n"
    "\n"
    "Opens the plug-in's dialog on the keys of FILE (its default keys when FILE is missing)\n"
    "and writes the keys back to FILE when the dialog ends with OK and the keys came back\n"
    "changed. Some plug-ins answer 1 whether the dialog ended with OK or Cancel, so keys that\n"
    "come back unchanged are reported as \"keys unchanged\" and nothing is written. Without\n"
    "--script the dialog shows in a window of the desktop (DISPLAY or WAYLAND_DISPLAY) for you\n"
    "to use with the mouse and keyboard; closing the window is Cancel. With --script the\n"
    "scripted user drives it, on a virtual clock. What the plug-in shows is printed on\n"
    "standard error.\n"
    "\n"
    "  --keys FILE         the key file (created when missing and the keys changed)\n"
    "  --script FILE       the scripted user's actions, one per line (platform/SCRIPT.md);\n"
    "                      a script that runs out cancels the dialog. `save FILE ZRPREW#0`\n"
    "                      (Preview) or `save FILE ZRPREW#1` (Original) saves a pane\n"
    "  --new               a new request (action 2) instead of an edit (action 0)\n"
    "  --in FILES...       the clip shown in the dialog (default: the built-in clip)\n"
    "  --frames N          the clip's length (built-in clip: 30)\n"
    "  --size WxH          the clip's frame size (built-in clip: 320x240)\n"
    "  --tv 25|30          the TV standard in frames per second (default 25)\n"
    "\n"
    "example script: let the preview render, save both panes, confirm with OK\n"
    "  wait 800\n"
    "  save preview.bmp ZRPREW#0\n"
    "  save original.bmp ZRPREW#1\n"
    "  click 1\n";

// ---- option parsing ----

enum class Arity { Flag, One, Many };

// The name carries its two dashes, because Parse compares it with the whole argument.
struct OptionSpec {
  const char* name;
  // Flag takes no words after the option, One takes a single word, and Many takes words up to the
  // next option.
  Arity arity;
};

// After a successful Parse an option is in the map exactly when it was given. A flag has an empty
// list there, while One and Many options have at least one value.
struct Parsed {
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> options;
  // Commands look at this after Parse has succeeded, so `--help` beside an unknown option is still
  // a usage error.
  bool help = false;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // Call it only for an option that takes values and after Has: at() throws for an option that was
  // not given, and a flag's list has no front.
  const std::string& One(const std::string& name) const { return options.at(name).front(); }
};

// A bare "--" is too short to count, and so is anything with a single dash. Such words can
// therefore be option values: in `--out -h` the folder is named "-h".
bool IsOption(const std::string& arg) { return arg.size() > 2 && arg.compare(0, 2, "--") == 0; }

// Sorts the arguments into options and positional words in one pass. Callers start at 1 because
// args[0] is the command name. A Many option takes every word up to the next option, so in `render
// --in a.bmp invert` the word invert becomes a second input file; PLUGIN has to stand before --in
// or after another option's value.
bool Parse(const std::vector<std::string>& args, size_t first, const std::vector<OptionSpec>& specs,
           Parsed& parsed, std::string& error) {
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Handled ahead of the table, so no command needs to list these two among its specs.
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    if (!IsOption(arg)) {
      parsed.positional.push_back(arg);
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (arg == s.name) spec = &s;
    if (!spec) {
      error = "unknown option " + arg;
      return false;
    }
    // Has to come before the operator[] below, which creates the entry and would make each option
    // look repeated.
    if (parsed.Has(arg)) {
      error = arg + " given twice";
      return false;
    }
    // Creating the entry is all that records a flag, since no value follows it.
    std::vector<std::string>& values = parsed.options[arg];
    if (spec->arity == Arity::Flag) continue;
    // Looks one word ahead, so i ends on the last value taken and the outer loop goes on with the
    // word after it.
    while (i + 1 < args.size() && !IsOption(args[i + 1])) {
      values.push_back(args[++i]);
      if (spec->arity == Arity::One) break;
    }
    // Reached when the option was the last argument or another option followed at once.
    if (values.empty()) {
      error = arg + " needs a value";
      return false;
    }
  }
  return true;
}

// Accepts decimal digits alone; a sign, a space or a letter fails. The text "320" builds up as 3,
// 32, 320. The result is stored only on success, so a caller's default survives bad input.
bool ParseInt(const std::string& text, int low, int high, int& value) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int, so the multiplication below
  // cannot overflow. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

// Splits at the first x, so "320x240" gives 320 and 240. In "1x2x3" the second part is "2x3",
// which ParseInt refuses. The width may already be stored when the height fails, so the outputs
// count only when the result is true.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  return x != std::string::npos && ParseInt(text.substr(0, x), 1, kMaxDimension, width) &&
         ParseInt(text.substr(x + 1), 1, kMaxDimension, height);
}

// The largest frame the host makes: its 24-bit picture within the host's picture limit.
bool FrameSizeAccepted(int width, int height) {
  return Stride(width, 24) * height <= kMaxPictureBytes;
}

int FrameTooLarge(int width, int height);

// Help that was asked for goes to standard output and is a success; Usage puts the same text on
// standard error behind its message.
int Help(const char* help) {
  std::printf("%s", help);
  return kExitOk;
}

int Usage(const std::string& message, const char* help) {
  std::fprintf(stderr, "fxhost: %s\n\n%s", message.c_str(), help);
  return kExitUsage;
}

// Serves for all trouble on the host's side, not just files: an oversized frame and exhausted
// memory end here too.
int BadFile(const std::string& message) {
  std::fprintf(stderr, "fxhost: %s\n", message.c_str());
  return kExitBadFile;
}

// Differs from BadFile only in the exit status, which tells a calling script that the plug-in's
// side failed.
int PluginFailed(const std::string& message) {
  std::fprintf(stderr, "fxhost: %s\n", message.c_str());
  return kExitPluginFailed;
}

// Repeats the product that FrameSizeAccepted compares, so the byte count shown is the one that was
// over the limit.
int FrameTooLarge(int width, int height) {
  return BadFile("frames of " + std::to_string(width) + " x " + std::to_string(height) +
                 " are too large for the host (" +
                 std::to_string(Stride(width, 24) * height) + " bytes at 24 bits, at most " +
                 std::to_string(kMaxPictureBytes) + ")");
}

// A plug-in loaded for the length of a command.
struct LoadedPlugin {
  Plugin plugin;
  // Runs on each way out of the owning scope, also after a LoadPlugin that failed, so UnloadPlugin
  // has to cope with such a Plugin. Pass this type by reference, since a copy would unload the
  // plug-in as well.
  ~LoadedPlugin() { UnloadPlugin(plugin); }
};

// ---- the clip of render and edit ----

// Builds the clip from --in, --frames and --size; returns an exit status (kExitOk when built).
int BuildClip(const Parsed& p, const char* help, Clip& clip) {
  // Zero stands for "not given" in all three numbers. ParseSize and ParseInt are called with a
  // lower bound of 1, so a user cannot enter it.
  int width = 0;
  int height = 0;
  if (p.Has("--size") && !ParseSize(p.One("--size"), width, height))
    return Usage("bad --size " + p.One("--size") + " (WxH, for example 320x240)", help);
  int frames = 0;
  if (p.Has("--frames") && !ParseInt(p.One("--frames"), 1, kMaxFrames, frames))
    return Usage("bad --frames " + p.One("--frames") + " (1 to " + std::to_string(kMaxFrames) + ")", help);

  // Refuses an oversized --size before any frame is generated or any file is read.
  if (width && !FrameSizeAccepted(width, height)) return FrameTooLarge(width, height);
  if (!p.Has("--in")) {
    clip = GeneratedClip(width ? width : kDefaultWidth, height ? height : kDefaultHeight,
                         frames ? frames : kDefaultFrames);
    return kExitOk;
  }
  std::vector<std::string> files = p.options.at("--in");
  // Without --frames the left side is 0 and the test cannot hold. With `--frames 5` and three
  // files the command stops instead of repeating frames.
  if (frames > static_cast<int>(files.size()))
    return Usage("--frames " + std::to_string(frames) + " but only " + std::to_string(files.size()) +
                     " input files",
                 help);
  // Can only shorten the list, after the check above, and so keeps the first N files.
  if (frames) files.resize(static_cast<size_t>(frames));
  std::string error;
  if (!LoadClip(files, width, height, clip, error)) return BadFile(error);
  // Without --size the frame size comes from the files and is known only now, so the limit is
  // tested on the loaded clip.
  if (!FrameSizeAccepted(clip.width, clip.height)) return FrameTooLarge(clip.width, clip.height);
  return kExitOk;
}

// Compares text instead of parsing a number, so "025" is refused. The output is set to 25 before
// anything else, whatever the caller had in it.
int TvStandard(const Parsed& p, const char* help, int& framesPerSecond) {
  framesPerSecond = 25;
  if (!p.Has("--tv")) return kExitOk;
  if (p.One("--tv") == "30") framesPerSecond = 30;
  else if (p.One("--tv") != "25") return Usage("bad --tv " + p.One("--tv") + " (25 or 30)", help);
  return kExitOk;
}

// Loads into the caller's object, which keeps the plug-in until the command returns. The count is
// tested here for info; render and edit test it earlier as well, before they spend time on a clip.
int LoadPluginArg(const Parsed& p, const char* help, LoadedPlugin& loaded) {
  if (p.positional.size() != 1) return Usage("give one PLUGIN", help);
  std::string error;
  if (!LoadPlugin(p.positional[0], loaded.plugin, error)) return PluginFailed(error);
  return kExitOk;
}

std::string PluginTitle(const Plugin& plugin) {
  return InfoText(plugin.info.name) + " (" + InfoText(plugin.info.id) + ")";
}

// ---- list ----

int ListCommand(const std::vector<std::string>& args) {
  Parsed p;
  std::string error;
  if (!Parse(args, 1, {}, p, error)) return Usage(error, kListHelp);
  if (p.help) return Help(kListHelp);
  if (!p.positional.empty()) return Usage("list takes no arguments", kListHelp);

  const std::string folder = w16test::ModulePath();
  const std::vector<std::string> modules = ModulesInFolder(folder);
  int listed = 0;
  for (const std::string& name : modules) {
    // Lives for one round of the loop, so a plug-in is unloaded before the next one is loaded.
    LoadedPlugin loaded;
    if (!LoadPlugin(folder + "/" + name, loaded.plugin, error)) {
      // A module that does not load costs its own line and nothing more; the exit status stays a
      // success, even if none loads.
      std::fprintf(stderr, "fxhost: warning: skipped %s\n", error.c_str());
      continue;
    }
    const PluginInfo& info = loaded.plugin.info;
    std::printf("%-12s %-12s %-24s %-20s %3u bytes\n", name.c_str(), InfoText(info.id).c_str(),
                InfoText(info.name).c_str(), InfoText(info.category).c_str(), info.paramDataSize);
    // Counts loaded plug-ins, not modules found, so a folder where every load fails also gets the
    // message below.
    ++listed;
  }
  if (listed == 0) std::fprintf(stderr, "fxhost: no plug-ins in %s\n", folder.c_str());
  return kExitOk;
}

// ---- info ----

void PrintKeys(const std::vector<u8>& keys) {
  // Start and End lie one after the other in equal halves: of 24 bytes, 0 to 11 are Start and 12
  // to 23 are End. An odd size has no such halves and is dumped in one piece.
  const size_t half = keys.size() / 2;
  if (keys.size() % 2 != 0) {
    std::printf("default keys (%zu bytes):\n%s", keys.size(), HexDump(keys.data(), keys.size(), "  ").c_str());
    return;
  }
  std::printf("default Start key (%zu bytes):\n%s", half, HexDump(keys.data(), half, "  ").c_str());
  std::printf("default End key (%zu bytes):\n%s", half, HexDump(keys.data() + half, half, "  ").c_str());
}

// Prints as it goes, so the information record is already on standard output if the default keys
// or the thumbnail then fail.
int InfoCommand(const std::vector<std::string>& args) {
  Parsed p;
  std::string error;
  if (!Parse(args, 1, {{"--thumbnail", Arity::One}}, p, error)) return Usage(error, kInfoHelp);
  if (p.help) return Help(kInfoHelp);
  LoadedPlugin loaded;
  // Zero means loaded; any other value is returned at once, its message being out already.
  if (int status = LoadPluginArg(p, kInfoHelp, loaded)) return status;
  const Plugin& plugin = loaded.plugin;
  const PluginInfo& info = plugin.info;

  std::printf("identifier:     %s\n", InfoText(info.id).c_str());
  std::printf("name:           %s\n", InfoText(info.name).c_str());
  std::printf("category:       %s\n", InfoText(info.category).c_str());
  std::printf("key size:       %u bytes (Start then End)\n", info.paramDataSize);
  std::printf("depth flags:    host %u, working %u\n", info.depthFlagsHost, info.depthFlags);
  std::printf("host words:     %u %u %u %u %u %u %u\n", info.hostWord1, info.hostWord2, info.hostWord3,
              info.hostWord4, info.hostWord5, info.hostWord6, info.hostWord7);
  std::vector<u8> keys;
  if (!DefaultKeys(plugin, keys, error)) return PluginFailed(error);
  PrintKeys(keys);

  if (p.Has("--thumbnail")) {
    const std::string& path = p.One("--thumbnail");
    Picture thumbnail;
    // Failing to read the thumbnail is put down to the plug-in and failing to write it to the
    // host, so the two give different exit statuses.
    if (!ReadThumbnail(plugin, thumbnail, error)) return PluginFailed(error);
    std::printf("thumbnail:      %d x %d, %d bits\n", thumbnail.width, thumbnail.height, thumbnail.bitCount);
    if (!WriteBmpFile(path, ConvertDepth(thumbnail, 24), error)) return BadFile(error);
    std::printf("thumbnail written to %s\n", path.c_str());
  }
  return kExitOk;
}

// ---- render ----

bool ReadKeysOrDefaults(const Parsed& p, const Plugin& plugin, std::vector<u8>& keys, int& status) {
  std::string error;
  // A key file that was named must be readable here: there is no falling back to the default keys,
  // as EditCommand does for a file that does not exist. The status is written on failure only.
  if (p.Has("--keys")) {
    if (!ReadKeyFile(p.One("--keys"), plugin.info.paramDataSize, keys, error)) {
      status = BadFile(error);
      return false;
    }
    return true;
  }
  if (!DefaultKeys(plugin, keys, error)) {
    status = PluginFailed(error);
    return false;
  }
  return true;
}

// Decides how the services answer a request for a mask. With neither option the mode that
// HostServices starts with is left alone. Needs the finished clip, because masks are checked
// against its frame count and size.
int LoadMasks(const Parsed& p, const Clip& clip, HostServices& services) {
  if (p.Has("--no-mask")) {
    if (p.Has("--mask")) return Usage("--mask and --no-mask exclude each other", kRenderHelp);
    services.maskMode = MaskMode::None;
    return kExitOk;
  }
  if (!p.Has("--mask")) return kExitOk;
  const std::vector<std::string>& files = p.options.at("--mask");
  // For a 30-frame clip 1 or 30 files pass and 2 are refused. The count is tested before any mask
  // is read.
  if (files.size() != 1 && static_cast<int>(files.size()) != clip.frameCount)
    return Usage("give one mask or one per frame (" + std::to_string(clip.frameCount) + "), not " +
                     std::to_string(files.size()),
                 kRenderHelp);
  services.maskMode = MaskMode::Files;
  for (const std::string& file : files) {
    Picture mask;
    std::string error;
    std::vector<u8> bytes;
    if (!ReadBmpFile(file, mask, error)) return BadFile(error);
    if (!MaskBytesFromPicture(mask, clip.width, clip.height, bytes, error))
      return BadFile(file + ": " + error);
    // The order of the command line is kept, which is what ties a mask to its frame when there is
    // one for each.
    services.masks.push_back(std::move(bytes));
  }
  return kExitOk;
}

std::string FramePath(const std::string& dir, int index) {
  // Holds the longest int: 6 characters before the number, up to 11 for it, 4 for the extension
  // and the closing zero make 22.
  char name[32];
  // Pads to at least four digits: 7 gives frame_0007.bmp, and 12345 gives frame_12345.bmp. Sorting
  // the names as text therefore follows the frame order only up to frame 9999.
  std::snprintf(name, sizeof name, "frame_%04d.bmp", index);
  return dir + "/" + name;
}

// Takes a copy because it sorts, and the caller's times stay in frame order. The values 9, 1, 4, 2
// sort to 1, 2, 4, 9 and give (2 + 4) / 2 = 3; of 9, 1, 2 the middle one, 2, is returned. The list
// must not be empty, as there would be no middle to read.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The plain copy beside the plug-in's time: one frame's bytes (the clip's frame at 24 bits)
// copied between two buffers of that size, once to warm up, then as often as there were frames.
std::vector<double> PlainCopySeconds(size_t bytes, size_t times) {
  std::vector<u8> from(bytes, 0x5A), to(bytes);
  std::memcpy(to.data(), from.data(), bytes);
  std::vector<double> seconds;
  // The write that ends a round falls after the clock was read, so it is not in the sample. Its
  // indexes wrap at the buffer size, which therefore must not be 0.
  for (size_t k = 0; k < times; ++k) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Keeps the copy from being optimised away.
    from[k % bytes] = to[(k + 1) % bytes];
  }
  return seconds;
}

// Needs at least one time, since both the median and the minimum read an element. Times come in
// seconds and are shown in milliseconds: 0.0125 prints as 12.500.
void PrintFrameTimes(const std::vector<double>& actionSeconds, const Clip& clip) {
  const size_t frameBytes = static_cast<size_t>(Stride(clip.width, 24)) * static_cast<size_t>(clip.height);
  const std::vector<double> copy = PlainCopySeconds(frameBytes, actionSeconds.size());
  std::printf("time per frame: plug-in median %.3f ms, min %.3f ms over %zu frames; plain copy median %.3f ms\n",
              Median(actionSeconds) * 1e3,
              *std::min_element(actionSeconds.begin(), actionSeconds.end()) * 1e3,
              actionSeconds.size(), Median(copy) * 1e3);
}

// Writes a rendered frame as a 24-bit BMP file; a 24-bit result is written as it is.
bool WriteResult(const std::string& path, const Picture& result, std::string& error) {
  if (result.bitCount == 24) return WriteBmpFile(path, result, error);
  return WriteBmpFile(path, ConvertDepth(result, 24), error);
}

// The carriage return puts each count over the one before, without starting a new line. After the
// last frame the line is erased, so the closing summary begins on an empty one.
void ShowProgress(int done, int total) {
  std::fprintf(stderr, "\rrendering frame %d of %d", done, total);
  if (done == total) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

// Settles options, clip and masks before loading the plug-in, and creates the output folder only
// when the keys are ready, so a mistake in those leaves no folder behind. The first frame that
// fails ends the loop; files already written stay, and the summary is printed all the same.
int RenderCommand(const std::vector<std::string>& args) {
  Parsed p;
  std::string error;
  const std::vector<OptionSpec> specs = {{"--in", Arity::Many},   {"--frames", Arity::One},
                                         {"--size", Arity::One},  {"--keys", Arity::One},
                                         {"--mask", Arity::Many}, {"--no-mask", Arity::Flag},
                                         {"--tv", Arity::One},    {"--out", Arity::One},
                                         {"--time", Arity::Flag}};
  if (!Parse(args, 1, specs, p, error)) return Usage(error, kRenderHelp);
  if (p.help) return Help(kRenderHelp);
  if (p.positional.size() != 1) return Usage("give one PLUGIN", kRenderHelp);
  if (!p.Has("--out")) return Usage("--out DIR is required", kRenderHelp);
  int framesPerSecond = 25;
  if (int status = TvStandard(p, kRenderHelp, framesPerSecond)) return status;
  Clip clip;
  if (int status = BuildClip(p, kRenderHelp, clip)) return status;
  HostServices services;
  // Only a pointer is stored, so the clip has to outlive the services; being declared first, it is
  // destroyed after them.
  services.clip = &clip;
  if (int status = LoadMasks(p, clip, services)) return status;

  LoadedPlugin loaded;
  if (int status = LoadPluginArg(p, kRenderHelp, loaded)) return status;
  const Plugin& plugin = loaded.plugin;
  std::vector<u8> keyBytes;
  int status = kExitOk;
  if (!ReadKeysOrDefaults(p, plugin, keyBytes, status)) return status;
  KeyBuffer keys = MakeKeyBuffer(keyBytes);

  const std::string& out = p.One("--out");
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  // Asks whether the folder is there instead of looking at the error of the creation. One that
  // existed before is fine, while a plain file of that name is refused.
  if (!std::filesystem::is_directory(out, ec)) return BadFile(out + ": cannot create the folder");

  HostWindow window;
  if (!OpenHostWindow(window, error)) return PluginFailed(error);
  // Carriage returns would clutter a log, so progress is shown only when standard error is a
  // terminal.
  const bool progress = isatty(fileno(stderr)) && clip.frameCount >= kProgressFrames;
  const auto start = std::chrono::steady_clock::now();
  int rendered = 0;
  std::vector<double> actionSeconds;
  for (int i = 0; i < clip.frameCount; ++i) {
    // The picture is left in services.result, a single place for all frames, so it has to be
    // written out before the next request.
    const FrameOutcome outcome = RenderFrame(plugin, window, services, keys, i, framesPerSecond);
    // Recorded before the file is written: a frame that rendered but could not be saved is timed,
    // and this list is then one longer than the count of written frames.
    if (outcome.ok) actionSeconds.push_back(outcome.actionSeconds);
    if (!outcome.ok) {
      // Ends the unfinished progress line, so the error message does not run into it.
      if (progress) std::fprintf(stderr, "\n");
      const std::string failure = "frame " + std::to_string(i) + ": " + outcome.failure;
      // A failure marked hostLimit is the host's and gets its exit status; the others are the
      // plug-in's.
      status = outcome.hostLimit ? BadFile(failure) : PluginFailed(failure);
      break;
    }
    if (!WriteResult(FramePath(out, i), services.result, error)) {
      if (progress) std::fprintf(stderr, "\n");
      status = BadFile(error);
      break;
    }
    ++rendered;
    if (progress) ShowProgress(rendered, clip.frameCount);
  }
  CloseHostWindow(window);
  // Covers writing the files and closing the window as well, so it exceeds the sum of the
  // plug-in's own times.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Holds only after a break, since a loop that ran to its end has written every frame.
  if (rendered < clip.frameCount)
    std::fprintf(stderr, "fxhost: stopped after writing %d of %d frames into %s\n", rendered,
                 clip.frameCount, out.c_str());
  std::printf("rendered %d of %d frames (%d x %d) through %s into %s in %.2f s", rendered,
              clip.frameCount, clip.width, clip.height, PluginTitle(plugin).c_str(), out.c_str(), seconds);
  if (!services.messages.empty()) std::printf("; %zu messages", services.messages.size());
  std::printf("\n");
  // If the very first frame failed to render there are no times, and no median to take.
  if (p.Has("--time") && !actionSeconds.empty()) PrintFrameTimes(actionSeconds, clip);
  return status;
}

// ---- edit ----

// Result 1 with keys unchanged cannot be told from a cancelled dialog: some forms answer 1
// for Cancel too, or for a request they open no dialog for.
const char* DialogResultText(i16 result, bool changed) {
  // Wording for the report only; EditCommand decides by the number itself. Whether the keys
  // changed matters for result 1 alone.
  switch (result) {
    case 1:
      return changed ? "OK" : "keys unchanged";
    case 2:
      return "Cancel";
    case 0:
      return "the dialog could not start";
    case -1:
      return "the dialog could not be created";
    default:
      return "unexpected";
  }
}

// The screen while a person edits: open from Open until the edit command returns.
class ScreenSession {
 public:
  ScreenSession() = default;
  // Two copies that both believe the screen is open would each close it.
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;
  ~ScreenSession() { Close(); }
  // The single = is intended: the outcome is remembered for Close and returned to the caller in
  // one go.
  bool Open(std::string& why) { return open_ = w16screen::Open(&why); }
  // May be called repeatedly. EditCommand closes the screen as soon as the dialog is over, and the
  // destructor then finds nothing left to do; on an early return the destructor does the work.
  void Close() {
    if (open_) w16screen::Close();
    open_ = false;
  }

 private:
  bool open_ = false;
};

// Runs one dialog on the keys in memory and touches the key file only at the end, when the result
// is 1, the bytes differ and the guard is intact. On each other way out the file stays as it was.
int EditCommand(const std::vector<std::string>& args) {
  Parsed p;
  std::string error;
  const std::vector<OptionSpec> specs = {{"--keys", Arity::One},  {"--script", Arity::One},
                                         {"--new", Arity::Flag},  {"--frames", Arity::One},
                                         {"--size", Arity::One},  {"--in", Arity::Many},
                                         {"--tv", Arity::One}};
  if (!Parse(args, 1, specs, p, error)) return Usage(error, kEditHelp);
  if (p.help) return Help(kEditHelp);
  if (p.positional.size() != 1) return Usage("give one PLUGIN", kEditHelp);
  if (!p.Has("--keys")) return Usage("--keys FILE is required", kEditHelp);
  int framesPerSecond = 25;
  if (int status = TvStandard(p, kEditHelp, framesPerSecond)) return status;
  Clip clip;
  if (int status = BuildClip(p, kEditHelp, clip)) return status;

  std::string script;
  if (p.Has("--script")) {
    std::vector<u8> bytes;
    if (!ReadInputFile(p.One("--script"), kMaxInputFileBytes, bytes, error)) return BadFile(error);
    script.assign(bytes.begin(), bytes.end());
  }
  // Without a script, a person uses the dialog in a window of the desktop.
  ScreenSession screen;
  // Tried before the plug-in is loaded, so a missing display is reported without running any of
  // its code.
  if (!p.Has("--script") && !screen.Open(error)) {
    std::fprintf(stderr, "fxhost: edit: %s; without a display, give --script FILE\n", error.c_str());
    return kExitUsage;
  }

  // Declared after the screen and so destroyed before it: on an early return the plug-in is
  // unloaded while the screen is still open.
  LoadedPlugin loaded;
  if (int status = LoadPluginArg(p, kEditHelp, loaded)) return status;
  const Plugin& plugin = loaded.plugin;
  const std::string& keyFile = p.One("--keys");
  std::vector<u8> keyBytes;
  // Default keys stand in only for a file that does not exist. One that exists but cannot be read
  // as keys ends the command, so it is not overwritten.
  if (FileExists(keyFile)) {
    if (!ReadKeyFile(keyFile, plugin.info.paramDataSize, keyBytes, error)) return BadFile(error);
  } else if (!DefaultKeys(plugin, keyBytes, error)) {
    return PluginFailed(error);
  }
  KeyBuffer keys = MakeKeyBuffer(keyBytes);
  // Kept for the comparison after the dialog. For a new file these are the default keys, so
  // pressing OK without changing anything creates no file.
  const std::vector<u8> before = keyBytes;

  // Has to be in place before EditRequest, which comes back only with the dialog's result.
  const std::string scriptError = w16test::SetScript(script);
  if (!scriptError.empty()) return BadFile(p.One("--script") + ": " + scriptError);

  HostWindow window;
  if (!OpenHostWindow(window, error)) return PluginFailed(error);
  HostServices services;
  services.clip = &clip;
  const bool newKeys = p.Has("--new");
  const i16 result = EditRequest(plugin, window, services, keys, newKeys, framesPerSecond);
  CloseHostWindow(window);
  // Takes the window off the desktop before the report is printed, instead of when the command
  // returns.
  screen.Close();
  // Asked while the script is still set, since the next call clears it.
  const bool scriptUsedUp = w16test::ScriptFinished();
  w16test::ClearScript();

  const std::vector<u8> edited = Keys(keys);
  const bool changed = edited != before;
  std::printf("%s request to %s: result %d (%s)\n", newKeys ? "new" : "edit",
              PluginTitle(plugin).c_str(), result, DialogResultText(result, changed));
  if (!scriptUsedUp) std::fprintf(stderr, "fxhost: warning: the script was not used up\n");
  // Stands before the write on purpose: if the plug-in went past its bytes, the edit is dropped
  // even when the dialog answered 1.
  if (!GuardIntact(keys))
    return PluginFailed("the plug-in wrote past the " + std::to_string(keys.size) + " bytes of its keys");
  if (result == 1 && changed) {
    if (!WriteKeyFile(keyFile, edited, error)) return BadFile(error);
    std::printf("keys written to %s:\n%s", keyFile.c_str(), HexDump(edited.data(), edited.size(), "  ").c_str());
    return kExitOk;
  }
  // Counts as success because it may just as well have been a Cancel.
  if (result == 1) {
    std::printf("keys unchanged: %s not written\n", keyFile.c_str());
    return kExitOk;
  }
  if (result == 2) {
    std::printf("%s left as it was\n", keyFile.c_str());
    return kExitOk;
  }
  // Takes all results other than 1 and 2, that is 0 and -1 as well as values the dialog was not
  // expected to give.
  return PluginFailed("the dialog failed with result " + std::to_string(result));
}

}  // namespace

namespace {

// The list starts with the command, not with the program's name, and is handed on whole, which is
// why the commands parse from index 1.
int RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) {
    // Giving no command is an error, so the text goes to standard error, unlike the same text from
    // `fxhost help`.
    std::fprintf(stderr, "%s", kMainHelp);
    return kExitUsage;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") return Help(kMainHelp);
  if (command == "list") return ListCommand(args);
  if (command == "info") return InfoCommand(args);
  if (command == "render") return RenderCommand(args);
  if (command == "edit") return EditCommand(args);
  return Usage("unknown command " + command, kMainHelp);
}

}  // namespace

// Frames, masks and file contents can exhaust memory at any depth below. By the time the message
// is printed, unwinding has unloaded the plug-in and closed the screen. Other exceptions pass
// through to the caller.
int RunFxhost(const std::vector<std::string>& args) {
  try {
    return RunCommand(args);
  } catch (const std::bad_alloc&) {
    return BadFile("the host ran out of memory");
  }
}

}  // namespace fxhost
