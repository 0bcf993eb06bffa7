// Internal to the search module: the walk of find and count spread over
// several threads, each reading its own ranges of the file.
#pragma once

#include <cstdint>
#include <span>

#include "search/engine.h"
#include "search/scan.h"
#include "storage/files.h"

namespace tavo::search {

// Find (the first occurrence from `start`) or count (every occurrence
// from `start`) in the first `size` bytes, over ranges of `range` starting
// positions taken in turn by `threads` threads, each with an equal share
// of the buffer. The hook, the device-error handler and everything else
// that may reach the screen run on the calling thread.
WalkResult spreadWalk(const storage::File& file, int64_t size, const ScanPlan& plan, int64_t start,
                      std::span<uint8_t> buffer, const ChunkHook& hook, int threads, int64_t range,
                      bool find);

}  // namespace tavo::search
