// Find and count on several threads. The starting positions from `start`
// are cut into ranges; each thread takes the next range in turn and reads
// it in pieces of its share of the work buffer, each piece K - 1 bytes
// longer than the positions it covers, so an occurrence that begins in a
// range is seen whole there however far it runs past the range's end. A
// count adds every range's occurrences; a find keeps the lowest range
// that holds one, and no thread takes or goes on with a later range, so
// the occurrence kept is the first from `start` once every earlier range
// is done.
//
// The threads only read and scan. The calling thread waits beside them,
// calls the hook every few milliseconds (progress and the escape check)
// and answers the device-error questions the threads put to it, so that
// nothing but the calling thread touches the screen.
#include "search/spread.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "storage/faults.h"

namespace tavo::search {

namespace {

constexpr auto HOOK_INTERVAL = std::chrono::milliseconds(10);
constexpr int64_t NONE = std::numeric_limits<int64_t>::max();

// A read error put to the calling thread: retry or give up.
struct Question {
  int err = 0;
  bool answered = false;
  bool retry = false;
};

struct Walk {
  Walk(const storage::File& f, const ScanPlan& p, int64_t sz, int64_t from, int64_t r, bool first)
      : file(f),
        plan(p),
        size(sz),
        start(from),
        range(r),
        ranges((sz - from + r - 1) / r),
        find(first) {}

  const storage::File& file;
  const ScanPlan& plan;
  int64_t size;
  int64_t start;
  int64_t range;
  int64_t ranges;
  bool find;

  std::atomic<int64_t> next{0};
  std::atomic<bool> stop{false};
  // Set while the hook runs: the threads wait between pieces, so that the
  // walk stands still while the hook asks the user (the escape question)
  // and goes on from where it stood.
  std::atomic<bool> holding{false};
  std::atomic<int64_t> count{0};
  std::atomic<int64_t> done{0};
  std::atomic<bool> cutShort{false};
  // Find: the lowest range holding an occurrence, and the occurrence.
  std::atomic<int64_t> bestRange{NONE};
  int64_t bestOffset = -1;

  std::mutex lock;
  std::condition_variable changed;
  int running = 0;
  int err = 0;
  std::deque<Question*> questions;

  // Reads as File::readAt does, the device-error handler asked through
  // the calling thread.
  int64_t read(uint8_t* to, int64_t n, int64_t at) {
    for (;;) {
      int64_t got = file.readAtUnattended(to, n, at);
      if (got >= 0 || !storage::isNotReady(static_cast<int>(-got), file.isDisk())) return got;
      Question q{static_cast<int>(-got)};
      std::unique_lock hold(lock);
      questions.push_back(&q);
      changed.notify_all();
      changed.wait(hold, [&] { return q.answered; });
      if (!q.retry) return got;
    }
  }

  void waitWhileHeld() {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return !holding.load() || stop.load(); });
  }

  void fail(int e) {
    std::lock_guard hold(lock);
    if (err == 0) err = e;
    stop = true;
  }

  void found(int64_t index, int64_t offset) {
    std::lock_guard hold(lock);
    if (index < bestRange.load()) {
      bestRange = index;
      bestOffset = offset;
    }
  }

  // The occurrences starting in range `index`, read into `buf`.
  void walkRange(int64_t index, std::span<uint8_t> buf) {
    const int64_t k = plan.key.length;
    const int64_t piece = static_cast<int64_t>(buf.size()) - (k - 1);
    const int64_t first = start + index * range;
    const int64_t end = std::min(first + range, size);
    for (int64_t c = first; c < end;) {
      if (holding.load(std::memory_order_relaxed)) waitWhileHeld();
      if (stop.load(std::memory_order_relaxed)) return;
      if (find && bestRange.load(std::memory_order_relaxed) < index) return;
      const int64_t e = std::min(c + piece, end);
      const int64_t want = std::min(e + k - 1, size) - c;
      const int64_t got = read(buf.data(), want, c);
      if (got < 0) {
        fail(static_cast<int>(-got));
        return;
      }
      const int64_t last = std::min(e - 1, c + got - k) - c;
      if (find) {
        if (int64_t p = scanFirst(plan, buf.data(), 0, last); p >= 0) {
          found(index, c + p);
          return;
        }
      } else {
        count.fetch_add(scanCount(plan, buf.data(), 0, last), std::memory_order_relaxed);
      }
      done.fetch_add(e - c, std::memory_order_relaxed);
      if (got < want) {
        // The file ended early: it became shorter meanwhile.
        cutShort = true;
        return;
      }
      c = e;
    }
  }

