// The in-place operations with their intent journal (journal/journal.h):
// each writes the journal before the first byte moves, checkpoints after
// every chunk and removes the journal when it has ended. The dialogs call
// these; the plain engines stay for the callers that need no journal.
//
// Recovery finds a journal left by a program that died in an operation
// and completes the operation from the journal's last checkpoint, so that
// the file holds exactly the bytes that the whole operation gives. A
// journal whose file was replaced, or that is truncated or garbage, is
// refused: the file is left untouched and the journal kept for the user.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editor/engines.h"
#include "journal/journal.h"
#include "search/engine.h"
#include "storage/files.h"
#include "undo/undo.h"

namespace tavo::editor {

// As insertBytes, deleteBytes and modifyCase, for the file at `path` open
// as `file`, with the journal kept and flushed as `settings` say. A journal
// that cannot be written refuses the operation with its error number,
// nothing changed. A failure or a stop that leaves the file half moved
// keeps the journal, so that the next start completes it.
int journaledInsert(const journal::Settings& settings, storage::File& file, const std::string& path,
                    int64_t position, int64_t length, std::span<uint8_t> buffer,
                    const Progress& progress = {});
int journaledDelete(const journal::Settings& settings, storage::File& file, const std::string& path,
                    int64_t position, int64_t length, std::span<uint8_t> buffer,
                    const Progress& progress = {});
int journaledModify(const journal::Settings& settings, storage::File& file, const std::string& path,
                    CaseKind kind, std::span<uint8_t> buffer, ModifyState& state,
                    const Progress& progress = {}, storage::ChangeRecorder* recorder = nullptr);
// As replaceOccurrences over the whole file, with the texts as the user
// gave them.
search::WalkResult journaledReplace(const journal::Settings& settings, storage::File& file,
                                    const std::string& path, const std::string& text,
                                    bool caseSensitive, const std::string& replacement,
                                    std::span<uint8_t> buffer, const search::ChunkHook& hook = {},
                                    storage::ChangeRecorder* recorder = nullptr);

// How one journal was dealt with.
// Ended: the operation had ended and only its last flush was to come; the
// journal is removed and nothing is said. Busy: a running program holds the
// journal (its operation goes on); it is left alone and nothing is said.
// Missing: the journal's file is not at the path it recorded (renamed, or
// on a file system not mounted yet); the journal is kept, to be completed
// when the file with its device and inode is opened by any name.
// NotRegular: the journal names a FIFO, a device or another entry that is
// no regular file; it is refused and the entry never opened.
enum class Recovery {
  Completed,
  Ended,
  Busy,
  Missing,
  Replaced,
  Truncated,
  Garbage,
  NotRegular,
  Failed
};

struct RecoveryOutcome {
  Recovery result = Recovery::Failed;
  std::string filePath;     // the file the journal names (empty when unreadable)
  std::string journalPath;  // the journal
  journal::JournalOp op = journal::JournalOp::Insert;
  int err = 0;  // Failed: the error number
};

// Deals with the journal at `journalPath`, for the file at `openPath` (the
// path the journal recorded when empty). A refused journal is renamed
// *.refused.
RecoveryOutcome recoverJournal(const journal::Settings& settings, const std::string& journalPath,
                               std::span<uint8_t> buffer, const std::string& openPath = {});
// Deals with the journal of the file at `path`, if it has one; false when
// there is none.
bool recoverFileJournal(const journal::Settings& settings, const std::string& path,
                        std::span<uint8_t> buffer, RecoveryOutcome& outcome);
// Every journal in the settings' directory.
std::vector<RecoveryOutcome> recoverAllJournals(const journal::Settings& settings,
                                                std::span<uint8_t> buffer);

// The message for an outcome: "Interrupted insert completed in data.bin".
std::string recoveryMessage(const RecoveryOutcome& outcome);

// The journal's settings of the editor's operations and recovery, as the
// program builds them at its start (empty, no journal can be kept, until
// then).
void setJournalSettings(journal::Settings settings);
// Where the undo records live and how large they may be.
void setUndoSettings(undo::Settings settings);
const journal::Settings& journalSettings();

// At start-up and when a file is opened: recovers and shows one message
// box per journal found.
void recoverAtStartUp();
void recoverOnOpen(const std::string& path);

}  // namespace tavo::editor
