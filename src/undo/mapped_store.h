// Internal to undo: stores into a shared mapping of a record file that
// come back as an error number where the system cannot give the page (the
// file cut short under the mapping, a read error), instead of ending the
// program with SIGBUS.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

namespace tavo::undo {

// Copies the parts one after the other to `to`, in a shared mapping of a
// file. Returns 0, or EIO when a page could not be stored (the parts may
// then be stored in part). Safe on any thread.
int storeMapped(uint8_t* to, std::initializer_list<std::span<const uint8_t>> parts);

}  // namespace tavo::undo
