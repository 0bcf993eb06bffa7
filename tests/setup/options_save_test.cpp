// Where save Options writes when its first place may not be written, and
// how it replaces the file.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "options_rig.h"
#include "setup/options.h"
#include "storage/file_replace.h"

namespace tavo::setup {
namespace {

namespace fs = std::filesystem;
using Save = test::SetupOptionsRig;

constexpr uid_t FALLBACK_UNPRIVILEGED_ID = 65534;

uid_t unprivilegedUid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : FALLBACK_UNPRIVILEGED_ID;
}

gid_t unprivilegedGid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_gid : FALLBACK_UNPRIVILEGED_ID;
}

// Gives a directory or file to the user the body runs as (as root, the
// unprivileged one; otherwise it is ours already).
void giveAway(const std::string& path) {
  if (::geteuid() == 0 && ::chown(path.c_str(), unprivilegedUid(), unprivilegedGid()) != 0) {
    ADD_FAILURE() << "chown " << path;
  }
}

// Runs `body` as a user that file permissions hold back and returns the
// text it produced. Not root: directly. Root, which permissions do not
// stop: in a forked child that gives up root for good first. Empty when
// the child cannot change user; a child that fails says so in the text.
std::optional<std::string> asUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    gid_t gid = unprivilegedGid();
    uid_t uid = unprivilegedUid();
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(3);
    }
    std::string out = body();
    ssize_t w = ::write(fds[1], out.data(), out.size());
    ::_exit(w == static_cast<ssize_t>(out.size()) ? 0 : 4);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "(no child)";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "(the child failed, status " + std::to_string(status) + ")";
  }
  return out;
}

// A temporary directory with a short name, so that the paths in the
// message lines fit the box whole.
struct ShortDir {
  std::string path;
  ShortDir() {
    std::string templ = (fs::temp_directory_path() / "tvXXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) path = fs::canonical(templ).string();
    ::chmod(path.c_str(), 0755);
  }
  ~ShortDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string at(const std::string& relative) const { return path + "/" + relative; }
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The message lines as shown against those expected; a line too wide for
// the box is shown shortened in its middle, so its two ends are compared.
void expectLines(const std::string& shown, const std::string& expected) {
  constexpr size_t WIDEST = 77;
  auto split = [](const std::string& s) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t bar; (bar = s.find('|', from)) != std::string::npos; from = bar + 1)
      lines.push_back(s.substr(from, bar - from));
    lines.push_back(s.substr(from));
    return lines;
  };
  std::vector<std::string> got = split(shown);
  std::vector<std::string> want = split(expected);
  ASSERT_EQ(got.size(), want.size()) << shown;
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i].size() <= WIDEST) {
      EXPECT_EQ(got[i], want[i]);
    } else {
      EXPECT_TRUE(got[i].starts_with(want[i].substr(0, 12)) &&
                  got[i].ends_with(want[i].substr(want[i].size() - 40)))
          << got[i] << "\n  for " << want[i];
    }
  }
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

