// The engines on real files: the cases the walk's results are defined by,
// and a differential test against the plain block walk.
#include "search/engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "search/reference_walk.h"
#include "search/scan.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "support/temp_dir.h"

namespace tavo::search {
namespace {

using storage::File;
using test::TempDir;

struct OpenFile {
  TempDir dir;
  std::string path;
  File file;
  int64_t size = 0;

  explicit OpenFile(const std::string& content) {
    path = dir.write("data.bin", content);
    bool readOnly = false;
    EXPECT_EQ(file.openRegular(path, readOnly), 0);
    size = static_cast<int64_t>(content.size());
  }
  std::string content() const { return dir.read("data.bin"); }
};

std::vector<uint8_t> buffer(int64_t n = SEARCH_CHUNK) { return std::vector<uint8_t>(n); }

// The scan's vector forms this machine has, narrowest first; the widest is
// in force again when the object goes.
struct ScanForms {
  std::vector<ScanForm> forms;
  ScanForms() {
    for (ScanForm f : {ScanForm::Plain, ScanForm::Sse2, ScanForm::Avx2, ScanForm::Avx512}) {
      const ScanForm got = useScanForm(f);
      if (forms.empty() || forms.back() != got) forms.push_back(got);
    }
  }
  ~ScanForms() { useScanForm(ScanForm::Avx512); }
  ScanForms(const ScanForms&) = delete;
  ScanForms& operator=(const ScanForms&) = delete;
  static const char* name(ScanForm f) {
    switch (f) {
      case ScanForm::Plain: return "plain";
      case ScanForm::Sse2: return "SSE2";
      case ScanForm::Avx2: return "AVX2";
      case ScanForm::Avx512: return "AVX-512";
    }
    return "?";
  }
};

int64_t findIn(OpenFile& f, const std::string& key, bool cs, int64_t start,
               int64_t chunk = SEARCH_CHUNK) {
  auto b = buffer(chunk);
  WalkResult r = findOccurrence(f.file, f.size, makeSearchKey(key, cs), start, b);
  EXPECT_EQ(r.err, 0);
  return r.offset;
}

int64_t countIn(OpenFile& f, const std::string& key, bool cs, int64_t chunk = SEARCH_CHUNK) {
  auto b = buffer(chunk);
  WalkResult r = countOccurrencesIn(f.file, f.size, makeSearchKey(key, cs), b);
  EXPECT_EQ(r.err, 0);
  return r.count;
}

int64_t replaceIn(OpenFile& f, const std::string& key, bool cs, const std::string& with,
                  int64_t chunk = SEARCH_CHUNK) {
  auto b = buffer(chunk);
  WalkResult r = replaceOccurrences(f.file, f.size, makeSearchKey(key, cs), with, b);
  EXPECT_EQ(r.err, 0);
  return r.count;
}

std::string at(int64_t offset, const std::string& what, int64_t size, char fill = '.') {
  std::string s(size, fill);
  s.replace(offset, what.size(), what);
  return s;
}

// The cases that decide where an occurrence is found and what is counted.
struct FindCase {
  const char* name;
  std::string content;
  std::string key;
  bool caseSensitive;
  int64_t start;
  int64_t found;
  int64_t count;
};

TEST(SearchEngine, FindsAndCountsAsTheBlockWalkDoes) {
  const FindCase cases[] = {
      {"letters of either case match when case is off", "xAByz", "ab", false, 0, 1, 1},
      {"and do not when it is on", "xAByz", "ab", true, 0, -1, 0},
      {"only ASCII letters fold: @ and ` differ", "A`a@", "a@", false, 0, 2, 1},
      {"only ASCII letters fold: [ and { differ", "{[", "[", false, 0, 1, 1},
      {"bytes above 7Fh compare as they are", "\x82\x90\x82", "\x90", false, 0, 1, 1},
      {"a 00h byte hides nothing", std::string("A\0B", 3), "B", true, 0, 2, 1},
      {"00h bytes around an occurrence", std::string("\0\0AB\0AB\0", 8), "AB", true, 0, 2, 2},
      {"3 bytes at 319 cross into the second block", at(319, "xyz", 700), "xyz", true, 0, 319, 1},
      {"3 bytes at 317 end the first block, once", at(317, "xyz", 700), "xyz", true, 0, 317, 1},
      {"overlapping occurrences each count", "aaaa", "aa", true, 0, 0, 3},
      {"the start itself can hold the occurrence", "abab", "ab", true, 2, 2, 2},
      {"an occurrence before the start is not found", "ab..", "ab", true, 1, -1, 1},
      {"a 1-byte key steps by 320 blocks", std::string(1000, 'q'), "q", true, 640, 640, 1000},
      {"a 1-byte key at block edges", at(320, "q", 641) + "q", "q", true, 1, 320, 2},
      {"20 bytes across the block edge", at(310, "ABCDEFGHIJKLMNOPQRST", 900),
       "abcdefghijklmnopqrst", false, 0, 310, 1},
      {"a key longer than the file", "abc", "abcd", true, 0, -1, 0},
      {"the key at the very end", at(997, "end", 1000), "end", true, 0, 997, 1},
      {"an empty file", "", "a", true, 0, -1, 0},
      {"a start beyond the end", "aaa", "a", true, 5, -1, 3},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile f(c.content);
    EXPECT_EQ(findIn(f, c.key, c.caseSensitive, c.start), c.found);
    EXPECT_EQ(countIn(f, c.key, c.caseSensitive), c.count);
    // The same with the smallest chunk, so that chunk edges fall near the
    // occurrences.
    EXPECT_EQ(findIn(f, c.key, c.caseSensitive, c.start, SEARCH_CHUNK_MIN), c.found);
    EXPECT_EQ(countIn(f, c.key, c.caseSensitive, SEARCH_CHUNK_MIN), c.count);
  }
}

TEST(SearchEngine, RepeatedFindWalksTheOccurrences) {
  std::string content = at(5, "key", 2000);
  content.replace(318, 3, "key");
  content.replace(319 + 320, 3, "key");
  content.replace(1997, 3, "key");
  OpenFile f(content);
  std::vector<int64_t> seen;
  for (int64_t p = findIn(f, "key", true, 0); p >= 0; p = findIn(f, "key", true, p + 1))
    seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<int64_t>{5, 318, 639, 1997}));
}

