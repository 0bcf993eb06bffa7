// Runs one editor engine on a file, for the peer comparison script:
//   editor_engines make FILE BYTES         mixed-case text with line breaks
//   editor_engines insert FILE POS LEN     LEN bytes of 00h at POS
//   editor_engines delete FILE POS LEN
//   editor_engines lower|upper|proper FILE
//   editor_engines backup FILE COPY
// "--chunk BYTES" before the operation sets the chunk size (default 1 MiB).
// Prints the engine's time in seconds, its result (the change count for
// the case changes, the means for the backup) and the peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_text.h"
#include "editor/engines.h"
#include "storage/file_copy.h"
#include "storage/files.h"

namespace {

using namespace tavo::editor;
using tavo::storage::CopyMeans;
using tavo::storage::lastCopyMeans;

int usage() {
  std::fprintf(stderr,
               "usage: editor_engines make|insert|delete|lower|upper|proper|backup FILE ...\n");
  return 2;
}

using tavo::bench::makeText;

const char* meansName(CopyMeans m) {
  switch (m) {
    case CopyMeans::Clone: return "clone";
    case CopyMeans::KernelCopy: return "copy_file_range";
    case CopyMeans::ReadWrite: return "read/write";
    case CopyMeans::None: break;
  }
  return "none";
}

}  // namespace

int main(int argc, char** argv) {
  int64_t chunk = EDIT_CHUNK;
  if (argc > 2 && std::strcmp(argv[1], "--chunk") == 0) {
    chunk = std::atoll(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) return usage();
  const std::string op = argv[1];
  const char* path = argv[2];
  if (op == "make") return argc == 4 ? makeText(path, std::atoll(argv[3])) : usage();

  ChunkBuffer buffer(chunk);
  std::string detail;
  int result = 0;
  auto start = std::chrono::steady_clock::now();
  if (op == "backup") {
    if (argc != 4) return usage();
    result = copyToBackup(path, argv[3], buffer.span());
    detail = meansName(lastCopyMeans());
  } else {
    tavo::storage::File file;
    file.adopt(tavo::storage::UniqueFd(::open(path, O_RDWR | O_CLOEXEC)));
    if (!file.isOpen()) {
      std::perror(path);
      return 1;
    }
    if (op == "insert" || op == "delete") {
      if (argc != 5) return usage();
      int64_t pos = std::atoll(argv[3]);
      int64_t len = std::atoll(argv[4]);
      result = op == "insert" ? insertBytes(file, pos, len, buffer.span())
                              : deleteBytes(file, pos, len, buffer.span());
    } else if (op == "lower" || op == "upper" || op == "proper") {
      CaseKind kind = op == "lower"   ? CaseKind::Lower
                      : op == "upper" ? CaseKind::Upper
                                      : CaseKind::Proper;
      ModifyState state;
      result = modifyCase(file, kind, buffer.span(), state);
      detail = std::to_string(state.changes) + " changes";
    } else {
      return usage();
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  std::printf("%s %.4f s %s peak %ld KiB result %d\n", op.c_str(), seconds, detail.c_str(),
              ru.ru_maxrss, result);
  return result == 0 ? 0 : 1;
}
