// A journaled operation killed with SIGKILL at random moments, in a child
// program, and then completed by a new start: the file must hold exactly
// the bytes of the whole operation, every time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "editor/engines.h"
#include "engine_file.h"
#include "search/engine.h"
#include "support/blocked_writer.h"
#include "support/journal_home.h"
#include "support/kill_seed.h"

namespace tavo::editor {
namespace {

using tavo::test::JournalHome;
using test::EngineFile;

// 2 MiB in chunks of 32 KiB for the suite; TAVO_JOURNAL_KILL_MIB=64 (see
// bench/journal_kill.sh) runs the same on a larger file in chunks of 1 MiB.
int64_t killMib() {
  const char* v = std::getenv("TAVO_JOURNAL_KILL_MIB");
  return v != nullptr && std::atoll(v) > 2 ? std::atoll(v) : 0;
}
const int64_t FILE_SIZE = killMib() > 0 ? killMib() << 20 : 2 << 20;
const int64_t CHUNK = killMib() > 0 ? EDIT_CHUNK : 32 << 10;
constexpr int KILLS = 20;

struct KillCase {
  const char* name;
  std::vector<std::string> args;  // after the operation's name and file
  std::string op;
};

std::string randomBytes(int64_t n, unsigned seed, bool letters) {
  std::mt19937 rng(seed);
  std::string s(static_cast<size_t>(n), '\0');
  const char alphabet[] = "abAB .";
  for (auto& c : s) c = letters ? alphabet[rng() % 6] : static_cast<char>(rng() & 0xFF);
  return s;
}

// The bytes of the whole operation, from a plain splice in memory or from
// the engine run without a journal and without a stop.
std::string expectedBytes(const KillCase& c, const std::string& before) {
  if (c.op == "insert") {
    std::string s = before;
    s.insert(std::stoul(c.args[0]), std::stoul(c.args[1]), '\0');
    return s;
  }
  if (c.op == "delete") {
    std::string s = before;
    s.erase(std::stoul(c.args[0]), std::stoul(c.args[1]));
    return s;
  }
  EngineFile f(before);
  ChunkBuffer buffer(CHUNK);
  if (c.op == "modify") {
    ModifyState state;
    EXPECT_EQ(modifyCase(f.file, static_cast<CaseKind>(std::stoi(c.args[0])), buffer.span(), state),
              EDIT_DONE);
  } else {
    storage::File file;
    EXPECT_EQ(file.open(f.path, storage::File::Mode::ReadWrite), 0);
    auto key = search::makeSearchKey(c.args[0], c.args[2] == "1");
    auto w = search::replaceOccurrences(file, file.size(), key, c.args[1], buffer.span());
    EXPECT_EQ(w.err, 0);
  }
  return f.bytes();
}

// Starts the driver with its standard output on a pipe, its journals in
// `state` (its XDG_STATE_HOME).
pid_t spawn(const std::string& state, const std::vector<std::string>& args, int& out,
            int* blockAfter = nullptr) {
  // Made before the fork: the child only replaces itself.
  std::vector<std::string> env{"XDG_STATE_HOME=" + state};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("XDG_STATE_HOME=", 0) != 0) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string driver = TAVO_JOURNAL_DRIVER;
  std::vector<char*> argv{driver.data()};
  for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
  argv.push_back(nullptr);
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return -1;
  // The driver's writes block once it has written this many bytes unread.
  if (blockAfter != nullptr && (*blockAfter = tavo::test::shrinkPipe(p[0])) <= 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(p[1], 1);
    ::execve(driver.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(p[1]);
  out = p[0];
  return pid;
}

// Waits for the child; its exit status, or -signal when it was killed.
int reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs the driver to its end; its exit status, and the chunks it reported.
int runToEnd(const std::string& state, const std::vector<std::string>& args,
             int64_t* dots = nullptr) {
  int out = -1;
  pid_t pid = spawn(state, args, out);
  char sink[256];
  int64_t seen = 0;
  for (ssize_t n; (n = ::read(out, sink, sizeof sink)) > 0;) seen += n;
  ::close(out);
  if (dots != nullptr) *dots = seen;
  return reap(pid);
}

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class JournalKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(JournalKill, EveryKillIsCompletedByTheNextStart) {
  const KillCase& c = GetParam();
  JournalHome home;
  const bool letters = c.op == "replace";
  const std::string before = randomBytes(FILE_SIZE, 17, letters);
  const std::string expected = expectedBytes(c, before);
  // The moments of the kills.
  const unsigned seed = tavo::test::killSeed(4242);
  SCOPED_TRACE(tavo::test::killSeedTrace(seed));
  std::mt19937 rng(seed);
  // The chunks the operation reports, counted on a run to its end.
  int64_t chunks = 0;
  {
    EngineFile f(before);
    std::vector<std::string> args{c.op, f.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(std::to_string(CHUNK));
    ASSERT_EQ(runToEnd(home.state(), args, &chunks), 0);
    ASSERT_TRUE(f.bytes() == expected);
    ASSERT_GE(chunks, 8);
  }
  int interrupted = 0;
  for (int attempt = 0; attempt < 6 * KILLS && interrupted < KILLS; ++attempt) {
    EngineFile f(before);
    std::vector<std::string> args{c.op, f.path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(std::to_string(CHUNK));
    int out = -1;
    pid_t pid = spawn(home.state(), args, out);
    ASSERT_GT(pid, 0);
    // Killed after a random number of chunks and a random moment more.
    const int64_t wait = 1 + static_cast<int64_t>(rng() % (chunks - 1));
    char dot;
    for (int64_t seen = 0; seen < wait && ::read(out, &dot, 1) == 1;) ++seen;
    ::usleep(rng() % 300);
    ::kill(pid, SIGKILL);
    ::close(out);
    const int status = reap(pid);
    const bool left = !std::filesystem::is_empty(home.journals());
    if (status == -SIGKILL && left) {
      ++interrupted;
      // Every other time the recovery itself is killed too.
      if (attempt % 2 == 1) {
        int rout = -1;
        pid_t r = spawn(home.state(), {"recover"}, rout);
        ::usleep(rng() % 3000);
        ::kill(r, SIGKILL);
        ::close(rout);
        reap(r);
      }
      ASSERT_EQ(runToEnd(home.state(), {"recover"}), 0) << "attempt " << attempt;
    } else {
      // Ended before the kill, or killed after the journal was removed.
      ASSERT_TRUE(status == 0 || status == -SIGKILL) << "attempt " << attempt;
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.journals()));
    ASSERT_EQ(f.bytes() == expected, true) << "attempt " << attempt << " status " << status;
  }
  EXPECT_GE(interrupted, KILLS);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, JournalKill,
    ::testing::Values(KillCase{"InsertLong", {"12345", "100000"}, "insert"},
                      KillCase{"DeleteLong", {"777", "70000"}, "delete"},
                      KillCase{"InsertOneByte", {"5", "1"}, "insert"},
                      KillCase{"InsertThreeBytes", {"1000001", "3"}, "insert"},
                      KillCase{"DeleteTwoBytes", {"3", "2"}, "delete"},
                      KillCase{"DeleteOneByteMidway", {"999999", "1"}, "delete"},
                      KillCase{"Lower", {"1"}, "modify"}, KillCase{"Upper", {"2"}, "modify"},
                      KillCase{"Proper", {"3"}, "modify"},
                      KillCase{"ReplaceSensitive", {"ab", "ba", "1"}, "replace"},
                      KillCase{"ReplaceFolding", {"Ab.", "x", "0"}, "replace"},
                      // Occurrences that overlap ("aaa" holds two), each
                      // written over the end of the one before.
                      KillCase{"ReplaceOverlapping", {"aa", "ba", "1"}, "replace"},
                      // A key of one byte: a position kept for one byte in
                      // six.
                      KillCase{"ReplaceOneByte", {"a", "B", "1"}, "replace"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each operation killed in its middle (blocked after its 4096th chunk of
// 640 bytes, the least a replace takes, of about 6500), and the original
// put back over the file with its times (as cp -p of a backup does), on
// the journals' file system and on another one (/dev/shm): the next start
// refuses the journal and the copy keeps every byte.
TEST(JournalKillCopy, ACopyPutBackAfterAKillIsLeftAlone) {
  const std::vector<KillCase> cases{{"DeleteLong", {"777", "70000"}, "delete"},
                                    {"InsertLong", {"12345", "100000"}, "insert"},
                                    {"Upper", {"2"}, "modify"},
                                    {"ReplaceSensitive", {"ab", "ba", "1"}, "replace"}};
  std::vector<std::string> parents{std::filesystem::temp_directory_path().string()};
  if (::access("/dev/shm", W_OK) == 0) parents.push_back("/dev/shm");
  for (const std::string& parent : parents) {
    for (const KillCase& c : cases) {
      SCOPED_TRACE(parent + " " + c.name);
      JournalHome home;
      std::string dir = parent + "/tavo-kill-copy-XXXXXX";
      ASSERT_NE(::mkdtemp(dir.data()), nullptr);
      const std::string path = dir + "/data.bin";
      const std::string before = randomBytes(4 << 20, 23, c.op == "replace");
      {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        ::close(fd);
      }
      struct stat original {};
      ASSERT_EQ(::stat(path.c_str(), &original), 0);
      std::vector<std::string> args{c.op, path};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back("640");
      int out = -1;
      int capacity = 0;
      pid_t pid = spawn(home.state(), args, out, &capacity);
      ASSERT_GT(pid, 0);
      const bool blocked = tavo::test::waitUntilBlocked(out, capacity, pid);
      ::kill(pid, SIGKILL);
      ::close(out);
      ASSERT_EQ(reap(pid), -SIGKILL);
      ASSERT_TRUE(blocked) << "the driver blocked in the middle of the operation";
      ASSERT_FALSE(std::filesystem::is_empty(home.journals()));
      // The copy put back: the same inode, size and times.
      int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
      const struct timespec times[2] = {original.st_atim, original.st_mtim};
      ASSERT_EQ(::futimens(fd, times), 0);
      ::close(fd);
      EXPECT_NE(runToEnd(home.state(), {"recover"}), 0) << "the journal is refused";
      std::string after(before.size() + 1, '\0');
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      after.resize(
          static_cast<size_t>(std::max<ssize_t>(0, ::read(fd, after.data(), after.size()))));
      ::close(fd);
      EXPECT_TRUE(after == before) << "the copy, byte for byte";
      bool refused = false;
      for (const auto& e : std::filesystem::directory_iterator(home.journals()))
        refused = refused || e.path().string().ends_with(".refused");
      EXPECT_TRUE(refused);
      std::filesystem::remove_all(dir);
    }
  }
}

}  // namespace
}  // namespace tavo::editor
