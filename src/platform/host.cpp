#include "platform/host.h"

#include <cassert>

namespace tavo::platform {

namespace {
Host* g_host = nullptr;
}

Host& host() {
  assert(g_host != nullptr && "no host bound");
  return *g_host;
}

void bindHost(Host* h) { g_host = h; }

}  // namespace tavo::platform
