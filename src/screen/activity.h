// The activity indicator: a small "┤ ACTION ├" window above the key hints
// that names what a long operation is doing; operations stack.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo::screen {

inline constexpr int ACTIVITY_PRINT = 2;
inline constexpr int ACTIVITY_READ_DIRECTORY = 9;
// Find, count and replace all on a file of more than one chunk; the
// percentage done is written at column left + 9 of the item row.
inline constexpr int ACTIVITY_SEARCH = 3;
// Insert, delete and global modify that take longer than a moment; the
// percentage is written as for a search.
inline constexpr int ACTIVITY_EDIT = 4;
inline constexpr int ACTIVITY_DONE = 119;
inline constexpr int ACTIVITY_DISABLE = 140;
inline constexpr int ACTIVITY_ENABLE = 150;

// A message number, or ACTIVITY_DONE, ACTIVITY_DISABLE, ACTIVITY_ENABLE.
void activity(int command);
int activityDepth();
// The whole percent of `total` that `done` is (0 to 100), for the progress
// figures; exact for any 64-bit sizes.
int percentDone(int64_t done, int64_t total);

struct MenuWindow;
MenuWindow& activityWindow();

}  // namespace tavo::screen
