// A test module, compiled into several modules: every copy has the same static data, which
// must stay the module's own. LibMain keeps its arguments and loads string 1 of the module's
// resources; WEP reports to a record the test hands over.
#include "test_module.h"

namespace {

TestModuleState state;
int counter = 0;
TestExitRecord* exitRecord = nullptr;

}  // namespace

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT i16 LibMain(HINSTANCE instance, u16 dataSegment, u16 heapSize, LPSTR) {
  state.instance = instance;
  state.dataSegment = dataSegment;
  state.heapSize = heapSize;
  ++state.startups;
  LoadString(instance, 1, state.name, sizeof state.name);
#ifdef TEST_MODULE_FAILS_STARTUP
  return 0;
#else
  return 1;
#endif
}

TEST_EXPORT i16 WEP(i16 exitCode) {
  if (exitRecord) {
    ++exitRecord->calls;
    exitRecord->code = exitCode;
  }
  return 1;
}

TEST_EXPORT const TestModuleState* TmGetState() { return &state; }

TEST_EXPORT int TmBump() { return ++counter; }

TEST_EXPORT void TmSetExitRecord(TestExitRecord* record) { exitRecord = record; }

// Visible to the linker but left out of the export list: GetProcAddress must not find it.
TEST_EXPORT int TmNotExported() { return 7; }
