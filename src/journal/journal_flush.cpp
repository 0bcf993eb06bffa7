// The background flushes of the bounded setting. Each journal in use has a
// thread that flushes its file, then the journal, every second; when the
// operation ends the thread flushes the file once more and only then
// removes the journal. Until then the
// journal says the operation ended, so a program killed meanwhile leaves
// nothing to redo, and a lost power supply finds the journal again.
#include "journal/journal_flush.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "journal/journal.h"

namespace tavo::journal {

namespace {
std::atomic<uint64_t> g_fileFlushes{0};
}  // namespace

uint64_t backgroundFileFlushes() { return g_fileFlushes.load(); }

class JournalFlusher {
 public:
  JournalFlusher(int fileFd, int journalFd, std::string path)
      : fileFd_(::fcntl(fileFd, F_DUPFD_CLOEXEC, 0)),
        journalFd_(::fcntl(journalFd, F_DUPFD_CLOEXEC, 0)),
        path_(std::move(path)) {}
  ~JournalFlusher() {
    if (thread_.joinable()) thread_.join();
    if (fileFd_ >= 0) ::close(fileFd_);
    if (journalFd_ >= 0) ::close(journalFd_);
  }
  JournalFlusher(const JournalFlusher&) = delete;
  JournalFlusher& operator=(const JournalFlusher&) = delete;

  bool valid() const { return fileFd_ >= 0 && journalFd_ >= 0; }

  void start() {
    // The thread takes no signals: they stay with the program's own thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  void end(FlusherEnd how) {
    {
      std::lock_guard lock(m_);
      end_ = how;
      ended_ = true;
    }
    cv_.notify_one();
  }

 private:
  // Not File::flushData: its fault seam and device-error handler belong to
  // the program's own thread and its screen.
  int sync(int fd) {
    if (fd == fileFd_) g_fileFlushes.fetch_add(1);
    while (::fdatasync(fd) != 0) {
      if (errno == EINTR) continue;
      return errno == EINVAL || errno == EROFS ? 0 : errno;
    }
    return 0;
  }

  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait_for(lock, std::chrono::seconds(1), [this] { return ended_; });
      if (ended_) break;
      lock.unlock();
      (void)sync(fileFd_);
      (void)sync(journalFd_);
      lock.lock();
    }
    const FlusherEnd how = end_;
    lock.unlock();
    if (how == FlusherEnd::Drop) return;
    // A file that cannot be flushed keeps its journal: the next start
    // flushes it again before the journal goes.
    const bool flushed = sync(fileFd_) == 0;
    if (how == FlusherEnd::Remove && flushed) {
      // Only the journal this thread wrote, should another stand there.
      struct stat mine {
      }, there{};
      if (::fstat(journalFd_, &mine) == 0 && ::lstat(path_.c_str(), &there) == 0 &&
          mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        ::unlink(path_.c_str());
    } else {
      (void)sync(journalFd_);
    }
  }

  int fileFd_;
  int journalFd_;
  std::string path_;
  std::mutex m_;
  std::condition_variable cv_;
  bool ended_ = false;
  FlusherEnd end_ = FlusherEnd::Drop;
  std::thread thread_;
};

namespace {

// Flushers whose operation is over, until they have done their last task.
struct Retired {
  std::mutex m;
  std::vector<JournalFlusherPtr> list;
  // At the program's end every journal is flushed and removed first.
  ~Retired() {
    std::lock_guard lock(m);
    list.clear();
  }
};

Retired& retired() {
  static Retired r;
  return r;
}

}  // namespace

void JournalFlusherDelete::operator()(JournalFlusher* f) const { delete f; }

JournalFlusherPtr startJournalFlusher(int fileFd, int journalFd, const std::string& journalPath) {
  JournalFlusherPtr f(new JournalFlusher(fileFd, journalFd, journalPath));
  if (!f->valid()) return nullptr;
  (void)retired();  // made before any flusher, so that it outlives them
  f->start();
  return f;
}

void retireJournalFlusher(JournalFlusherPtr flusher, FlusherEnd end) {
  if (!flusher) return;
  flusher->end(end);
  Retired& r = retired();
  std::lock_guard lock(r.m);
  r.list.push_back(std::move(flusher));
}

void waitForJournalFlushes() {
  Retired& r = retired();
  std::vector<JournalFlusherPtr> done;
  {
    std::lock_guard lock(r.m);
    done.swap(r.list);
  }
  done.clear();  // each destructor joins its thread
}

}  // namespace tavo::journal
