// Copying one file to another name with the fastest means the file system
// offers: a clone of its extents, an in-kernel copy, or reads and writes.
// The copy is made under a temporary name beside the target and renamed
// over it when complete, so a failed copy leaves an older one whole.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/results.h"

namespace tavo::storage {

inline constexpr int COPY_STOPPED = base::RESULT_COPY - 1;    // the progress callback said stop
inline constexpr int COPY_SAME_FILE = base::RESULT_COPY - 2;  // the target is the source itself
inline constexpr int COPY_NO_BUFFER = base::RESULT_COPY - 3;  // no buffer to copy through
inline constexpr int COPY_RESULT_LAST = COPY_NO_BUFFER;
// The text of the codes above.
std::string copyResultText(int code);

// Called with the bytes copied so far; false stops the copy.
using CopyProgress = std::function<bool(int64_t done)>;

// Copies `from` to `to` (its permission bits too); returns 0, the error
// number, or one of the codes above.
int copyFileReplacing(const std::string& from, const std::string& to, std::span<uint8_t> buffer,
                      const CopyProgress& progress = {});

// How the last copy in this thread copied: for tests and benchmarks.
enum class CopyMeans { None, Clone, KernelCopy, ReadWrite };
CopyMeans lastCopyMeans();

}  // namespace tavo::storage
