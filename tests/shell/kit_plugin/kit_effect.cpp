// A test module for the effect kit: its dialog is SingleValueDialogHook, its Original pane has
// the eyedropper (EyedropperPaneHook) and its interpolation is InterpolateWord, with the
// constants of the library it is built as (KIT_LIBRARY, "punch" by default). Its render copies
// the picture unchanged.
#include <cstring>

#include "shell/shell.h"

#ifndef KIT_LIBRARY
#define KIT_LIBRARY "punch"
#endif

namespace {

const i16 kDefaultValue = 50;

StatusCode CALLBACK CopyPicture(RenderJob FAR* job) {
  std::memcpy(job->dstBits, job->srcBits, static_cast<size_t>(job->stride) * job->height);
  return StatusDone;
}

}  // namespace

const EffectDescriptor kEffect = {
    KIT_LIBRARY, &kDefaultValue, SingleValueDialogHook, EyedropperPaneHook, InterpolateWord,
    CopyPicture,
};
