#include "screen/state.h"

#include <cassert>

namespace tavo::screen {

namespace {
ScreenState* g_state = nullptr;
}

ScreenState& state() {
  assert(g_state != nullptr && "no screen state bound");
  return *g_state;
}

void bindState(ScreenState* s) { g_state = s; }

}  // namespace tavo::screen
