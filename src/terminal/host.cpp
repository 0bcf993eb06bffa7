/*
 * Hands out the host held by the current HostBinding instance.
 */
#include "terminal/host.h"

namespace tavo::terminal {

Host& host() { return HostBinding::instance().host; }

}  // namespace tavo::terminal