TEST_F(Save, FallsBackToTheConfigDirectoryWhereItMayNotWrite) {
  struct Case {
    const char* what;
    const char* oldFile;  // an options file there already (relative), or null
    const char* home;     // relative to the temporary directory; null: unset
    const char* xdg;
    const char* savedIn;  // relative; null: nowhere
    const char* message;  // @ stands for the temporary directory
    bool binWritable = false;
  };
  const Case cases[] = {
      {"program directory read-only", nullptr, "home", nullptr, "home/.config/tavo-rex",
       " @/home/.config/tavo-rex/TAVO-REX.TRO option file updated."},
      {"program directory writable", nullptr, "home", nullptr, "home/.config/tavo-rex",
       " @/home/.config/tavo-rex/TAVO-REX.TRO option file updated.", true},
      {"options file beside the program", "bin/TAVO-REX.TRO", "home", nullptr, "bin",
       " @/bin/TAVO-REX.TRO option file updated.", true},
      {"XDG_CONFIG_HOME relative", nullptr, "home", "xdg-relative", "home/.config/tavo-rex",
       " @/home/.config/tavo-rex/TAVO-REX.TRO option file updated."},
      {"XDG_CONFIG_HOME wins over HOME", nullptr, "home", "xdg", "xdg/tavo-rex",
       " @/xdg/tavo-rex/TAVO-REX.TRO option file updated."},
      {"options file in a read-only program directory", "bin/TAVO-REX.TRO", "home", nullptr,
       "home/.config/tavo-rex",
       " Unable to write @/bin/TAVO-REX.TRO - Permission denied.|"
       " @/home/.config/tavo-rex/TAVO-REX.TRO option file updated."},
      {"read-only options file", "start/TAVO-REX.TRO", "home", nullptr, "home/.config/tavo-rex",
       " Unable to write @/start/TAVO-REX.TRO - Permission denied.|"
       " @/home/.config/tavo-rex/TAVO-REX.TRO option file updated."},
      {"nowhere to save", nullptr, nullptr, nullptr, nullptr,
       " Options not saved: nowhere to save them, HOME and XDG_CONFIG_HOME unset."},
      {"read-only file and nowhere else", "start/TAVO-REX.TRO", nullptr, nullptr, nullptr,
       " Unable to write @/start/TAVO-REX.TRO - Permission denied.|"
       " Options not saved: nowhere to save them, HOME and XDG_CONFIG_HOME unset."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShortDir d;
    ASSERT_FALSE(d.path.empty());
    for (const char* sub : {"start", "bin", "home", "xdg"}) {
      fs::create_directory(d.at(sub));
      giveAway(d.at(sub));
    }
    if (!c.binWritable) ::chmod(d.at("bin").c_str(), 0555);
    // A file in the start-up directory is write-protected; one beside the
    // program is writable, in a directory that is not.
    std::string oldFile = c.oldFile ? d.at(c.oldFile) : "";
    if (c.oldFile) {
      std::ofstream(oldFile, std::ios::binary) << "/T1\r\n";
      giveAway(oldFile);
      ::chmod(oldFile.c_str(), oldFile.find("/start/") != std::string::npos ? 0444 : 0644);
    }
    test::ChangeDir in(d.at("start"));
    fresh();
    state().startingDirectory = d.at("start");
    state().programPath = d.at("bin/tavo-rex");
    t->host.setEnv("HOME", c.home ? std::optional(d.at(c.home)) : std::nullopt);
    // "xdg-relative" stands for a relative XDG_CONFIG_HOME, which is not
    // used.
    const bool relative = c.xdg != nullptr && std::string_view(c.xdg) == "xdg-relative";
    t->host.setEnv("XDG_CONFIG_HOME", relative ? std::optional<std::string>("xdg")
                                      : c.xdg  ? std::optional(d.at(c.xdg))
                                               : std::nullopt);
    start();
    parseOptionSwitches("/T4");
    messages.clear();
    t->host.type(" ");
    std::optional<std::string> shown = asUnprivileged([this] {
      saveOptionsFile();
      return messages.empty() ? std::string("(no message)") : messages.back();
    });
    ::chmod(d.at("bin").c_str(), 0755);
    if (!shown) GTEST_SKIP() << "cannot run as an unprivileged user to test permissions";
    std::string expected = c.message;
    for (size_t at; (at = expected.find('@')) != std::string::npos;)
      expected.replace(at, 1, d.path);
    expectLines(*shown, expected);
    if (c.savedIn != nullptr) {
      std::string saved = readFile(d.at(std::string(c.savedIn) + "/TAVO-REX.TRO"));
      EXPECT_NE(saved.find("/T4\r\n"), std::string::npos) << saved;
    }
    if (c.oldFile &&
        std::string(c.savedIn ? c.savedIn : "") + "/TAVO-REX.TRO" == std::string(c.oldFile)) {
      EXPECT_NE(readFile(oldFile).find("/T4\r\n"), std::string::npos) << "replaced where found";
    } else if (c.oldFile) {
      EXPECT_EQ(readFile(oldFile), "/T1\r\n") << "the old file is left as it was";
    } else {
      EXPECT_FALSE(fs::exists(d.at("bin/TAVO-REX.TRO")));
    }
    for (const char* sub : {"start", "bin"}) {
      for (const auto& e : fs::directory_iterator(d.at(sub))) {
        EXPECT_EQ(e.path().string(), oldFile) << "nothing else is left there";
      }
    }
  }
}

// The configuration directory and the directories above it that a first
// save makes are the user's own (0700); a file where the directory should
// be is named, and nothing is written.
TEST_F(Save, TheConfigDirectoryIsMadePrivateAndAFileInItsWayIsNamed) {
  state().programPath = dir.str() + "/gone/tavo-rex";  // no such directory
  dir.mkdir("other");
  dir.write("other/tavo-rex", "a file");
  t->host.setEnv("XDG_CONFIG_HOME", dir.str() + "/other");
  start();
  messages.clear();
  t->host.type(" ");
  saveOptionsFile();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(" Unable to create ")) << messages[0];
  EXPECT_TRUE(messages[0].ends_with("/other/tavo-rex - Not a directory.")) << messages[0];
  EXPECT_EQ(readFile(dir.str() + "/other/tavo-rex"), "a file");

  t->host.setEnv("XDG_CONFIG_HOME", dir.str() + "/new/config");
  messages.clear();
  t->host.type(" ");
  saveOptionsFile();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ends_with("/new/config/tavo-rex/TAVO-REX.TRO option file updated."))
      << messages[0];
  for (const char* made : {"/new", "/new/config", "/new/config/tavo-rex"}) {
    EXPECT_EQ(modeOf(dir.str() + made) & 0777, 0700u) << made;
  }
}

