// The cost of the intent journal: each in-place operation timed on one
// file without the journal, with it at each flush setting, and without it
// but with the file flushed at the end (what the safe setting adds on a
// disk), in one run, with the ratios. The bounded setting flushes beside
// the operation: it is timed to the operation's return (what the user
// waits for) and to the journal's removal after the last flush.
//   journal_cost FILE MIB [RUNS]
// The file is made (text of mixed case), read once to warm the page cache,
// and removed at the end; its journal goes to $XDG_STATE_HOME/tavo-rex/.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_text.h"
#include "editor/engines.h"
#include "editor/journaled.h"
#include "storage/files.h"

using namespace tavo;

namespace {

using tavo::bench::makeText;

void warm(const storage::File& file, std::span<uint8_t> b) {
  for (int64_t off = 0;; off += static_cast<int64_t>(b.size()))
    if (file.readAt(b.data(), static_cast<int64_t>(b.size()), off) <= 0) break;
}

enum class Mode { Plain, PlainFlushed, JournalNone, JournalBounded, BoundedGone };

struct Op {
  const char* name;
  // Runs the operation, with the journal or without.
  std::function<int(storage::File&, const std::string&, std::span<uint8_t>, bool)> run;
  // Puts the file back to the starting state (not timed).
  std::function<void(storage::File&, const std::string&, std::span<uint8_t>)> reset;
};

double seconds(const std::function<int()>& f, int& result) {
  auto t0 = std::chrono::steady_clock::now();
  result = f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: journal_cost FILE MIB [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int64_t bytes = std::atoll(argv[2]) << 20;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (int err = makeText(path.c_str(), bytes); err != 0) return 1;
  storage::File file;
  file.adopt(storage::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)));
  editor::ChunkBuffer buffer;
  auto b = buffer.span();
  const int64_t big = editor::EDIT_CHUNK + 1;
  // The journal directory from the environment; the flush setting is
  // chosen for each way below.
  journal::Settings settings = journal::settingsFrom(
      [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
      },
      {});

  auto ins = [&settings](int64_t pos, int64_t len) {
    return [=, &settings](storage::File& f, const std::string& p, std::span<uint8_t> b, bool j) {
      return j ? editor::journaledInsert(settings, f, p, pos, len, b)
               : editor::insertBytes(f, pos, len, b);
    };
  };
  auto del = [&settings](int64_t pos, int64_t len) {
    return [=, &settings](storage::File& f, const std::string& p, std::span<uint8_t> b, bool j) {
      return j ? editor::journaledDelete(settings, f, p, pos, len, b)
               : editor::deleteBytes(f, pos, len, b);
    };
  };
  // Puts a moved file back to its size (the bytes moved back too).
  auto resize = [=](int64_t pos, int64_t len) {
    return [=](storage::File& f, const std::string&, std::span<uint8_t> b) {
      int64_t size = f.size();
      if (size > bytes) (void)editor::deleteBytes(f, pos, len, b);
      if (size < bytes) (void)editor::insertBytes(f, pos, len, b);
    };
  };
  auto upper = [&settings](storage::File& f, const std::string& p, std::span<uint8_t> b, bool j) {
    editor::ModifyState st;
    return j ? editor::journaledModify(settings, f, p, editor::CaseKind::Upper, b, st)
             : editor::modifyCase(f, editor::CaseKind::Upper, b, st);
  };
  auto lower = [](storage::File& f, const std::string&, std::span<uint8_t> b) {
    editor::ModifyState st;
    (void)editor::modifyCase(f, editor::CaseKind::Lower, b, st);
  };
  auto replaceRun = [&settings](storage::File&, const std::string& p, std::span<uint8_t> b,
                                bool j) {
    storage::File file;
    if (int err = file.open(p, storage::File::Mode::ReadWrite); err != 0) return err;
    if (j) return editor::journaledReplace(settings, file, p, "abc", false, "xyz", b).err;
    auto key = search::makeSearchKey("abc", false);
    return search::replaceOccurrences(file, file.size(), key, "xyz", b).err;
  };
  auto remake = [=](storage::File&, const std::string& p, std::span<uint8_t>) {
    (void)makeText(p.c_str(), bytes);
  };
  const std::vector<Op> ops = {
      {"insert 1 byte at 0", ins(0, 1), resize(0, 1)},
      {"delete 1 byte at 0", del(0, 1), resize(0, 1)},
      {"insert 1 MiB+1 at 1", ins(1, big), resize(1, big)},
      {"delete 1 MiB+1 at 1", del(1, big), resize(1, big)},
      {"upper case", upper, lower},
      {"replace all abc", replaceRun, remake},
  };
  const char* names[] = {"plain", "plain+flush", "journal none", "bounded", "bnd+gone"};
  std::printf("file: %lld MiB, best of %d runs\n", static_cast<long long>(bytes >> 20), runs);
  std::printf("%-22s %8s %12s %13s %8s %9s %8s %8s %9s\n", "operation", names[0], names[1],
              names[2], names[3], names[4], "none/pl", "bnd/pl", "gone/pl+f");
  for (const Op& op : ops) {
    double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
    // The ways take turns, so that a slower spell of the machine falls on
    // all of them.
    for (int r = 0; r < runs; ++r) {
      for (int m = 0; m < 5; ++m) {
        const Mode mode = static_cast<Mode>(m);
        // The same starting bytes each time, on the disk and in the cache.
        op.reset(file, path, b);
        file.adopt(storage::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)));
        (void)file.flushData();
        warm(file, b);
        settings.sync =
            mode == Mode::JournalNone ? journal::JournalSync::None : journal::JournalSync::Bounded;
        const bool j = mode >= Mode::JournalNone;
        int result = 0;
        double t = seconds(
            [&] {
              int e = op.run(file, path, b, j);
              if (mode == Mode::PlainFlushed && e == 0) e = file.flushData();
              if (mode == Mode::BoundedGone) journal::waitForJournalFlushes();
              return e;
            },
            result);
        if (result != 0) std::fprintf(stderr, "%s (%s): result %d\n", op.name, names[m], result);
        best[m] = std::min(best[m], t);
        // The next run starts with no flush still going.
        journal::waitForJournalFlushes();
      }
    }
    std::printf("%-22s %7.3fs %11.3fs %12.3fs %7.3fs %8.3fs %8.2f %8.2f %9.2f\n", op.name, best[0],
                best[1], best[2], best[3], best[4], best[2] / best[0], best[3] / best[0],
                best[4] / best[1]);
    std::fflush(stdout);
  }
  file = {};
  ::unlink(path.c_str());
  return 0;
}
