// Replace all with its chunks read and replaced ahead on worker threads,
// against the walk on one thread and the plain block walk: the same bytes,
// the same count, the same calls to the write log and the undo recorder,
// with chunks small enough that replacements reach across many chunk
// edges.
#include "search/replace_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "search/engine.h"
#include "search/reference_walk.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "storage/write_log.h"
#include "support/temp_dir.h"

namespace tavo::search {
namespace {

using storage::File;
using test::TempDir;

// What the undo recorder is told.
struct Recorder : storage::ChangeRecorder {
  std::vector<int64_t> positions;
  std::vector<uint8_t> before;
  std::vector<int> widths;
  int chunks = 0;
  int chunkChanged(int64_t, const uint8_t*, int64_t, int64_t, int64_t) override { return 0; }
  int replaced(std::span<const int64_t> at, const uint8_t* was, int width) override {
    ++chunks;
    positions.insert(positions.end(), at.begin(), at.end());
    if (was != nullptr) before.insert(before.end(), was, was + at.size() * width);
    widths.push_back(width);
    return 0;
  }
  // What the workers make of a chunk: its positions, width and bytes
  // before, as bytes.
  static std::vector<uint8_t> make(std::span<const int64_t> at, const uint8_t* was, int width) {
    std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(at.data()),
                             reinterpret_cast<const uint8_t*>(at.data() + at.size()));
    out.push_back(static_cast<uint8_t>(width));
    if (was != nullptr) out.insert(out.end(), was, was + at.size() * width);
    return out;
  }
  void prepareReplaced(std::span<const int64_t> at, const uint8_t* was, int width,
                       std::span<const uint8_t>, std::vector<uint8_t>& made) const override {
    made = make(at, was, width);
  }
  int replacedCoded(std::span<const int64_t> at, const uint8_t* was, int width,
                    std::span<const uint8_t> coded, std::span<const uint8_t> made) override {
    // What a worker made is handed over only with the positions it was
    // made of (not once the calling thread put more before them).
    if (!made.empty()) {
      const std::vector<uint8_t> own = make(at, was, width);
      if (!std::equal(own.begin(), own.end(), made.begin(), made.end())) ++badMade;
      ++madeCalls;
    }
    return ChangeRecorder::replacedCoded(at, was, width, coded, made);
  }
  int badMade = 0;
  int madeCalls = 0;
};

// The write log's calls, in order, as text; and the file's writes, each
// of which must come after the checkpoint of its chunk and before the
// next.
struct Log : storage::WriteLog {
  std::vector<std::string> calls;
  std::vector<int64_t> dones;
  int64_t step = 0;
  int64_t keyLength = 0;
  int writes = 0;
  int badWrites = 0;
  void wrote(int64_t offset, int64_t n) {
    ++writes;
    const size_t m = dones.size();
    const int64_t from = m >= 2 ? dones[m - 2] * step : 0;
    if (m == 0 || offset < from || offset + n > dones[m - 1] * step + keyLength - 1) ++badWrites;
  }
  int keepChunk(int64_t, int64_t, const uint8_t*, int64_t) override { return 0; }
  int keepReplace(std::span<const int64_t> positions, int width,
                  std::span<const uint8_t> coded) override {
    std::string call = "keep " + std::to_string(width) + ":";
    for (int64_t p : positions) call += " " + std::to_string(p);
    calls.push_back(call);
    // Positions coded beside the walk are the positions as the log codes them.
    if (!coded.empty()) {
      std::vector<uint8_t> own;
      storage::codePositions(own, positions, width);
      if (!std::equal(own.begin(), own.end(), coded.begin(), coded.end())) ++badCodes;
      ++codedCalls;
    }
    return 0;
  }
  int badCodes = 0;
  int codedCalls = 0;
  void noteWrite(int64_t, const uint8_t*, int64_t) override {}
  int checkpoint(uint32_t phase, int64_t done, int64_t carry, int64_t changes) override {
    dones.push_back(done);
    calls.push_back("checkpoint " + std::to_string(phase) + " " + std::to_string(done) + " " +
                    std::to_string(carry) + " " + std::to_string(changes));
    return 0;
  }
};

struct Outcome {
  WalkResult result;
  std::string bytes;
  Recorder recorder;
  Log log;
};

Outcome replaceWith(TempDir& dir, const std::string& name, const std::string& content,
                    const SearchKey& key, const std::string& replacement, int64_t chunk,
                    const Spread& spread) {
  Outcome o;
  const std::string path = dir.write(name, content);
  File file;
  bool readOnly = false;
  EXPECT_EQ(file.openRegular(path, readOnly), 0);
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  std::optional<storage::FaultSeams> seams;
  if (!storage::FaultSeams::isBound()) seams.emplace();
  o.log.step = blockStep(key.length);
  o.log.keyLength = key.length;
  storage::setIoObserver([&](const storage::IoEvent& e) {
    if (e.kind == storage::IoEvent::Kind::Write) o.log.wrote(e.offset, e.n);
  });
  o.result = replaceOccurrences(file, static_cast<int64_t>(content.size()), key, replacement,
                                buffer, {}, &o.log, 0, 0, &o.recorder, spread);
  storage::setIoObserver({});
  o.bytes = dir.read(name);
  return o;
}

void expectSame(const Outcome& one, const Outcome& many) {
  EXPECT_EQ(many.result.err, one.result.err);
  EXPECT_EQ(many.result.count, one.result.count);
  EXPECT_EQ(many.result.stopped, one.result.stopped);
  EXPECT_TRUE(many.bytes == one.bytes) << "the files differ";
  EXPECT_EQ(many.recorder.positions, one.recorder.positions);
  EXPECT_EQ(many.recorder.before, one.recorder.before);
  EXPECT_EQ(many.recorder.widths, one.recorder.widths);
  // Compared whole (the calls list whole chunks, too long to show).
  EXPECT_TRUE(many.log.calls == one.log.calls) << "the write logs differ";
  EXPECT_EQ(many.log.badCodes, 0) << "positions coded otherwise than the log codes them";
  EXPECT_EQ(one.log.codedCalls, 0) << "one thread leaves the coding to the log";
  EXPECT_EQ(many.recorder.badMade, 0) << "a worker's segment handed over with other positions";
  EXPECT_EQ(many.log.writes, one.log.writes);
  EXPECT_EQ(one.log.badWrites, 0);
  EXPECT_EQ(many.log.badWrites, 0) << "a chunk written outside its checkpoints";
  EXPECT_EQ(one.recorder.madeCalls, 0) << "one thread makes nothing ahead";
}

// Random texts over small alphabets, so that occurrences overlap and
// replacements reach into the next block and the next chunk, with keys of
// 1 to 20 bytes and replacements of the key's length, shorter, empty or
// the key itself.
TEST(ReplaceAhead, AgreesWithTheWalkOnOneThread) {
  std::mt19937 rng(20261221);
  const std::string alphabets[] = {"ab", "a", "aA", std::string("ab\0", 3), "abc"};
  TempDir dir;
  int codedCalls = 0;
  int madeCalls = 0;
  int mended = 0;
  for (int round = 0; round < 150; ++round) {
    const std::string& alphabet = alphabets[round % 5];
    auto pick = [&](const std::string& from) { return from[rng() % from.size()]; };
    std::string keyAlphabet = alphabet;
    keyAlphabet.erase(std::remove(keyAlphabet.begin(), keyAlphabet.end(), '\0'), keyAlphabet.end());
    const int64_t size = 8000 + static_cast<int64_t>(rng() % 30000);
    std::string content;
    for (int64_t i = 0; i < size; ++i) content += pick(alphabet);
    const int k = 1 + static_cast<int>(rng() % (round % 2 == 0 ? 20 : 4));
    std::string key;
    for (int i = 0; i < k; ++i) key += pick(keyAlphabet);
    std::string replacement;
    switch (round % 4) {
      case 0:
        for (int i = 0; i < k; ++i) replacement += pick(keyAlphabet + "xy");
        break;
      case 1: replacement = std::string(1 + rng() % k, 'z'); break;
      case 2: replacement = key; break;
      default: break;
    }
    const bool cs = rng() % 2 == 0;
    const int64_t chunk = SEARCH_CHUNK_MIN + static_cast<int64_t>(rng() % 1500);
    const Spread many{2 + static_cast<int>(rng() % 4)};
    SCOPED_TRACE("round " + std::to_string(round) + " key " + key + " with \"" + replacement +
                 "\" size " + std::to_string(size) + " chunk " + std::to_string(chunk) + " on " +
                 std::to_string(many.threads) + (cs ? " case" : " nocase"));
    const SearchKey prepared = makeSearchKey(key, cs);
    const Outcome one = replaceWith(dir, "one", content, prepared, replacement, chunk, Spread{1});
    const Outcome ahead = replaceWith(dir, "many", content, prepared, replacement, chunk, many);
    expectSame(one, ahead);
    codedCalls += ahead.log.codedCalls;
    madeCalls += ahead.recorder.madeCalls;
    mended += ahead.recorder.chunks - ahead.recorder.madeCalls;
    EXPECT_GE(std::count_if(one.log.calls.begin(), one.log.calls.end(),
                            [](const std::string& c) { return c.starts_with("checkpoint"); }),
              2)
        << "several chunks";
    // And both as the plain block walk.
    const std::string refPath = dir.write("ref", content);
    reference::Walk ref{refPath, reference::prepareKey(key, cs), cs, replacement};
    EXPECT_EQ(ahead.result.count, ref.replace(size));
    ASSERT_TRUE(ahead.bytes == dir.read("ref"));
  }
  EXPECT_GT(codedCalls, 0) << "the workers' coding is used";
  EXPECT_GT(madeCalls, 0) << "what the workers made is used";
  EXPECT_GT(mended, 0) << "some chunks' positions were mended on the calling thread";
}

// The calling thread takes chunks itself while the workers are busy: a
// worker held on its first chunk until the calling thread has prepared
// one. The chunks still come in file order, each read whole where the walk
// places it, and each prepared once.
TEST(ReplaceAhead, TheCallingThreadTakesChunksWhileTheWorkersAreBusy) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>('a' + i % 23);
  const std::string path = dir.write("data", content);
  File file;
  bool readOnly = false;
  ASSERT_EQ(file.openRegular(path, readOnly), 0);
  const auto caller = std::this_thread::get_id();
  std::atomic<int> byCaller{0};
  std::atomic<int> prepared{0};
  constexpr int K = 3;
  const int64_t chunk = 1000;
  ReadAhead ahead(file, static_cast<int64_t>(content.size()), K, 0, chunk, 1, 3,
                  [&](AheadChunk& ch) {
                    ++prepared;
                    if (std::this_thread::get_id() == caller) {
                      ++byCaller;
                      return;
                    }
                    // The worker waits (a while at most) for the calling
                    // thread to take a chunk of its own.
                    for (int i = 0; i < 2000 && byCaller == 0; ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    (void)ch;
                  });
  ASSERT_TRUE(ahead.started());
  int64_t block = 0;
  int64_t index = 0;
  const auto size = static_cast<int64_t>(content.size());
  while (block * blockStep(K) < size) {
    AheadChunk* ch = ahead.next();
    ASSERT_NE(ch, nullptr) << "chunk " << index;
    EXPECT_EQ(ch->index, index);
    EXPECT_EQ(ch->block, block);
    const int64_t c = block * blockStep(K);
    ASSERT_EQ(ch->got, std::min(chunk, size - c));
    EXPECT_TRUE(std::equal(ch->data, ch->data + ch->got, content.begin() + c)) << "chunk " << index;
    const bool last = c + ch->got >= size;
    block = last ? size : chunkLimits(ch->got, block, false, size, K).after;
    ahead.release();
    ++index;
  }
  EXPECT_EQ(ahead.next(), nullptr);
  EXPECT_GT(byCaller.load(), 0) << "the calling thread took a chunk";
  EXPECT_EQ(prepared.load(), index) << "each chunk prepared once";
}

// Keys made of one letter over a text of that letter: every position holds
// an occurrence, every replacement that is not the key changes what the
// next position holds, and every block and chunk edge has one reaching
// across it.
TEST(ReplaceAhead, RunsOfOneLetterAcrossChunkEdges) {
  struct Case {
    const char* key;
    const char* replacement;
  };
  const Case cases[] = {{"aa", "b"},
                        {"aa", "ab"},
                        {"aa", "ba"},
                        {"aa", "bb"},
                        {"aa", "aa"},
                        {"aaa", "b"},
                        {"aaa", "aab"},
                        {"a", "b"},
                        {"aa", ""},
                        {"aaaaaa", "aaaaab"},
                        {"aaaaaaaaaaaaaaaaaaaa", "b"},
                        {"aaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaab"}};
  TempDir dir;
  for (const Case& c : cases) {
    for (int64_t chunk : {SEARCH_CHUNK_MIN, int64_t{641}, int64_t{959}, int64_t{1000}}) {
      const std::string content(20000 + chunk, 'a');
      SCOPED_TRACE(std::string(c.key) + " with \"" + c.replacement + "\", chunk " +
                   std::to_string(chunk));
      const SearchKey key = makeSearchKey(c.key, false);
      const Outcome one = replaceWith(dir, "one", content, key, c.replacement, chunk, Spread{1});
      const Outcome ahead = replaceWith(dir, "many", content, key, c.replacement, chunk, Spread{3});
      expectSame(one, ahead);
      const std::string refPath = dir.write("ref", content);
      reference::Walk ref{refPath, reference::prepareKey(c.key, false), false, c.replacement};
      EXPECT_EQ(ahead.result.count, ref.replace(static_cast<int64_t>(content.size())));
      EXPECT_TRUE(ahead.bytes == dir.read("ref"));
    }
  }
}

// The hook runs on the calling thread between chunks and stops the walk
// there, with every change counted written and none after it.
TEST(ReplaceAhead, TheHookStopsOnTheCallingThread) {
  TempDir dir;
  const std::string path = dir.write("data", std::string(100000, 'a'));
  File file;
  bool readOnly = false;
  ASSERT_EQ(file.openRegular(path, readOnly), 0);
  std::vector<uint8_t> buffer(1000);
  const auto caller = std::this_thread::get_id();
  bool onCaller = true;
  int calls = 0;
  WalkResult r = replaceOccurrences(
      file, 100000, makeSearchKey("a", true), "b", buffer,
      [&](int64_t) {
        onCaller = onCaller && std::this_thread::get_id() == caller;
        return ++calls == 5;
      },
      nullptr, 0, 0, nullptr, Spread{4});
  EXPECT_TRUE(onCaller);
  EXPECT_TRUE(r.stopped);
  const std::string after = dir.read("data");
  const auto changed = std::count(after.begin(), after.end(), 'b');
  EXPECT_EQ(changed, r.count);
  EXPECT_EQ(after.find('a'), static_cast<size_t>(changed)) << "the changes are one run";
  EXPECT_GT(r.count, 0);
  EXPECT_LT(r.count, 100000);
}

// A read that fails on a worker: the device-error handler is asked on the
// calling thread, a retry goes on as if nothing had happened, and without
// one the error is the walk's result, with the chunks before it written.
TEST(ReplaceAhead, ReadErrorsOnTheWorkers) {
  storage::FaultSeams faults;
  TempDir dir;
  const std::string content(60000, 'a');
  const auto caller = std::this_thread::get_id();
  int asked = 0;
  bool onCaller = true;
  storage::setDeviceErrorHandler([&](bool) {
    onCaller = onCaller && std::this_thread::get_id() == caller;
    ++asked;
    return true;
  });
  const Outcome one =
      replaceWith(dir, "one", content, makeSearchKey("aa", true), "ab", 1000, Spread{1});
  storage::armFault(storage::Fault::Read, EIO, 3);
  Outcome o = replaceWith(dir, "data", content, makeSearchKey("aa", true), "ab", 1000, Spread{4});
  expectSame(one, o);
  EXPECT_EQ(o.result.err, 0);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(onCaller);

  storage::setDeviceErrorHandler([](bool) { return false; });
  storage::armFault(storage::Fault::Read, EIO, 1);
  o = replaceWith(dir, "data", content, makeSearchKey("a", true), "b", 1000, Spread{4});
  EXPECT_EQ(o.result.err, EIO);
  const auto changed = std::count(o.bytes.begin(), o.bytes.end(), 'b');
  EXPECT_EQ(changed, o.result.count);
  EXPECT_EQ(o.bytes.find('a'), static_cast<size_t>(changed));

  // An error that is not a device's: reported without a question.
  asked = 0;
  storage::armFault(storage::Fault::Read, ENOSPC, 1);
  o = replaceWith(dir, "data", content, makeSearchKey("a", true), "b", 1000, Spread{4});
  EXPECT_EQ(o.result.err, ENOSPC);
  EXPECT_EQ(asked, 0);

  // A handler that ends the program: the threads are joined.
  struct Ended {};
  storage::setDeviceErrorHandler([](bool) -> bool { throw Ended{}; });
  storage::armFault(storage::Fault::Read, EIO, 2);
  EXPECT_THROW(replaceWith(dir, "data", content, makeSearchKey("a", true), "b", 1000, Spread{4}),
               Ended);
}

// Another program cuts the file short during the walk: the chunks read
// ahead before the cut are read again, so the walk ends as on one thread
// and writes nothing past the new end. Made longer, the walk goes to the
// end it was given, as on one thread.
TEST(ReplaceAhead, AFileCutShortOrGrownDuringTheWalk) {
  TempDir dir;
  const std::string content(50000, 'a');
  const std::pair<int64_t, int64_t> cuts[] = {{3000, 0},    {3000, 21001},  {3000, 35555},
                                              {20000, 0},   {20000, 21001}, {20000, 35555},
                                              {9000, 80000}};
  for (const auto& cut : cuts) {
    const int64_t cutAt = cut.first;
    const int64_t cutTo = cut.second;
    SCOPED_TRACE("cut to " + std::to_string(cutTo) + " after " + std::to_string(cutAt));
    std::string bytes[2];
    int64_t counts[2] = {};
    Log logs[2];
    for (int run = 0; run < 2; ++run) {
      const std::string path = dir.write("data", content);
      File file;
      bool readOnly = false;
      ASSERT_EQ(file.openRegular(path, readOnly), 0);
      std::vector<uint8_t> buffer(1000);
      bool cut = false;
      WalkResult r = replaceOccurrences(
          file, 50000, makeSearchKey("aa", true), "ba", buffer,
          [&](int64_t done) {
            if (!cut && done >= cutAt) cut = ::truncate(path.c_str(), cutTo) == 0;
            return false;
          },
          &logs[run], 0, 0, nullptr, Spread{run == 0 ? 1 : 4});
      EXPECT_TRUE(cut);
      EXPECT_EQ(r.err, 0);
      bytes[run] = dir.read("data");
      counts[run] = r.count;
    }
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_TRUE(bytes[1] == bytes[0])
        << bytes[0].size() << " bytes on one thread, " << bytes[1].size() << " with read-ahead";
    EXPECT_TRUE(logs[1].calls == logs[0].calls) << "the write logs differ";
    EXPECT_EQ(bytes[0].size(), static_cast<size_t>(cutTo));
  }
}

// The calling thread slow now and then (longer than a worker looks for its
// slot before it waits to be woken): the workers that wait for a slot are
// woken as it is given back, and the walk is that on one thread, also with
// one worker and two slots; stopped while they wait, it ends (the threads
// joined) with every change counted written.
TEST(ReplaceAhead, WorkersWaitingForASlotAreWokenAndStopped) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 40000; ++i) content += "aab"[i % 3 == 2 ? 2 : i % 7 == 0 ? 2 : 0];
  const auto size = static_cast<int64_t>(content.size());
  const SearchKey key = makeSearchKey("aa", true);
  const auto run = [&](const std::string& name, const Spread& spread, int stopAfter) {
    Outcome o;
    const std::string path = dir.write(name, content);
    File file;
    bool readOnly = false;
    EXPECT_EQ(file.openRegular(path, readOnly), 0);
    std::vector<uint8_t> buffer(1000);
    int calls = 0;
    o.result = replaceOccurrences(
        file, size, key, "ba", buffer,
        [&](int64_t) {
          ++calls;
          if (calls % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(6));
          return calls == stopAfter;
        },
        &o.log, 0, 0, &o.recorder, spread);
    o.bytes = dir.read(name);
    return o;
  };
  for (int stopAfter : {-1, 8, 17}) {
    SCOPED_TRACE("stopped after " + std::to_string(stopAfter) + " chunks");
    const Outcome one = run("one", Spread{1}, stopAfter);
    EXPECT_EQ(one.result.stopped, stopAfter > 0);
    // Spread{3}: one worker; Spread{6}: four of them.
    for (int threads : {3, 6}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      expectSame(one, run("many", Spread{threads}, stopAfter));
    }
  }
}

}  // namespace
}  // namespace tavo::search
