// Runs an installed plug-in's effect dialog (ZQPLUGINACTION action 0, or 2) with the host
// stand-in serving a generated clip, and a scripted user whose script the input writes: typing,
// clearing and single characters in the edits, clicks on every control, slider and mover
// drags, spins, combo picks, presses, moves and releases of the mouse over both panes, keys,
// colour-chooser answers, Start and End, the play buttons, and time passing; then OK, Cancel,
// or a script that runs out (which cancels).
//
// Any crash or sanitizer report fails, and so does a broken promise: a dialog result the action
// entry does not give, keys written on anything but OK (or written past), a dialog still open
// after the call, or any global or local block, GDI object or device context left behind.
//
// Input: 2 x block size key bytes, then
//   clip     width, height (1 byte each: 8..135 and 6..101 pixels), frame count (1 byte,
//            1..32), flags (bit 0: 30 frames per second; bit 1: an 8-bit display; bit 2: action
//            2 in place of 0; bits 3-4: end with OK, end with Cancel, or let the script run out)
//   clock    4 bytes: the calendar seconds
//   then one script action per 1 to 4 bytes, up to kMaxActions (ScriptAction)
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "fuzz_support.h"
#include "host/clip.h"
#include "host/session.h"

namespace {

using fxfuzz::Fail;

constexpr int kMaxActions = 48;

struct Control {
  int id;
  std::string cls;
};

// The controls of the plug-in's dialog, read from its resource script and the scripts it
// includes.
void ReadControls(const std::string& path, std::vector<Control>& out) {
  std::ifstream file(path);
  if (!file) Fail("cannot read " + path);
  static const std::regex control(R"(^\s*control\s+(-?\d+)\s+"([^"]*)\")");
  static const std::regex include(R"(^\s*include\s+"([^"]*)\")");
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  std::string line;
  std::smatch m;
  while (std::getline(file, line)) {
    if (std::regex_search(line, m, control)) {
      const int id = std::stoi(m[1]);
      // Statics 220 and 221 only give the panes their place; the shell destroys them.
      if (id >= 0 && id != 220 && id != 221) out.push_back(Control{id, m[2]});
    } else if (std::regex_search(line, m, include)) {
      ReadControls(folder + m[1].str(), out);
    }
  }
}

const std::vector<Control>& Controls() {
  static const std::vector<Control> controls = [] {
    std::vector<Control> c;
    ReadControls(std::string(FX_SOURCE_DIR) + "/resources/" + FX_FUZZ_PLUGIN + "/" + FX_FUZZ_PLUGIN + ".rc", c);
    if (c.empty()) Fail("no controls in the dialog of " FX_FUZZ_PLUGIN);
    return c;
  }();
  return controls;
}

bool IsClass(const Control& c, const char* cls) { return strcasecmp(c.cls.c_str(), cls) == 0; }

// The id of a control of the classes asked for, picked by the byte; -1 when the dialog has none.
int PickControl(u8 pick, std::initializer_list<const char*> classes) {
  std::vector<int> fits;
  for (const Control& c : Controls())
    for (const char* cls : classes)
      if (IsClass(c, cls)) fits.push_back(c.id);
  return fits.empty() ? -1 : fits[pick % fits.size()];
}

std::string Number(long v) { return std::to_string(v); }

// A short text of what people type into number fields: digits, signs, a point, a space or a
// letter.
std::string TypedText(fxfuzz::Reader& in) {
  static constexpr char kAlphabet[] = "0123456789-+. eE0123456789";
  const int length = 1 + in.Byte() % 5;
  std::string text;
  for (int k = 0; k < length; ++k) text += kAlphabet[in.Byte() % (sizeof kAlphabet - 1)];
  return text;
}

// One line of the script.
std::string ScriptAction(fxfuzz::Reader& in) {
  static constexpr const char* kKeys[] = {"RETURN", "ESCAPE", "TAB",  "SPACE", "BACK", "DELETE",
                                          "LEFT",   "RIGHT",  "UP",   "DOWN",  "HOME", "END"};
  const u8 kind = in.Byte();
  const u8 pick = in.Byte();
  const std::string pane = "ZRPREW#" + Number(pick & 1);
  const int edit = PickControl(pick, {"edit"});
  const int slider = PickControl(pick, {"Pk3dSlider2", "Pk3dMover"});
  const int spin = PickControl(pick, {"PK3dSpinButton", "PKSpinButton"});
  const int combo = PickControl(pick, {"combobox"});
  const int button = PickControl(pick, {"button", "Pk_Check", "Pk3dIconButton"});
  switch (kind % 18) {
    case 0:
    case 1: return edit < 0 ? "wait 0" : "type " + Number(edit) + " " + TypedText(in);
    case 2: return edit < 0 ? "wait 0" : "clear " + Number(edit);
    case 3: {
      const u8 c = in.Byte();
      return "char 0x" + (std::ostringstream() << std::hex << int(c < 0x20 ? 0x08 : c & 0x7F)).str();
    }
    case 4:
    case 5: return "click " + Number(Controls()[pick % Controls().size()].id);
    case 6: {
      std::string line = "drag " + Number(slider);
      const int steps = 1 + in.Byte() % 4;
      for (int k = 0; k < steps; ++k) line += " " + Number(static_cast<int>(in.Byte()) - 20);
      return line;
    }
    case 7:
      if (spin < 0) return "wait 0";
      return "spin " + Number(spin) + ((in.Byte() & 1) ? " up " : " down ") + Number(1 + in.Byte() % 12);
    case 8: return combo < 0 ? "wait 0" : "choose " + Number(combo) + " " + Number(in.Byte() % 9);
    case 9:
    case 10: {
      static constexpr const char* kMouse[] = {"mousedown", "mousemove", "mousemove", "mouseup"};
      return std::string(kMouse[(pick >> 1) & 3]) + " " + pane + " " +
             Number(static_cast<int>(in.Byte()) - 16) + " " + Number(static_cast<int>(in.Byte()) - 16);
    }
    case 11: return std::string("click ") + ((pick & 1) ? "9901" : "9900");
    case 12: return std::string("click ") + ((pick & 1) ? "292" : "291");
    case 13: return std::string("key ") + kKeys[pick % std::size(kKeys)];
    case 14: return "wait " + Number(100 * (pick % 24));
    case 15: {
      if (pick & 1) return "color cancel";
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", in.Byte(), in.Byte(), in.Byte());
      return std::string("color ") + rgb;
    }
    case 16: return "polls " + Number(pick % 8);
    default: return "click " + Number(button);
  }
}

enum class Form { Plain, DefaultKeys, Light, Mirrorscope, Invert };

Form TheForm() {
  const std::string name = FX_FUZZ_PLUGIN;
  if (name == "star" || name == "diffraction" || name == "ripple") return Form::DefaultKeys;
  if (name == "light") return Form::Light;
  if (name == "mirror") return Form::Mirrorscope;
  if (name == "invert") return Form::Invert;
  return Form::Plain;
}

// What the action entry may answer, and whether the host's keys may have changed.
void CheckOutcome(i16 result, bool newKeys, bool keysChanged, bool guardIntact) {
  if (!guardIntact) Fail("the dialog wrote past the host's keys");
  if (w16test::ActiveDialog() != 0) Fail("a dialog is still open after the call");
  const Form form = TheForm();
  const bool dialogRan = !newKeys || form == Form::DefaultKeys || form == Form::Light;
  if (!dialogRan || form == Form::Light || form == Form::Mirrorscope) {
    if (result != 1) Fail("the action returned " + Number(result) + ", not 1");
    if (!dialogRan && keysChanged) Fail("an action without a dialog changed the keys");
    return;
  }
  if (result < -1 || result > 2) Fail("the dialog returned " + Number(result));
  if (result != 1 && keysChanged) Fail("the dialog returned " + Number(result) + " and changed the keys");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  const fxhost::Plugin& plugin = fxfuzz::ThePlugin();
  fxfuzz::Reader in{data, size};
  std::vector<u8> keyBytes(plugin.info.paramDataSize);
  for (u8& b : keyBytes) b = in.Byte();
  const int width = 8 + in.Byte() % 128;
  const int height = 6 + in.Byte() % 96;
  const int frames = 1 + in.Byte() % 32;
  const u8 flags = in.Byte();
  w16test::SetCalendarSeconds(in.Word32());

  std::string script;
  for (int k = 0; k < kMaxActions && in.Left() > 0; ++k) script += ScriptAction(in) + "\n";
  switch ((flags >> 3) & 3) {
    case 0: script += "click 1\n"; break;
    case 1: script += "click 2\n"; break;
    default: break;
  }

  // Each run starts from a clean desktop: nothing of the run before it.
  w16test::ResetUser();
  w16test::SetDisplayDepth((flags & 2) ? 8 : 24);
  fxhost::HostWindow window;
  std::string error;
  if (!fxhost::OpenHostWindow(window, error)) Fail(error);
  const fxhost::Clip clip = fxhost::GeneratedClip(width, height, frames);
  fxhost::HostServices services;
  services.clip = &clip;
  services.echoMessages = false;
  fxhost::KeyBuffer keys = fxhost::MakeKeyBuffer(keyBytes);
  if (std::getenv("FX_FUZZ_TRACE"))
    std::fprintf(stderr, "clip %d x %d, %d frames, flags 0x%02X; script:\n%s", width, height,
                 frames, flags, script.c_str());
  const std::string parsed = w16test::SetScript(script);
  if (!parsed.empty()) Fail("the script did not parse: " + parsed + "\n" + script);

  const bool newKeys = (flags & 4) != 0;
  const fxfuzz::LiveCounts before;
  const i16 result =
      fxhost::EditRequest(plugin, window, services, keys, newKeys, (flags & 1) ? 30 : 25);
  w16test::ClearScript();
  CheckOutcome(result, newKeys, fxhost::Keys(keys) != keyBytes, fxhost::GuardIntact(keys));
  fxfuzz::ExpectNothingLeft(before, "a dialog");
  fxhost::CloseHostWindow(window);
  return 0;
}
