// The cost of the undo record: each change timed on one file as the program
// makes it without an entry and with one (the journal in its default
// setting both times), and each undo beside the inverse change it runs at,
// in one run, with the ratios.
//   undo_cost FILE MIB [RUNS [ONLY]]
// ONLY: the changes whose names hold that text.
// The file is made (text of mixed case), read once to warm the page cache,
// and removed at the end; journals and records go to a directory of its
// own beside the file, removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_text.h"
#include "editor/engines.h"
#include "editor/journaled.h"
#include "editor/undo_run.h"
#include "search/engine.h"
#include "setup/file_state.h"
#include "shell/program.h"
#include "storage/files.h"
#include "terminal/headless_host.h"
#include "undo/undo.h"

using namespace tavo;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void warm(const storage::File& file, std::span<uint8_t> b) {
  for (int64_t off = 0;; off += static_cast<int64_t>(b.size()))
    if (file.readAt(b.data(), static_cast<int64_t>(b.size()), off) <= 0) break;
}

// Prose: small words, a capital at the start of each sentence, so that a
// lower case change has few bytes to change, as in most text.
int makeProse(const char* path, int64_t bytes) {
  std::vector<uint8_t> b(size_t{1} << 20);
  unsigned state = 777;
  bool capital = true;
  for (size_t i = 0; i < b.size();) {
    state = state * 1103515245 + 12345;
    const size_t word = 2 + (state >> 16) % 8;
    for (size_t j = 0; j < word && i < b.size(); ++j, ++i) {
      state = state * 1103515245 + 12345;
      b[i] = static_cast<uint8_t>('a' + (state >> 16) % 26);
      if (capital && j == 0) b[i] = static_cast<uint8_t>(b[i] - 32);
    }
    capital = (state >> 8) % 12 == 0;
    if (i < b.size()) b[i++] = capital ? '.' : ' ';
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  for (int64_t done = 0; done < bytes;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(b.size()), bytes - done);
    if (::write(fd, b.data(), static_cast<size_t>(n)) != n) break;
    done += n;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

struct Change {
  const char* name;
  undo::EntryHead head;
  int64_t raw;
  // The change, told to `recorder` when it is not null.
  std::function<int(storage::ChangeRecorder* recorder)> run;
  // Back to the starting bytes, not timed.
  std::function<void()> reset;
  // The inverse change, to time an undo beside (none for a block).
  std::function<int()> inverse;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: undo_cost FILE MIB [RUNS [ONLY]]\n");
    return 2;
  }
  const std::string path = std::filesystem::absolute(argv[1]).string();
  const int64_t bytes = std::atoll(argv[2]) << 20;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string only = argc > 4 ? argv[4] : "";
  if (int err = bench::makeText(path.c_str(), bytes); err != 0) return 1;
  const std::string state = path + ".state";
  std::filesystem::create_directories(state);

  terminal::HeadlessHost host;
  shell::Program program(host);
  journal::Settings js{state + "/tavo-rex", journal::JournalSync::Bounded};
  editor::setJournalSettings(js);
  undo::Settings us;
  us.directory = js.directory + "/undo";
  editor::setUndoSettings(us);
  setup::FileState& f = setup::fileState();
  f.dataPath = std::filesystem::path(path).parent_path().string();
  f.fileName = std::filesystem::path(path).filename().string();
  setup::openSelectedFile();
  if (!f.file.isOpen()) return 1;
  editor::ChunkBuffer buffer;
  auto b = buffer.span();
  const int64_t big = editor::EDIT_CHUNK + 1;

  auto journaled = [&](bool insert, int64_t pos, int64_t len) {
    return insert ? editor::journaledInsert(js, f.file, f.fullPath, pos, len, b)
                  : editor::journaledDelete(js, f.file, f.fullPath, pos, len, b);
  };
  auto head = [](undo::Kind k, int64_t pos, int64_t len) {
    undo::EntryHead h;
    h.kind = k;
    h.position = pos;
    h.length = len;
    return h;
  };
  auto plainMove = [&](bool insert, int64_t pos, int64_t len) {
    return [=, &journaled](storage::ChangeRecorder*) { return journaled(insert, pos, len); };
  };
  auto backTo = [&](int64_t pos, int64_t len) {
    return [=, &f, &b] {
      const int64_t size = f.file.size();
      if (size > bytes) (void)editor::deleteBytes(f.file, pos, len, b);
      if (size < bytes) (void)editor::insertBytes(f.file, pos, len, b);
    };
  };
  auto modify = [&](editor::CaseKind kind) {
    return [&f, &b, &js, kind](storage::ChangeRecorder* r) {
      editor::ModifyState st;
      return editor::journaledModify(js, f.file, f.fullPath, kind, b, st, {}, r);
    };
  };
  std::vector<uint8_t> sbuf(static_cast<size_t>(search::SEARCH_CHUNK));
  auto replace = [&](const char* from, const char* to) {
    return [&f, &sbuf, &js, from, to](storage::ChangeRecorder* r) {
      return editor::journaledReplace(js, f.file, f.fullPath, from, false, to, sbuf, {}, r).err;
    };
  };
  auto remake = [&] {
    (void)bench::makeText(path.c_str(), bytes);
  };
  undo::EntryHead upper = head(undo::Kind::Modify, 0, 0);
  upper.modifyKind = 2;
  undo::EntryHead lowerProse = head(undo::Kind::Modify, 0, 0);
  lowerProse.modifyKind = 1;
  auto prose = [&] { (void)makeProse(path.c_str(), bytes); };
  undo::EntryHead repl = head(undo::Kind::Replace, 0, 0);
  repl.search = "abc";
  repl.replacement = "xyz";
  repl.caseSensitive = false;
  // A block in the middle of the file, its bytes turned each time.
  std::vector<uint8_t> block(320);
  std::vector<uint8_t> edited(320);
  const int64_t at = bytes / 2;
  // The calls the editor's "Write it" makes: the stamp and the check that
  // the name still holds the open file, the entry begun with that stamp,
  // the write of the changed run at its offset, the file left at the
  // block, and one stamp after for the entry and the block.
  // The block's old and new bytes, as the write-back has them both
  // times: the bytes read and the block as edited, which are the bytes
  // read for the next write.
  auto blockWrite = [&](editor::ChangeEntry* entry) {
    std::transform(block.begin(), block.end(), edited.begin(),
                   [](uint8_t v) { return static_cast<uint8_t>(v ^ 0x20); });
    const storage::File::Stamp now = f.file.stamp();
    if (!f.file.isSameFile(f.fullPath)) return ENOENT;
    if (entry != nullptr) {
      entry->setPayload(block, edited);
      entry->begin(now);
    }
    int err = f.file.seek(at);
    if (err == 0) err = f.file.write(edited.data(), 320);
    const int back = f.file.seek(at);
    const storage::File::Stamp after = f.file.stamp();
    if (entry != nullptr) entry->end(err == 0, after);
    if (err == 0) err = back;
    block.swap(edited);
    return err;
  };
  auto writeBlock = [&](storage::ChangeRecorder*) { return blockWrite(nullptr); };
  const std::vector<Change> changes = {
      {"write a block", head(undo::Kind::Write, at, 320), 640, writeBlock, [] {}, {}},
      {"insert 1 byte at 0", head(undo::Kind::Insert, 0, 1), 0, plainMove(true, 0, 1),
       backTo(0, 1), [&] { return journaled(false, 0, 1); }},
      {"delete 1 byte at 0", head(undo::Kind::Delete, 0, 1), 1, plainMove(false, 0, 1),
       backTo(0, 1), [&] { return journaled(true, 0, 1); }},
      {"insert 1 MiB+1 at 1", head(undo::Kind::Insert, 1, big), 0, plainMove(true, 1, big),
       backTo(1, big), [&] { return journaled(false, 1, big); }},
      {"delete 1 MiB+1 at 1", head(undo::Kind::Delete, 1, big), big, plainMove(false, 1, big),
       backTo(1, big), [&] { return journaled(true, 1, big); }},
      {"upper case", upper, bytes / 8, modify(editor::CaseKind::Upper), remake,
       [&] { return modify(editor::CaseKind::Lower)(nullptr); }},
      {"lower case, prose", lowerProse, bytes / 8, modify(editor::CaseKind::Lower), prose,
       [&] { return modify(editor::CaseKind::Upper)(nullptr); }},
      {"replace all abc", repl, 0, replace("abc", "xyz"), remake,
       [&] { return replace("xyz", "abc")(nullptr); }},
  };
  std::printf("file: %lld MiB, medians of %d rounds taking turns (a block: 1000 writes)\n",
              static_cast<long long>(bytes >> 20), runs);
  std::printf("%-22s %10s %10s %8s %10s %10s %8s\n", "change", "plain", "recorded", "rec/pl",
              "inverse", "undo", "undo/inv");
  for (const Change& c : changes) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    // Each round times the change without and with its entry, then the
    // undo and the inverse change; the ratios are the medians of the
    // rounds' ratios.
    std::vector<double> t[4];
    std::vector<double> recRatio;
    std::vector<double> undoRatio;
    const int repeat = c.head.kind == undo::Kind::Write ? 1000 : 1;
    for (int r = 0; r < runs; ++r) {
      double round[4] = {0, 0, 0, 0};
      for (int m = 0; m < 2; ++m) {
        c.reset();
        f.file.adopt(storage::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)));
        editor::resolveUndoRecord(path);
        (void)f.file.flushData();
        warm(f.file, b);
        const auto t0 = Clock::now();
        int err = 0;
        for (int i = 0; i < repeat && err == 0; ++i) {
          if (m == 0) {
            err = c.run(nullptr);
          } else if (c.head.kind == undo::Kind::Write) {
            editor::ChangeEntry entry(c.head, c.raw);
            err = blockWrite(&entry);
          } else {
            editor::ChangeEntry entry(c.head, c.raw);
            entry.begin();
            err = c.run(entry.recorder());
            entry.end(err == 0);
          }
        }
        round[m] = since(t0);
        if (err != 0) std::fprintf(stderr, "%s: result %d\n", c.name, err);
        journal::waitForJournalFlushes();
        if (m == 1 && c.inverse) {
          // The undo of the change just recorded, and the inverse change
          // from the same state.
          const auto u0 = Clock::now();
          const editor::StepOutcome o = editor::runUndoStep(false);
          round[3] = since(u0);
          if (o.result != 0) std::fprintf(stderr, "%s: %s\n", c.name, o.message.c_str());
          journal::waitForJournalFlushes();
          (void)editor::runUndoStep(true);
          journal::waitForJournalFlushes();
          const auto i0 = Clock::now();
          (void)c.inverse();
          round[2] = since(i0);
          journal::waitForJournalFlushes();
        }
      }
      for (int k = 0; k < 4; ++k) t[k].push_back(round[k]);
      recRatio.push_back(round[1] / round[0]);
      if (c.inverse) undoRatio.push_back(round[3] / round[2]);
    }
    if (c.inverse) {
      std::printf("%-22s %9.4fs %9.4fs %8.2f %9.4fs %9.4fs %8.2f\n", c.name, median(t[0]),
                  median(t[1]), median(recRatio), median(t[2]), median(t[3]), median(undoRatio));
    } else {
      std::printf("%-22s %9.4fs %9.4fs %8.2f\n", c.name, median(t[0]), median(t[1]),
                  median(recRatio));
    }
    std::fflush(stdout);
  }
  f.file = {};
  ::unlink(path.c_str());
  std::filesystem::remove_all(state);
  return 0;
}
