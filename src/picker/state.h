// Internal to the picker: its program-wide state, the name list, the pick-list and drive
// windows, the page shown and the path being built; one record owned by the
// program object (through PickerModule) and reached through state().
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/bound.h"
#include "screen/window.h"

namespace tavo::picker {

struct PickerState : base::Bound<PickerState> {
  // The names of the list being shown: real names, in byte order after any
  // leading "accept path".
  std::vector<std::string> names;
  screen::MenuWindow pickList;
  // The template the drive window is built from for each use.
  screen::MenuWindow driveWindow;
  // 0-based index of the first entry shown.
  size_t pageStart = 0;
  // The directory the directory list browses, and the root of its drive.
  std::string path;
  std::string driveRoot;
  // The drive window's items; letters of drives found are upper case from
  // then on.
  std::string driveItems;

  PickerState();
};

inline PickerState& state() { return PickerState::instance(); }

}  // namespace tavo::picker
