// A test module for ValueRadioDialogHook: its dialog is the hook, its interpolation
// InterpolateWord, with the constants of the library it is built as (RADIO_LIBRARY). Its
// render copies the picture unchanged.
#include <cstring>

#include "shell/shell.h"
#include "warp_common.h"

#ifndef RADIO_LIBRARY
#define RADIO_LIBRARY "swirl"
#endif

namespace {

const i16 kDefaultParams[2] = {50, 1};

StatusCode CALLBACK CopyPicture(RenderJob FAR* job) {
  std::memcpy(job->dstBits, job->srcBits, static_cast<size_t>(job->stride) * job->height);
  return StatusDone;
}

}  // namespace

const EffectDescriptor kEffect = {
    RADIO_LIBRARY, kDefaultParams, ValueRadioDialogHook, nullptr, InterpolateWord, CopyPicture,
};
