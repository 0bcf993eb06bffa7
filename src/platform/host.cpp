/*
 * Returns by reference the host that the HostBinding instance holds.
 */
#include "platform/host.h"

namespace tavo::platform {

Host& host() { return HostBinding::instance().host; }

}  // namespace tavo::platform
