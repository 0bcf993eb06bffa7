// Internal to journal: the flushes of a journal in the bounded setting,
// made by a thread beside the operation so that the operation never waits
// for the disk.
#pragma once

#include <memory>
#include <string>

#include "journal/journal.h"

namespace tavo::journal {

// What a flusher does when its operation is over.
enum class FlusherEnd {
  // The operation ended: the file is flushed, then the journal removed.
  Remove,
  // The operation stopped half done: both are flushed, the journal stays.
  Keep,
  // The journal was removed already: nothing.
  Drop
};

// Starts flushing the file and the journal (descriptors copied) every
// second.
JournalFlusherPtr startJournalFlusher(int fileFd, int journalFd, const std::string& journalPath);
// Hands the flusher its last task; it runs on until waitForJournalFlushes.
void retireJournalFlusher(JournalFlusherPtr flusher, FlusherEnd end);

}  // namespace tavo::journal
