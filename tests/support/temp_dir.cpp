/*
 * Gives a test a directory of its own and makes a chosen directory current for a while. Both types
 * act in the constructor and undo it in the destructor, so a ChangeDir into a TempDir has to end
 * first, or the current directory is removed under it.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavo::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "tavo-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so templ names the directory just made by the time
  // canonical() needs it to exist.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The canonical form, so that it compares equal to what getcwd reports.
  path_ = std::filesystem::canonical(templ);
}

TempDir::~TempDir() {
  // The error_code keeps a failed clean-up from throwing out of the destructor. The owner's rights
  // come back first, on the top directory alone, since a test that took them away would leave it
  // impossible to empty.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << content;
  return p.string();
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempDir::mkdir(const std::string& relative) const {
  std::filesystem::create_directories(path_ / relative);
  return (path_ / relative).string();
}

ChangeDir::ChangeDir(const std::string& dir) {
  char buf[4096];
  // When getcwd fails, "/" gives the destructor somewhere to return to.
  previous_ = ::getcwd(buf, sizeof buf) ? buf : "/";
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
}

ChangeDir::~ChangeDir() {
  if (::chdir(previous_.c_str()) != 0) {
    // The previous directory vanished; stay where we are.
  }
}

}  // namespace tavo::test
