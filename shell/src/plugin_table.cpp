// The constants of all 23 plug-ins of the pack, in one table: block size, whether the preview
// skips the last frame with Start selected (keyed), the help context, the form of the action
// entry, and what the plug-in's strings 300, 310 and 320 say.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/shell.h"

namespace {

using enum ActionForm;

constexpr PluginConstants kPlugins[] = {
    // library, block size, keyed, help context, form, identifier, display name, category
    {"star", 164, 0, 39, DefaultKeys, "Pelko zqST", "Star", "Camera Lens"},
    {"light", 190, 0, 22, Light, "Pelko zqLT", "Light", "Darkroom"},
    {"diffraction", 18, 0, 11, DefaultKeys, "Pelko zqDI", "Diffraction", "Camera Lens"},
    {"vignette", 8, 1, 43, Plain, "Pelko zqVG", "Vignette", "Darkroom"},
    {"mirror", 10, 0, 48, Mirrorscope, "Pelko zqKS", "Mirrorscope", "Camera Lens"},
    {"bright", 106, 1, 5, Plain, "Pelko zqBR", "Brightness & Contrast", "Darkroom"},
    {"ripple", 104, 0, 41, DefaultKeys, "Pelko zqTN", "Throw Stone", "2D Mapping"},
    {"swirl", 4, 1, 46, Plain, "Pelko zqWP", "Whirlpool", "2D Mapping"},
    {"balance", 98, 1, 3, Plain, "Pelko zqCB", "Color Balance", "Darkroom"},
    {"punch", 2, 1, 34, Plain, "Pelko zqPU", "Punch", "3D Texture Mapping"},
    {"pinch", 2, 1, 31, Plain, "Pelko zqPN", "Pinch", "3D Texture Mapping"},
    {"impasto", 4, 1, 30, Plain, "Pelko zqOP", "Oil Paint", "Nature Painting"},
    {"zoom", 4, 1, 33, Plain, "Pelko zqZM", "Zoom Motion", "Camera Lens"},
    {"cutoff", 7, 1, 40, Plain, "Pelko zqTS", "Threshold", "Darkroom"},
    {"average", 2, 1, 2, Plain, "Pelko zqAV", "Average", "Focus"},
    {"blur", 2, 1, 4, Plain, "Pelko zqBL", "Blur", "Focus"},
    {"sharp", 2, 1, 37, Plain, "Pelko zqSP", "Sharpen", "Focus"},
    {"maximum", 2, 1, 23, Plain, "Pelko zqMX", "Tone High", "Focus"},
    {"stagger", 2, 0, 50, Plain, "Pelko zqWI", "Stagger", "Special"},
    {"mono", 4, 1, 28, Plain, "Pelko zqMO", "Monochrome", "Camera Lens"},
    {"purg", 2, 1, 10, Plain, "Pelko zqRN", "Reduce Noise", "Special"},
    {"median", 2, 1, 24, Plain, "Pelko zqMD", "Tone Medium", "Focus"},
    {"invert", 2, 0, 21, Invert, "Pelko zqIV", "Invert", "Darkroom"},
};

constexpr bool BlocksFitTheKeyBuffers() {
  for (const PluginConstants& p : kPlugins)
    if (p.blockSize == 0 || p.blockSize > kMaxBlockSize) return false;
  return true;
}
static_assert(BlocksFitTheKeyBuffers(), "every block must fit editedParams and otherParams");

}  // namespace

const PluginConstants* FindPluginConstants(const char* library) {
  if (library == nullptr) return nullptr;
  for (const PluginConstants& p : kPlugins)
    if (std::strcmp(p.library, library) == 0) return &p;
  return nullptr;
}

const PluginConstants* PluginTable(size_t* count) {
  if (count != nullptr) *count = sizeof kPlugins / sizeof kPlugins[0];
  return kPlugins;
}

const PluginConstants& ThisPlugin() {
  if (kEffect.constants != nullptr) return *kEffect.constants;
  const PluginConstants* row = FindPluginConstants(kEffect.library);
  if (row == nullptr) {
    // A module built for a library the table does not know cannot serve any call.
    std::fprintf(stderr, "plug-in shell: no constants for library \"%s\"\n",
                 kEffect.library ? kEffect.library : "(null)");
    std::abort();
  }
  return *row;
}
