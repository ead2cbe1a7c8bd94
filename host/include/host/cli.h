// The fxhost command: list, info, render and edit.
#pragma once

#include <string>
#include <vector>

namespace fxhost {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitBadFile = 2;
constexpr int kExitPluginFailed = 3;

// Runs one fxhost command line (without the program name).
int RunFxhost(const std::vector<std::string>& args);

}  // namespace fxhost