  void work(std::span<uint8_t> buf) {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) break;
      const int64_t index = next.fetch_add(1);
      if (index >= ranges) break;
      if (find && index > bestRange.load()) break;
      walkRange(index, buf);
    }
    std::lock_guard hold(lock);
    --running;
    changed.notify_all();
  }

  // Answers the questions waiting; called with the lock held. A question
  // leaves the queue only once answered, so that one whose handler left by
  // an exception (the program ending) is given up by the Crew.
  void answer(std::unique_lock<std::mutex>& hold, bool giveUp) {
    while (!questions.empty()) {
      Question* q = questions.front();
      bool retry = false;
      if (!giveUp) {
        hold.unlock();
        retry = storage::retryAfterDeviceError(q->err, file.isDisk());
        hold.lock();
      }
      // Only this thread takes questions: the front is still q.
      questions.pop_front();
      q->answered = true;
      q->retry = retry;
      changed.notify_all();
    }
  }
};

// Stops and joins the threads on every way out, also when the hook
// leaves by an exception.
class Crew {
 public:
  explicit Crew(Walk& w) : w_(w) {}
  ~Crew() {
    {
      std::unique_lock hold(w_.lock);
      w_.stop = true;
      w_.changed.notify_all();
      // Nothing is asked any more: the threads waiting give up.
      while (w_.running > 0) {
        w_.answer(hold, true);
        w_.changed.wait_for(hold, HOOK_INTERVAL);
      }
    }
    for (std::thread& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;
  void add(std::span<uint8_t> buf) {
    {
      std::lock_guard hold(w_.lock);
      ++w_.running;
    }
    threads_.emplace_back([this, buf] { w_.work(buf); });
  }

 private:
  Walk& w_;
  std::vector<std::thread> threads_;
};

}  // namespace

int spreadThreads(const Spread& spread) {
  if (spread.threads > 0) return std::min(spread.threads, SEARCH_THREADS_MAX);
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = 1;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  // One thread more than the cores: a thread held up (the calling
  // thread's checks, a page being read in, other programs) leaves no core
  // idle. Measured 2-7 % faster on 2 and 4 cores.
  if (cores > 1) ++cores;
  return std::clamp(cores, 1, SEARCH_THREADS_MAX);
}

WalkResult spreadWalk(const storage::File& file, int64_t size, const ScanPlan& plan, int64_t start,
                      std::span<uint8_t> buffer, const ChunkHook& hook, int threads, int64_t range,
                      bool find) {
  Walk w(file, plan, size, start, range, find);
  WalkResult out;
  bool stopped = false;
  {
    Crew crew(w);
    const size_t share = buffer.size() / static_cast<size_t>(threads) / 64 * 64;
    for (int i = 0; i < threads; ++i) crew.add(buffer.subspan(i * share, share));
    std::unique_lock hold(w.lock);
    // The hook is asked once at the start, as the walk on one thread asks
    // it after its first chunk (also when the threads are done by then: a
    // busy machine may run them all before this thread), then every few
    // milliseconds.
    for (bool first = true; first || w.running > 0; first = false) {
      if (!first) {
        w.changed.wait_for(hold, HOOK_INTERVAL,
                           [&] { return w.running == 0 || !w.questions.empty(); });
      }
      w.answer(hold, false);
      if ((w.running == 0 && !first) || !hook || w.stop) continue;
      w.holding = true;
      hold.unlock();
      const bool stop = hook(start + w.done.load());
      hold.lock();
      w.holding = false;
      w.changed.notify_all();
      if (stop) {
        stopped = true;
        w.stop = true;
      }
    }
  }
  out.err = w.err;
  out.cutShort = w.cutShort;
  if (out.err != 0) return out;
  if (stopped) {
    out.stopped = true;
    out.count = w.count;
    return out;
  }
  out.count = w.count;
  out.offset = find ? w.bestOffset : -1;
  return out;
}

}  // namespace tavo::search