TEST_F(Save, ConfigDirectoryThatCannotBeMadeIsNamed) {
  state().programPath = dir.str() + "/gone/tavo-rex";  // no such directory
  dir.write("plain", "a file");
  t->host.setEnv("XDG_CONFIG_HOME", dir.str() + "/plain");
  start();
  messages.clear();
  t->host.type(" ");
  saveOptionsFile();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(" Unable to create ")) << messages[0];
  EXPECT_TRUE(messages[0].ends_with("/plain/tavo-rex - Not a directory.")) << messages[0];
}

TEST_F(Save, TheSavedPathIsShownInTheCodePage) {
  state().programPath = dir.str() + "/gone/tavo-rex";  // no such directory
  t->host.setEnv("XDG_CONFIG_HOME", dir.str() + "/d\xC3\xA9j\xC3\xA0~vu");
  start();
  messages.clear();
  t->host.type(" ");
  saveOptionsFile();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ends_with("/d\x82j\x85\xF7vu/tavo-rex/TAVO-REX.TRO option file updated."))
      << messages[0];
  EXPECT_TRUE(fs::exists(dir.str() + "/d\xC3\xA9j\xC3\xA0~vu/tavo-rex/TAVO-REX.TRO"));
}

// A link planted where the options file is found is replaced by the new
// file; what it pointed to is left alone.
TEST_F(Save, ReplacesALinkInsteadOfWritingThroughIt) {
  std::string victim = dir.write("victim", "/T1\r\nprecious\r\n");
  std::string link = dir.str() + "/start/TAVO-REX.TRO";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  start();
  EXPECT_EQ(state().options.outputDevice, 1) << "the link was read";
  parseOptionSwitches("/T2");
  messages.clear();
  t->host.type(" ");
  saveOptionsFile();
  EXPECT_EQ(dir.read("victim"), "/T1\r\nprecious\r\n");
  EXPECT_TRUE(S_ISREG(modeOf(link))) << "the link is now the options file";
  EXPECT_EQ(modeOf(link) & 07777, newFileMode());
  EXPECT_EQ(dir.read("start/TAVO-REX.TRO"), optionsFileText());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " " + link + " option file updated.");
}

TEST_F(Save, KeepsThePermissionsOfTheFileItReplaces) {
  struct Case {
    mode_t before;
    mode_t after;
  };
  const Case cases[] = {{0600, 0600}, {0640, 0640}, {04755, 0755}};
  std::string path = dir.str() + "/start/TAVO-REX.TRO";
  for (const Case& c : cases) {
    dir.write("start/TAVO-REX.TRO", "/T1\r\n");
    ::chmod(path.c_str(), c.before);
    ASSERT_EQ(storage::replaceFile(path, "/T3\r\n"), 0);
    EXPECT_EQ(modeOf(path) & 07777, c.after) << std::oct << c.before;
    EXPECT_EQ(dir.read("start/TAVO-REX.TRO"), "/T3\r\n");
  }
  std::string fresh = dir.str() + "/bin/NEW.TRO";
  ASSERT_EQ(storage::replaceFile(fresh, "x"), 0);
  EXPECT_EQ(modeOf(fresh) & 07777, newFileMode());
  EXPECT_EQ(storage::replaceFile(dir.str() + "/start", "x"), EISDIR) << "a directory stays";
  EXPECT_EQ(storage::replaceFile(dir.str() + "/gone/NEW.TRO", "x"), ENOENT);
}

}  // namespace
}  // namespace tavo::setup
