// Completing an operation that a dead program left unfinished: the journal
// is read and checked, the file is checked against it, and the operation
// runs on from the journal's checkpoint with the same journal, so that a
// crash during the recovery is recovered in turn.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/journal_run.h"
#include "editor/journaled.h"
#include "editor/state.h"
#include "editor/undo_run.h"
#include "screen/messages.h"
#include "screen/scopes.h"
#include "screen/text.h"
#include "setup/file_state.h"
#include "storage/file_replace.h"
#include "storage/files.h"
#include "terminal/host.h"
#include "terminal/signal_hold.h"

namespace tavo::editor {

using journal::JournalOp;

namespace {

// The widest path in a recovery message, so that it fits a message box.
constexpr size_t MESSAGE_PATH_WIDTH = 50;

const char* opName(JournalOp op) {
  switch (op) {
    case JournalOp::Insert: return "insert";
    case JournalOp::Delete: return "delete";
    case JournalOp::Modify: return "global modify";
    case JournalOp::Replace: return "replace all";
  }
  return "edit";
}

// A journal left behind, open and locked while it is dealt with: the lock
// is held until the journal is refused, removed or handed to the redo (the
// file closes it on every other way out).
struct TakenJournal {
  storage::File file;
  journal::LoadedJournal loaded;
};

// Opens, locks and loads the journal. Returns 0, or the result of the open
// or of the load.
int takeJournal(const std::string& journalPath, TakenJournal& taken) {
  // This program's own flushes end first: their descriptors hold the lock.
  journal::waitForJournalFlushes();
  // Locked while it is dealt with; a running program's journal is left to it.
  int err = journal::openJournalForRecovery(journalPath, taken.file);
  if (err == 0) err = journal::loadJournal(taken.file, journalPath, taken.loaded);
  return err;
}

// A refused journal is moved aside while it is still locked, so that it is
// reported once and the user keeps it to look at.
RecoveryOutcome refuseJournal(RecoveryOutcome out, Recovery r) {
  out.result = r;
  // An earlier refused journal of the same file is kept too.
  std::string aside = out.journalPath + ".refused";
  for (int n = 2; storage::entryExists(aside) && n < 1000; ++n)
    aside = out.journalPath + ".refused." + std::to_string(n);
  (void)storage::renamePath(out.journalPath, aside);
  return out;
}

// Completes the operation of a journal taken and loaded: checks the file
// against it, and runs the operation on from its checkpoint with the same
// journal, which takes over the journal's file. `byRecordedPath`: the file
// is looked for at the path the journal recorded, not at one being opened.
RecoveryOutcome completeJournal(const journal::Settings& settings, RecoveryOutcome out,
                                TakenJournal& taken, std::span<uint8_t> buffer,
                                bool byRecordedPath) {
  journal::LoadedJournal& j = taken.loaded;
  storage::File file;
  // Only a regular file is opened: a FIFO or a device named by a planted
  // journal is refused by its kind, never opened.
  bool readOnly = false;
  int err = file.openRegular(out.filePath, readOnly);
  if (err == 0 && readOnly) {
    file = {};
    err = EACCES;
  }
  if (j.checkpoint.phase == journal::JOURNAL_PHASE_ENDED) {
    // The operation had ended; only the last flush was still to come.
    if (err == 0 && journal::checkJournalTarget(file, j) == 0) (void)file.flushData();
    (void)storage::removeFile(out.journalPath);
    out.result = Recovery::Ended;
    out.err = 0;
    return out;
  }
  // A file not at its recorded path may be under another name, or on a
  // file system not mounted yet: the journal waits for it to be opened.
  if (err == ENOENT || err == ENOTDIR || err == storage::DANGLING_LINK) {
    out.result = Recovery::Missing;
    return out;
  }
  // A FIFO, device or directory at the recorded path that is not the entry
  // the journal names was put there after the file went away: the journal
  // waits for its file as for one not found.
  if (err < 0 && byRecordedPath) {
    const storage::File::Stamp st = storage::File::entryStampOf(out.filePath);
    if (st.valid && (st.device != j.intent.device || st.inode != j.intent.inode)) {
      out.result = Recovery::Missing;
      return out;
    }
  }
  if (err != 0) {
    out.err = err;
    if (err < 0) return refuseJournal(out, Recovery::NotRegular);
    out.result = Recovery::Failed;
    return out;
  }
  // Another file at the recorded path (a copy put in its place) is not the
  // journal's file, which may live on under another name. A file opened by
  // a name of the user's has the journal's device and inode.
  if (byRecordedPath) {
    const storage::File::Stamp st = file.stamp();
    if (st.valid && (st.device != j.intent.device || st.inode != j.intent.inode)) {
      out.result = Recovery::Missing;
      return out;
    }
  }
  if (err = journal::checkJournalTarget(file, j); err != 0) {
    // A file that could not be read is tried again at the next start.
    if (err > 0) {
      out.err = err;
      out.result = Recovery::Failed;
      return out;
    }
    return refuseJournal(out, Recovery::Replaced);
  }
  // A replace journal of the layout before keeps its chunk's new bytes:
  // they are written back before the journal is made one of this layout,
  // which has no place for them.
  if (j.intent.op == JournalOp::Replace && j.intent.version < journal::JOURNAL_LAYOUT &&
      !j.kept.bytes.empty()) {
    if (err = file.writeAt(j.kept.bytes.data(), static_cast<int64_t>(j.kept.bytes.size()),
                           j.kept.offset);
        err != 0) {
      out.err = err;
      return out;
    }
    j.kept = {};
  }
  journal::Journal journal;
  // The journal's own from here on.
  if (err = journal.resume(file, std::move(taken.file), j, settings); err != 0) {
    out.err = err;
    return out;
  }
  RunFrom from{j.checkpoint.phase,   j.checkpoint.done, j.checkpoint.carry,
               j.checkpoint.changes, std::move(j.kept), std::move(j.redo)};
  terminal::SignalHold defer;
  err = runJournaled(file, journal, from, buffer, {}, nullptr);
  if (err == EDIT_DONE) err = journal.finish();
  // A recovery ends with its journal gone.
  journal::waitForJournalFlushes();
  out.err = err;
  out.result = err == EDIT_DONE ? Recovery::Completed : Recovery::Failed;
  return out;
}

}  // namespace

RecoveryOutcome recoverJournal(const journal::Settings& settings, const std::string& journalPath,
                               std::span<uint8_t> buffer, const std::string& openPath) {
  RecoveryOutcome out;
  out.journalPath = journalPath;
  TakenJournal taken;
  if (int err = takeJournal(journalPath, taken); err != 0) {
    out.err = err;
    if (err == journal::JOURNAL_TRUNCATED) return refuseJournal(out, Recovery::Truncated);
    if (err == journal::JOURNAL_GARBAGE) return refuseJournal(out, Recovery::Garbage);
    if (err == journal::JOURNAL_BUSY || err == journal::JOURNAL_NONE) out.result = Recovery::Busy;
    return out;
  }
  // The file is opened by the name it was asked for (it may have been
  // renamed since); the journal's checks make sure it is the same file.
  out.filePath = openPath.empty() ? taken.loaded.intent.path : openPath;
  out.op = taken.loaded.intent.op;
  return completeJournal(settings, out, taken, buffer, openPath.empty());
}

bool recoverFileJournal(const journal::Settings& settings, const std::string& path,
                        std::span<uint8_t> buffer, RecoveryOutcome& outcome) {
  journal::waitForJournalFlushes();
  const storage::File::Stamp st = storage::File::stampOf(path);
  if (!st.valid) return false;
  if (!journal::journalDirectoryIsPrivate(settings.directory)) return false;
  const std::string journalPath = journal::journalPathFor(settings, st.device, st.inode);
  if (!storage::fileExists(journalPath)) return false;
  outcome = recoverJournal(settings, journalPath, buffer, path);
  return true;
}

std::vector<RecoveryOutcome> recoverAllJournals(const journal::Settings& settings,
                                                std::span<uint8_t> buffer) {
  std::vector<RecoveryOutcome> out;
  for (const std::string& path : journal::listJournals(settings))
    out.push_back(recoverJournal(settings, path, buffer));
  return out;
}

std::string recoveryMessage(const RecoveryOutcome& o) {
  const std::string name = screen::fitEnd(
      screen::displayName(o.filePath.empty() ? o.journalPath : o.filePath), MESSAGE_PATH_WIDTH);
  const std::string what = opName(o.op);
  switch (o.result) {
    case Recovery::Completed: return " Interrupted " + what + " completed ~ " + name + " ~";
    case Recovery::Ended:
    case Recovery::Busy: return "";
    case Recovery::Missing:
      // The file may be half changed under another name: the user is told
      // where it was looked for, at every start, until it is opened.
      return " Interrupted " + what + " waits for its file ~ " + name +
             " ~ It is not found there; it is completed when opened by any name ~";
    case Recovery::Replaced:
      return " Interrupted " + what + " not completed: the file has changed ~ " + name +
             " ~ File left untouched ~";
    case Recovery::Truncated:
      return " Unfinished edit journal is truncated ~ " + name + " ~ File left untouched ~";
    case Recovery::Garbage:
      return " Unfinished edit journal is damaged ~ " + name + " ~ File left untouched ~";
    case Recovery::NotRegular:
      return " Interrupted " + what + " not completed: the file " + storage::errorText(o.err) +
             " ~ " + name + " ~ Not a regular file: left untouched ~";
    case Recovery::Failed: break;
  }
  std::string reason = o.err > 0 ? std::strerror(o.err) : "unknown error";
  return " Interrupted " + what + " could not be completed ~ " + name + " ~ " +
         screen::displayName(reason) + " ~";
}

namespace {

void show(const RecoveryOutcome& o) {
  // An operation that had ended, or that a running program is doing, is
  // not news.
  if (o.result == Recovery::Ended || o.result == Recovery::Busy) return;
  screen::messageBox(recoveryMessage(o));
}

}  // namespace

void recoverOnOpen(const std::string& path) {
  ChunkBuffer buffer;
  RecoveryOutcome o;
  if (recoverFileJournal(journalSettings(), path, buffer.span(), o)) show(o);
}

void recoverAtStartUp() {
  ChunkBuffer buffer;
  std::vector<RecoveryOutcome> outcomes;
  if (!journal::listJournals(journalSettings()).empty()) {
    // Completing a large operation takes a while: the user is told to wait.
    screen::HintScope hints;
    screen::showKeyHints(screen::HINT_PLEASE_WAIT);
    terminal::host().present();
    outcomes = recoverAllJournals(journalSettings(), buffer.span());
  }
  for (const RecoveryOutcome& o : outcomes) show(o);
  // Then the undo and redo steps those completed, and any other left.
  resolveAllUndoRecords();
  state().startUpRecoveryRan = true;
}

}  // namespace tavo::editor
