// Runs one journaled operation on a file, writing a "." to stdout after
// every chunk, so that a test can kill it at a chosen moment; or, with
// "recover", completes what a killed run left, as the program's start does.
//   journal_driver insert FILE POS LEN CHUNK
//   journal_driver delete FILE POS LEN CHUNK
//   journal_driver modify FILE KIND CHUNK
//   journal_driver replace FILE TEXT REPLACEMENT CASE CHUNK
//   journal_driver recover
// The journal's settings come from the environment (XDG_STATE_HOME,
// TAVO_JOURNAL_SYNC) as the program's start builds them. Exit status: 0 done,
// else the engine's or recovery's result.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "editor/journaled.h"

using namespace tavo;

namespace {

bool tick(int64_t) {
  (void)!::write(1, ".", 1);
  return true;
}

int64_t num(const char* s) { return std::strtoll(s, nullptr, 10); }

std::optional<std::string> environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string op = argv[1];
  const journal::Settings settings = journal::settingsFrom(environment, {});
  if (op == "recover") {
    editor::ChunkBuffer buffer(64 << 10);
    int bad = 0;
    for (const auto& o : editor::recoverAllJournals(settings, buffer.span()))
      if (o.result != editor::Recovery::Completed && o.result != editor::Recovery::Ended) bad = 1;
    return bad;
  }
  if (argc < 4) return 2;
  const std::string path = argv[2];
  storage::File file;
  file.adopt(storage::UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC)));
  if (!file.isOpen()) return 3;
  int r = 2;
  if ((op == "insert" || op == "delete") && argc == 6) {
    editor::ChunkBuffer buffer(num(argv[5]));
    r = op == "insert" ? editor::journaledInsert(settings, file, path, num(argv[3]), num(argv[4]),
                                                 buffer.span(), tick)
                       : editor::journaledDelete(settings, file, path, num(argv[3]), num(argv[4]),
                                                 buffer.span(), tick);
  } else if (op == "modify" && argc == 5) {
    editor::ChunkBuffer buffer(num(argv[4]));
    editor::ModifyState state;
    r = editor::journaledModify(settings, file, path, static_cast<editor::CaseKind>(num(argv[3])),
                                buffer.span(), state, tick);
  } else if (op == "replace" && argc == 7) {
    editor::ChunkBuffer buffer(num(argv[6]));
    auto w = editor::journaledReplace(settings, file, path, argv[3], num(argv[5]) != 0, argv[4],
                                      buffer.span(), [](int64_t d) { return !tick(d); });
    r = w.err;
  }
  return r == 0 ? 0 : 4;
}
