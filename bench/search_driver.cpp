// Runs one search engine on a file and prints its result, the seconds it
// took and the peak memory, for the peer comparison script. Also makes the
// text file the script measures on, and has a plain memmem loop as a
// baseline.
//
//   search_driver make-text FILE MIB     text with "Sherlock" every ~140 bytes
//   search_driver count KEY FILE         case-sensitive count
//   search_driver count-i KEY FILE       count ignoring case
//   search_driver find KEY FILE [START]  first occurrence from START
//   search_driver replace KEY WITH FILE  replace all in place
//   search_driver memmem KEY FILE        memmem over 1 MiB reads
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/engine.h"
#include "storage/files.h"

namespace {

using namespace tavo;

long peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int makeText(const char* path, long mib) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  const char* words[] = {"the",   "of",    "and",  "a",      "to",     "in",    "he",   "was",
                         "that",  "his",   "it",   "with",   "had",    "you",   "for",  "at",
                         "which", "upon",  "not",  "but",    "have",   "from",  "said", "little",
                         "been",  "would", "door", "matter", "window", "street"};
  const char* names[] = {"Sherlock", "SHERLOCK", "sherlock"};
  std::mt19937 rng(42);
  std::string buf;
  const long total = mib << 20;
  long written = 0;
  int column = 0;
  while (written < total) {
    buf.clear();
    while (buf.size() < (1 << 20)) {
      // One name in about 140 bytes: about one word in 26.
      unsigned r = rng();
      const char* w =
          r % 26 == 0 ? names[(r >> 8) % 8 == 0 ? 1 + (r >> 12) % 2 : 0] : words[(r >> 8) % 30];
      buf += w;
      column += static_cast<int>(std::strlen(w)) + 1;
      if (column > 70) {
        buf += '\n';
        column = 0;
      } else {
        buf += ' ';
      }
    }
    long n = std::min<long>(static_cast<long>(buf.size()), total - written);
    std::fwrite(buf.data(), 1, n, out);
    written += n;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

int64_t memmemCount(const char* key, const char* path) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return -1;
  size_t k = std::strlen(key);
  std::vector<char> buf(1 << 20);
  int64_t count = 0;
  size_t kept = 0;
  for (;;) {
    ssize_t r = ::read(fd, buf.data() + kept, buf.size() - kept);
    if (r <= 0) break;
    size_t n = kept + static_cast<size_t>(r);
    const char* p = buf.data();
    const char* end = buf.data() + n;
    while (const void* hit = memmem(p, end - p, key, k)) {
      ++count;
      p = static_cast<const char*>(hit) + 1;
    }
    kept = std::min(n, k - 1);
    std::memmove(buf.data(), end - kept, kept);
  }
  ::close(fd);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: see the comment at the top of search_driver.cpp\n");
    return 2;
  }
  std::string op = argv[1];
  if (op == "make-text") return makeText(argv[2], std::atol(argv[3]));
  auto t0 = std::chrono::steady_clock::now();
  int64_t result = 0;
  if (op == "memmem") {
    result = memmemCount(argv[2], argv[3]);
  } else {
    const char* path = op == "replace" ? argv[4] : argv[3];
    storage::File file;
    bool readOnly = false;
    if (file.openRegular(path, readOnly) != 0) {
      std::fprintf(stderr, "cannot open %s\n", path);
      return 1;
    }
    std::vector<uint8_t> buffer(search::SEARCH_CHUNK);
    search::SearchKey key = search::makeSearchKey(argv[2], op != "count-i");
    search::WalkResult r;
    if (op == "count" || op == "count-i") {
      r = search::countOccurrencesIn(file, file.size(), key, buffer);
      result = r.count;
    } else if (op == "find") {
      int64_t start = argc > 4 ? std::atoll(argv[4]) : 0;
      r = search::findOccurrence(file, file.size(), key, start, buffer);
      result = r.offset;
    } else if (op == "replace") {
      r = search::replaceOccurrences(file, file.size(), key, argv[3], buffer);
      result = r.count;
    } else {
      std::fprintf(stderr, "unknown operation %s\n", op.c_str());
      return 2;
    }
    if (r.err != 0) {
      std::fprintf(stderr, "%s\n", std::strerror(r.err));
      return 1;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%lld %.4f %ld\n", static_cast<long long>(result), seconds, peakKiB());
  return 0;
}
