// The results that operations return: 0 done, a positive error number from
// the system, or a code below 0 of one domain. Each domain keeps its codes
// in a range of its own, with its text function beside them, so that a
// code never means two things.
#pragma once

namespace tavo::base {

inline constexpr int RESULT_RANGE = 100;
// The first code of each domain; its codes run down from there.
inline constexpr int RESULT_FILES = -100;    // storage/files.h
inline constexpr int RESULT_OUTPUTS = -200;  // storage/devices.h
inline constexpr int RESULT_COPY = -300;     // storage/file_copy.h
inline constexpr int RESULT_ENGINES = -400;  // editor/engines.h
inline constexpr int RESULT_JOURNAL = -500;  // journal/journal.h
inline constexpr int RESULT_UNDO = -600;     // undo/undo.h
// The journal's "no place", with the error number behind it: from -1000
// down by the error number (journal/journal.h).
inline constexpr int RESULT_JOURNAL_PLACE = -1000;
inline constexpr int RESULT_JOURNAL_PLACE_RANGE = 4096;

// True when `code` is one of the domain's that starts at `first`.
constexpr bool inDomain(int code, int first, int range = RESULT_RANGE) {
  return code <= first && code > first - range;
}

}  // namespace tavo::base
