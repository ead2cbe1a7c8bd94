// Reset hooks: each part of the platform registers what ResetUser must clear.
#include <utility>

#include "internal.h"

namespace w16 {
namespace {

// A function-local list, so parts may register from their static initialisers in any order.
std::vector<std::function<void()>>& ResetHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}

}  // namespace

void RegisterResetHook(std::function<void()> hook) { ResetHooks().push_back(std::move(hook)); }

void RunResetHooks() {
  // By index: a hook may register another one while the list runs (so each is copied first).
  for (size_t i = 0; i < ResetHooks().size(); ++i) {
    const std::function<void()> hook = ResetHooks()[i];
    hook();
  }
}

}  // namespace w16
