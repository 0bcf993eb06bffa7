// Internal to editor: running a journaled operation from a checkpoint.
#pragma once

#include <cstdint>
#include <span>

#include "editor/engines.h"
#include "journal/journal.h"
#include "storage/files.h"

namespace tavo::editor {

// Where a run starts: the checkpoint's fields, and bytes to put back first
// (kept bytes, or replace all's positions to write again).
struct RunFrom {
  uint32_t phase = 0;
  int64_t done = 0;
  int64_t carry = 0;
  int64_t changes = 0;
  journal::JournalKept kept;
  journal::JournalRewrite rewrite;
};

// Runs the journal's operation on the file from `from`, checkpointing into
// the journal after every chunk. `count` receives the changes of modify
// and replace. A recorder is told the changes of modify and replace.
int runJournaled(storage::File& file, journal::Journal& journal, const RunFrom& from,
                 std::span<uint8_t> buffer, const Progress& progress, int64_t* count,
                 storage::ChangeRecorder* recorder = nullptr);

}  // namespace tavo::editor
