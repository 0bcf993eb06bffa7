// Search: the set-up form where the search string, the replacement and the
// case setting are typed, and the operations on the open file that the
// viewer (F4 set-up, F5 find next, F6 count) and the editor (F4-F7 and the
// Modification menu) call.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/module.h"
#include "search/engine.h"

namespace tavo::search {

// The row of the display block the form is placed by (0-19); the viewer
// and the operations use the middle one.
inline constexpr int SEARCH_FORM_ROW = 10;

// Runs the form once. In replace mode it also takes the replacement and
// F7 replaces every occurrence. F5, F6 and F7 there run their operation
// and end the form.
void searchSetup(int cursorRow = SEARCH_FORM_ROW, bool replaceMode = false);
// Forms the prepared key from the search string and the case setting;
// returns its length (0 while no search string is defined).
int prepareSearchKey();
// Finds the next occurrence after the current position (at it while the
// search-from-here flag is set) and makes it the current position.
// Returns 0 when one was found; otherwise the position stays. With no
// search string defined it opens the form instead, which runs what the
// user asks for there.
int findNext();
// Counts every occurrence and shows the count; the current position
// becomes 0. Returns 0 when the count ran to the end.
int countOccurrences();
// Writes the replacement over every occurrence and shows the number of
// changes; the current position becomes 0. Refused for a read-only file.
// Returns 0 when it ran to the end.
int replaceAll();
// View and Edit call this whenever they put the current position at the
// start of the file: the next find then starts at the position itself.
void setSearchFromHere();
bool searchFromHere();

// Replace all runs through this when it is set: the editor installs its
// journaled replace, so that a program killed in the middle leaves a file
// the next start completes, and the text of its results (the journal's
// among them). Unset, the plain engine runs.
using ReplaceRunner = std::function<WalkResult(storage::File& file, std::span<uint8_t> buffer,
                                               const ChunkHook& hook)>;
using ResultText = std::function<std::string(int result)>;
void setReplaceRunner(ReplaceRunner runner, ResultText text = {});

// The settings as they stand, for the callers' own displays and tests.
const std::string& searchString();
const std::string& replacementString();
bool caseSensitive();

// The search module's state as the program object holds it.
struct SearchState;
using SearchModule = base::ModuleState<SearchState>;

}  // namespace tavo::search