struct ReplaceCase {
  const char* name;
  std::string content;
  std::string key;
  bool caseSensitive;
  std::string replacement;
  std::string after;
  int64_t changes;
};

TEST(SearchEngine, ReplacesAsTheBlockWalkDoes) {
  const ReplaceCase cases[] = {
      {"overlapping occurrences are replaced in turn", "aaaa", "aa", true, "bc", "bbbc", 3},
      {"case folding finds, the replacement is written as given", "xAbyaB", "ab", false, "Qq",
       "xQqyQq", 2},
      {"an empty replacement counts but writes nothing", "abab", "ab", true, "", "abab", 2},
      {"only K bytes of a longer replacement", "xaby", "ab", true, "CDEF", "xCDy", 1},
      {"00h bytes stay", std::string("a\0a", 3), "a", true, "b", std::string("b\0b", 3), 2},
      {"an empty file", "", "a", true, "b", "", 0},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile f(c.content);
    EXPECT_EQ(replaceIn(f, c.key, c.caseSensitive, c.replacement), c.changes);
    EXPECT_EQ(f.content(), c.after);
  }
}

TEST(SearchEngine, AReplacementAcrossABlockEdgeChangesWhatTheNextBlockFinds) {
  // "aa" at 318-320 (aaa): the first block holds 318-319 and replaces it
  // with "ba"; the second block, starting at 319, reads "aa" at 319-320
  // only after that write: a at 319 is still a, so 319 is found again.
  std::string content = at(318, "aaa", 700);
  OpenFile f(content);
  EXPECT_EQ(replaceIn(f, "aa", true, "ba"), 2);
  EXPECT_EQ(f.content().substr(317, 5), ".bba.");
  // Replacing "ab" with "aa" in "aab" at 318: the first block has none
  // whole (a a | b); the second, from 319, finds "ab" at 319.
  OpenFile g(at(318, "aab", 700));
  EXPECT_EQ(replaceIn(g, "ab", true, "aa"), 1);
  EXPECT_EQ(g.content().substr(318, 3), "aaa");
}

