// What the kernel tests see of their test modules: the entry points test_module.cpp exports.
#pragma once

#include "win16/windows.h"

struct TestModuleState {
  HINSTANCE instance;  // as LibMain received it
  u16 dataSegment;
  u16 heapSize;
  int startups;        // LibMain calls
  char name[32];       // string 1 of the module's resources, loaded by LibMain
};

struct TestExitRecord {
  int calls;
  int code;
};

typedef const TestModuleState* (*TmGetStateProc)();
typedef int (*TmBumpProc)();
typedef void (*TmSetExitRecordProc)(TestExitRecord* record);