// The replacement step of one chunk in memory, as a table: what it writes,
// what it counts, the bytes it marks for writing back, and where the walk
// goes on. Key "ab" or "aa" (2 bytes): blocks start every 319 bytes.
TEST(ReplaceInChunk, ReplacesTheBlocksThatLieWholeInTheChunk) {
  struct Case {
    const char* name;
    std::string text;  // the chunk
    int64_t firstBlock;
    bool last;
    int64_t size;  // the file's size
    const char* key;
    bool caseSensitive;
    const char* replacement;
    std::string want;
    int64_t changes, dirtyFrom, dirtyTo, after;
  };
  const std::string dots(700, '.');
  auto at = [&](int64_t pos, const char* s) {
    std::string t = dots;
    t.replace(static_cast<size_t>(pos), std::strlen(s), s);
    return t;
  };
  const Case cases[] = {
      {"two in one block", "xxabyyab", 0, true, 8, "ab", true, "CD", "xxCDyyCD", 2, 2, 8, 1},
      {"overlapping ones each apply", "aaa", 0, true, 3, "aa", true, "ba", "bba", 2, 0, 3, 1},
      {"an empty replacement counts only", "xxab", 0, true, 4, "ab", true, "", "xxab", 1, 4, 0, 1},
      {"a longer replacement is cut to the key", "ab", 0, true, 2, "ab", true, "XYZ", "XY", 1, 0, 2,
       1},
      {"letters of either case when folding", "xaBx", 0, true, 4, "AB", false, "zz", "xzzx", 1, 1,
       3, 1},
      {"a block not whole in the chunk waits", dots.substr(0, 400).replace(350, 2, "ab"), 0, false,
       1000, "ab", true, "CD", dots.substr(0, 400).replace(350, 2, "ab"), 0, 400, 0, 1},
      {"the last whole block is replaced", dots.substr(0, 400).replace(310, 2, "ab"), 0, false,
       1000, "ab", true, "CD", dots.substr(0, 400).replace(310, 2, "CD"), 1, 310, 312, 1},
      {"across a block edge in the next block", at(319, "ab"), 0, true, 700, "ab", true, "CD",
       at(319, "CD"), 1, 319, 321, 3},
      {"a replacement changes what the next block finds", at(318, "aaa"), 0, true, 700, "aa", true,
       "bb", at(318, "bba"), 1, 318, 320, 3},
      {"a chunk from a later block", "ab........", 2, true, 648, "ab", true, "CD", "CD........", 1,
       0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.text;
    const ChunkReplace r = replaceInChunk(
        reinterpret_cast<uint8_t*>(data.data()), static_cast<int64_t>(data.size()), c.firstBlock,
        c.last, c.size, makeSearchKey(c.key, c.caseSensitive), c.replacement);
    EXPECT_EQ(data, c.want);
    EXPECT_EQ(r.changes, c.changes);
    if (c.dirtyTo > c.dirtyFrom) {
      EXPECT_EQ(r.dirtyFrom, c.dirtyFrom);
      EXPECT_EQ(r.dirtyTo, c.dirtyTo);
    } else {
      EXPECT_LE(r.dirtyTo, r.dirtyFrom) << "nothing to write back";
    }
    EXPECT_EQ(r.after, c.after);
  }
}

TEST(SearchEngine, OffsetsBeyondFourGibibytes) {
  TempDir dir;
  std::string path = dir.write("sparse.bin", "");
  const int64_t where = (int64_t{9} << 29) + 7;  // 4.5 GiB + 7
  {
    File w;
    ASSERT_EQ(w.open(path, File::Mode::WriteTruncate), 0);
    ASSERT_EQ(w.seek(where), 0);
    ASSERT_EQ(w.write("needle", 6), 0);
    ASSERT_EQ(w.write("!", 1), 0);
  }
  File f;
  bool readOnly = false;
  ASSERT_EQ(f.openRegular(path, readOnly), 0);
  auto b = buffer(SEARCH_CHUNK_MIN * 4);
  WalkResult r = findOccurrence(f, f.size(), makeSearchKey("needle", true), where - 5000, b);
  EXPECT_EQ(r.offset, where);
  r = findOccurrence(f, f.size(), makeSearchKey("needle", true), where + 1, b);
  EXPECT_EQ(r.offset, -1);
}

TEST(SearchEngine, AStopBetweenChunksLeavesTheWrittenChunksWhole) {
  OpenFile f(std::string(5000, 'a'));
  auto b = buffer(1000);
  int calls = 0;
  WalkResult r = replaceOccurrences(f.file, f.size, makeSearchKey("a", true), "b", b,
                                    [&](int64_t) { return ++calls == 2; });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(calls, 2);
  std::string after = f.content();
  int64_t changed = std::count(after.begin(), after.end(), 'b');
  EXPECT_EQ(changed, r.count) << "every change counted is written";
  EXPECT_EQ(after.find('a'), static_cast<size_t>(changed))
      << "the changes are one run from the start";
  EXPECT_GT(r.count, 0);
  EXPECT_LT(r.count, 5000);
}

TEST(SearchEngine, AFailedWriteIsReportedWithTheChangesWritten) {
  storage::FaultSeams faults;
  OpenFile f(std::string(3000, 'a'));
  auto b = buffer(1000);
  // The first chunk is written, the second fails.
  File& file = f.file;
  int chunks = 0;
  WalkResult r = replaceOccurrences(file, f.size, makeSearchKey("a", true), "b", b, [&](int64_t) {
    if (++chunks == 1) storage::armFault(storage::Fault::Write, ENOSPC);
    return false;
  });
  EXPECT_EQ(r.err, ENOSPC);
  std::string after = f.content();
  EXPECT_EQ(std::count(after.begin(), after.end(), 'b'), r.count);
  EXPECT_GT(r.count, 0);
}

TEST(SearchEngine, AFailedReadIsReported) {
  storage::FaultSeams faults;
  OpenFile f("abc");
  storage::armFault(storage::Fault::Read, EIO);
  auto b = buffer();
  EXPECT_EQ(countOccurrencesIn(f.file, f.size, makeSearchKey("a", true), b).err, EIO);
}

// Random files and keys over small alphabets, so that occurrences overlap
// and cross block and chunk edges, against the plain walk.
TEST(SearchEngine, AgreesWithThePlainBlockWalk) {
  const ScanForms scanForms;
  std::mt19937 rng(20261220);
  const std::string alphabets[] = {"ab", "aA", std::string("ab\0", 3), "abc", "aAbB"};
  const int64_t chunks[] = {SEARCH_CHUNK_MIN, 700, 1001, 4096, SEARCH_CHUNK};
  TempDir dir;
  // 400 rounds in each form of the scan, taking turns.
  const auto forms = static_cast<int>(scanForms.forms.size());
  for (int round = 0; round < 400 * forms; ++round) {
    const ScanForm form = scanForms.forms[round % forms];
    useScanForm(form);
    const std::string& alphabet = alphabets[round % 5];
    auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
    std::string keyAlphabet = alphabet;
    keyAlphabet.erase(std::remove(keyAlphabet.begin(), keyAlphabet.end(), '\0'), keyAlphabet.end());
    // Now and then a file of several segments of the replacement's listing.
    int64_t size = round % 8 == 7 ? 10000 + rng() % 30000 : rng() % 3000;
    std::string content;
    for (int64_t i = 0; i < size; ++i) content += pick(alphabet);
    int k = 1 + static_cast<int>(rng() % (round % 3 == 0 ? 20 : 4));
    std::string key;
    for (int i = 0; i < k; ++i) key += pick(keyAlphabet);
    std::string replacement;
    if (rng() % 4 != 0) {
      for (int i = 0; i < k; ++i) replacement += pick(keyAlphabet + "xyz");
    }
    bool cs = rng() % 2 == 0;
    int64_t chunk = chunks[rng() % 5];
    SCOPED_TRACE("round " + std::to_string(round) + " key " + key + " size " +
                 std::to_string(size) + " chunk " + std::to_string(chunk) +
                 (cs ? " case" : " nocase") + " scan " + ScanForms::name(form));

    std::string path = dir.write("f" + std::to_string(round), content);
    std::string refPath = dir.write("r" + std::to_string(round), content);
    reference::Walk ref{refPath, reference::prepareKey(key, cs), cs, replacement};
    File file;
    bool readOnly = false;
    ASSERT_EQ(file.openRegular(path, readOnly), 0);
    SearchKey prepared = makeSearchKey(key, cs);
    auto b = buffer(chunk);

    // The walk on one thread, and spread over 2 to 4 threads in ranges
    // small enough that many occurrences cross their edges.
    const Spread one{1};
    const Spread many{2 + round % 3, 1 + static_cast<int64_t>(rng() % 300)};
    auto spreadBuffer = buffer(4 * SEARCH_CHUNK_MIN + 64 * (rng() % 16));
    const int64_t refCount = ref.count(size);
    EXPECT_EQ(countOccurrencesIn(file, size, prepared, b, {}, one).count, refCount);
    EXPECT_EQ(countOccurrencesIn(file, size, prepared, spreadBuffer, {}, many).count, refCount)
        << "spread over " << many.threads << " threads, ranges of " << many.range;
    int64_t start = size == 0 ? 0 : static_cast<int64_t>(rng() % size);
    for (int i = 0; i < 3; ++i) {
      int64_t expected = ref.find(size, start);
      ASSERT_EQ(findOccurrence(file, size, prepared, start, b, {}, one).offset, expected)
          << "from " << start;
      ASSERT_EQ(findOccurrence(file, size, prepared, start, spreadBuffer, {}, many).offset,
                expected)
          << "from " << start << " spread over " << many.threads << " threads, ranges of "
          << many.range;
      if (expected < 0) break;
      start = expected + 1;
    }
    WalkResult r = replaceOccurrences(file, size, prepared, replacement, b);
    EXPECT_EQ(r.count, ref.replace(size));
    EXPECT_LE(r.count, mostReplacements(prepared, size));
    ASSERT_EQ(dir.read("f" + std::to_string(round)), dir.read("r" + std::to_string(round)));
  }
}

// The bound replace all's undo entry is sized by holds where occurrences
// overlap most and replacements make new ones at every block's start.
TEST(SearchEngine, NoReplaceAllPassesTheMostTheKeyAllows) {
  const struct {
    std::string content, key, replacement;
  } cases[] = {
      {std::string(5000, 'a'), "a", "b"},
      {std::string(5000, 'a'), "aa", "ba"},
      {std::string(5000, 'a'), "aaaaaaaaaaaaaaaaaaaa", "baaaaaaaaaaaaaaaaaaa"},
      {std::string(5000, 'a'), "aaa", "aab"},
      {[] {
         std::string t;
         while (t.size() < 5000) t += "ab";
         return t;
       }(),
       "aba", "bab"},
      {[] {
         std::string t;
         while (t.size() < 5000) t += "Sherlo";
         return t;
       }(),
       "sherlo", "watson"},
  };
  TempDir dir;
  int i = 0;
  for (const auto& c : cases) {
    for (bool cs : {true, false}) {
      SCOPED_TRACE(c.key + " -> " + c.replacement + (cs ? " case" : " nocase"));
      const std::string name = "b" + std::to_string(i++);
      File file;
      bool readOnly = false;
      ASSERT_EQ(file.openRegular(dir.write(name, c.content), readOnly), 0);
      const auto size = static_cast<int64_t>(c.content.size());
      const SearchKey key = makeSearchKey(c.key, cs);
      auto b = buffer(SEARCH_CHUNK_MIN);
      const WalkResult r = replaceOccurrences(file, size, key, c.replacement, b);
      EXPECT_EQ(r.err, 0);
      EXPECT_LE(r.count, mostReplacements(key, size));
    }
  }
  // A key that cannot overlap itself: about one in K positions.
  EXPECT_LT(mostReplacements(makeSearchKey("Sherlo", true), 6000000), 1100000);
}

// Long texts in memory, where the scan switches between its forms for
// sparse and dense candidates: stretches of 20 kB with the key put in every
// few hundred bytes alternate with stretches without, over alphabets small
// and large, against a plain loop, in each vector form the machine has.
TEST(SearchScan, LongTextsCountAndFindAsAPlainLoopDoes) {
  const ScanForms scanForms;
  std::mt19937 rng(20261221);
  const std::string alphabets[] = {"ab", "aAbB", "abcdefgh", "etaoinshr dluSHERLOCK", "xyz\0\xff"};
  for (int round = 0; round < 80; ++round) {
    const std::string& alphabet = alphabets[round % 5];
    auto pick = [&] { return alphabet[rng() % alphabet.size()]; };
    const int k = 1 + static_cast<int>(rng() % 20);
    std::string key;
    for (int i = 0; i < k; ++i) key += pick();
    const bool cs = rng() % 2 == 0;
    std::string text;
    const int64_t size = 100000 + static_cast<int64_t>(rng() % 50000);
    const int gap = 20 + static_cast<int>(rng() % 300);
    while (static_cast<int64_t>(text.size()) < size) {
      const bool dense = (text.size() / 20000) % 2 == 0;
      if (dense && rng() % gap == 0) {
        text += key;
      } else {
        text += pick();
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + " key of " + std::to_string(k) +
                 (cs ? " case" : " nocase"));
    const SearchKey prepared = makeSearchKey(key, cs);
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int64_t>(text.size());
    auto fold = [&](uint8_t b) { return !cs && b >= 'a' && b <= 'z' ? b - 32 : b; };
    auto at = [&](int64_t i) {
      for (int j = 0; j < k; ++j) {
        if (fold(data[i + j]) != prepared.bytes[j]) return false;
      }
      return true;
    };
    int64_t expected = 0;
    std::vector<int64_t> where;
    for (int64_t i = 0; i + k <= n; ++i) {
      if (at(i)) {
        ++expected;
        if (where.size() < 50) where.push_back(i);
      }
    }
    for (ScanForm form : scanForms.forms) {
      SCOPED_TRACE(std::string("scan ") + ScanForms::name(form));
      useScanForm(form);
      EXPECT_EQ(countInMemory(data, n, prepared), expected);
      int64_t from = 0;
      for (int64_t w : where) {
        ASSERT_EQ(findInMemory(data, n, from, prepared), w);
        from = w + 1;
      }
    }
  }
}

// Occurrences placed on every side of the edges of the threads' ranges,
// for keys of 1 to 20 bytes: each is counted once, and find from every
// position finds the first one there, as the plain walk does.
TEST(SpreadWalk, OccurrencesAcrossRangeEdges) {
  TempDir dir;
  const int64_t range = 100;
  for (int k : {1, 2, 3, 6, 16, 17, 20}) {
    const std::string key = std::string("QRSTUVWXYZABCDEFGHIJ").substr(0, k);
    // Around the edges at 300 and 700 (and at 0 and the last byte): one
    // occurrence ending at the edge, one crossing it, one starting on it.
    std::string content(1000, '.');
    const int places[] = {0,   300 - k, 300 - k / 2 - 1, 300, 700 - k, 700 - (k + 1) / 2,
                          700, 1000 - k};
    for (int at : places) {
      if (at >= 0 && at + k <= 1000) content.replace(at, k, key);
    }
    SCOPED_TRACE("key of " + std::to_string(k));
    std::string path = dir.write("edges" + std::to_string(k), content);
    reference::Walk ref{path, key, true, ""};
    File file;
    bool readOnly = false;
    ASSERT_EQ(file.openRegular(path, readOnly), 0);
    const SearchKey prepared = makeSearchKey(key, true);
    auto b = buffer(8 * SEARCH_CHUNK_MIN);
    for (int threads : {2, 3, 8}) {
      const Spread spread{threads, range};
      EXPECT_EQ(countOccurrencesIn(file, 1000, prepared, b, {}, spread).count, ref.count(1000));
      for (int64_t start = 0; start < 1000; start += 7) {
        ASSERT_EQ(findOccurrence(file, 1000, prepared, start, b, {}, spread).offset,
                  ref.find(1000, start))
            << "from " << start << " on " << threads << " threads";
      }
    }
  }
}

// The hook runs on the calling thread while the threads read, and stops
// them; a read error on a thread is the walk's result.
TEST(SpreadWalk, TheHookStopsTheThreadsAndErrorsAreReported) {
  OpenFile f(std::string(200000, 'a'));
  auto b = buffer(4 * SEARCH_CHUNK_MIN);
  const Spread spread{4, 1000};
  const auto caller = std::this_thread::get_id();
  bool onCaller = true;
  WalkResult r = countOccurrencesIn(
      f.file, f.size, makeSearchKey("a", true), b,
      [&](int64_t done) {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        EXPECT_GE(done, 0);
        EXPECT_LE(done, f.size);
        return true;
      },
      spread);
  EXPECT_TRUE(onCaller);
  // The hook is asked as the walk starts: the walk stops, with what the
  // threads had counted by then.
  EXPECT_TRUE(r.stopped);
  EXPECT_LE(r.count, 200000);
  storage::FaultSeams faults;
  storage::armFault(storage::Fault::Read, ENOSPC, 1);
  r = countOccurrencesIn(f.file, f.size, makeSearchKey("a", true), b, {}, spread);
  EXPECT_EQ(r.err, ENOSPC);
  r = findOccurrence(f.file, f.size, makeSearchKey("b", true), 0, b, {}, spread);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.offset, -1);
}

// While the hook runs (the escape question waiting for its answer) the
// threads stand still: a file emptied by the hook after a long wait is
// found cut short, with no more counted than the pieces under way when
// the hook began.
TEST(SpreadWalk, TheThreadsWaitWhileTheHookRuns) {
  const int64_t size = 32 << 20;
  OpenFile f(std::string(size, 'a'));
  auto b = buffer(4 * SEARCH_CHUNK_MIN);
  bool emptied = false;
  int64_t doneAtHook = 0;
  WalkResult r = countOccurrencesIn(
      f.file, f.size, makeSearchKey("a", true), b,
      [&](int64_t done) {
        if (!emptied) {
          doneAtHook = done;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          emptied = ::truncate(f.path.c_str(), 0) == 0;
        }
        return false;
      },
      Spread{4, 65536});
  EXPECT_TRUE(emptied);
  EXPECT_EQ(r.err, 0);
  // (Unless the threads, started first, were done before the hook began.)
  if (doneAtHook + static_cast<int64_t>(b.size()) < size) {
    EXPECT_TRUE(r.cutShort) << "the threads read on while the hook ran";
  }
  // Each occurrence is a byte: what was counted by the hook's start, and
  // at most a piece on each thread under way then.
  EXPECT_LE(r.count, doneAtHook + static_cast<int64_t>(b.size()));
}

// Another program cuts the file short or makes it longer while the
// threads count: the count ends, without an error, with no more than the
// file ever held, and says when the file ended early.
TEST(SpreadWalk, AFileThatChangesSizeDuringTheCount) {
  const int64_t size = 400000;
  for (int64_t cutTo : {int64_t{0}, int64_t{123457}, size + 99999}) {
    SCOPED_TRACE("cut to " + std::to_string(cutTo));
    OpenFile f(std::string(size, 'a'));
    auto b = buffer(4 * SEARCH_CHUNK_MIN);
    bool cut = false;
    WalkResult r = countOccurrencesIn(
        f.file, f.size, makeSearchKey("aa", true), b,
        [&](int64_t) {
          if (!cut) cut = ::truncate(f.path.c_str(), cutTo) == 0;
          return false;
        },
        Spread{4, 1000});
    EXPECT_TRUE(cut);
    EXPECT_EQ(r.err, 0);
    EXPECT_FALSE(r.stopped);
    EXPECT_LE(r.count, size - 1);
    if (cutTo >= size) {
      EXPECT_FALSE(r.cutShort) << "a longer file is counted as far as it was";
      EXPECT_EQ(r.count, size - 1);
    } else if (!r.cutShort) {
      EXPECT_EQ(r.count, size - 1) << "counted whole before the cut";
    }
  }
}

// A disk that is not ready on one of the threads: the device-error
// handler is asked on the calling thread, and after its retry the walk
// goes on as if nothing had happened.
TEST(SpreadWalk, TheDeviceErrorHandlerIsAskedOnTheCallingThread) {
  storage::FaultSeams faults;
  std::string content = at(150000, "needle", 200000);
  OpenFile f(content);
  auto b = buffer(4 * SEARCH_CHUNK_MIN);
  const Spread spread{4, 1000};
  const auto caller = std::this_thread::get_id();
  int asked = 0;
  bool onCaller = true;
  storage::setDeviceErrorHandler([&](bool isDisk) {
    EXPECT_TRUE(isDisk);
    onCaller = onCaller && std::this_thread::get_id() == caller;
    ++asked;
    return true;
  });
  storage::armFault(storage::Fault::Read, EIO, 3);
  WalkResult r = countOccurrencesIn(f.file, f.size, makeSearchKey("needle", true), b, {}, spread);
  EXPECT_EQ(r.err, 0);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(onCaller);
  // Without a retry the error is the result.
  storage::setDeviceErrorHandler([](bool) { return false; });
  storage::armFault(storage::Fault::Read, EIO, 1);
  r = findOccurrence(f.file, f.size, makeSearchKey("needle", true), 0, b, {}, spread);
  EXPECT_EQ(r.err, EIO);
  // A handler that ends the program (the headless host throws): the
  // threads waiting for an answer give up and are joined.
  struct Ended {};
  storage::setDeviceErrorHandler([](bool) -> bool { throw Ended{}; });
  storage::armFault(storage::Fault::Read, EIO, 2);
  EXPECT_THROW(countOccurrencesIn(f.file, f.size, makeSearchKey("needle", true), b, {}, spread),
               Ended);
}

// A file that became shorter than the size the walk was given: what is
// there is counted, and the result says the file was cut short.
TEST(CountEngine, AFileCutShortIsReportedAsSuch) {
  OpenFile f(std::string(3000, 'a'));
  ASSERT_EQ(::truncate(f.path.c_str(), 1000), 0);
  auto b = buffer();
  WalkResult r = countOccurrencesIn(f.file, f.size, makeSearchKey("aa", true), b);
  EXPECT_EQ(r.err, 0);
  EXPECT_TRUE(r.cutShort);
  EXPECT_EQ(r.count, 999);
  OpenFile whole(std::string(1000, 'a'));
  r = countOccurrencesIn(whole.file, whole.size, makeSearchKey("aa", true), b);
  EXPECT_FALSE(r.cutShort);
  EXPECT_EQ(r.count, 999);
  // The same spread over threads, the cut inside a range.
  r = countOccurrencesIn(f.file, f.size, makeSearchKey("aa", true), b, {}, Spread{3, 130});
  EXPECT_EQ(r.err, 0);
  EXPECT_TRUE(r.cutShort);
  EXPECT_EQ(r.count, 999);
}

}  // namespace
}  // namespace tavo::search
