// The print module on the headless host for its own tests: the setup rig
// with the print state, a temporary start-up directory holding the disk
// listing, a file to print, and the expected listings kept beside the
// tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "print/print.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/session.h"
#include "support/rigs.h"
#include "support/temp_dir.h"
#include "terminal/cp437.h"

namespace tavo::test {

// The clock the listings are printed at, and the date the printed files
// carry: 07-04-26 at 09:05, and 03-05-93 at 14:30.
std::tm printClock();
void stampFile(const std::string& path);

struct PrintRig : SetupRig {
  TempDir dir;
  std::unique_ptr<ChangeDir> cd;
  print::PrintModule print;
  // Every message box shown, as text: its rows run together, each without
  // its trailing blanks (a line too long for the box goes on over more
  // rows, each beginning with a blank).
  std::vector<std::string> messages;

  PrintRig();
  // Writes the file, stamps it and opens it as the current file.
  void openFile(const std::string& name, const std::string& content);
  // Makes a sparse file of `size` bytes with `content` at `at`, and opens it.
  void openSparseFile(const std::string& name, int64_t size, int64_t at,
                      const std::string& content);
  std::string listingPath() const;
  std::string listing() const;
};

// An expected listing from tests/print/listings: UTF-8 text whose line
// ends stand for CR LF, whose glyphs stand for their code-page-437 bytes,
// where "\xHH" is a raw byte and "{file}" the printed file's full path.
std::string expectedListing(const std::string& name, const std::string& file);
// The same listing as it is written in a UTF-8 locale: the glyphs stay
// UTF-8.
std::string expectedUtf8Listing(const std::string& name, const std::string& file);

// Definitions.

inline std::tm printClock() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 6;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 5;
  return t;
}

inline void stampFile(const std::string& path) {
  std::tm tm{};
  tm.tm_year = 93;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  utimbuf times{std::mktime(&tm), std::mktime(&tm)};
  ::utime(path.c_str(), &times);
}

inline PrintRig::PrintRig() {
  cd = std::make_unique<ChangeDir>(dir.str());
  setup::recordStartingDirectory();
  setup::setOutputDevice(7);
  host.setTime(printClock());
  host.onReadKey = [this] {
    const screen::MenuWindow& w = screen::messageBoxWindow();
    if (!w.isOpen) return;
    std::string message;
    for (int r = w.top + 1; r <= w.top + w.rows; ++r) {
      std::string line = text(r, w.left + 1, w.left + w.width);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      message += line;
    }
    messages.push_back(message);
  };
}

inline void PrintRig::openFile(const std::string& name, const std::string& content) {
  stampFile(dir.write(name, content));
  setup::FileState& f = setup::fileState();
  f.dataPath = dir.str();
  f.fileName = name;
  setup::openSelectedFile();
}

inline void PrintRig::openSparseFile(const std::string& name, int64_t size, int64_t at,
                                     const std::string& content) {
  std::string path = dir.str() + "/" + name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::ftruncate(fd, size);
  ::pwrite(fd, content.data(), content.size(), at);
  ::close(fd);
  stampFile(path);
  setup::FileState& f = setup::fileState();
  f.dataPath = dir.str();
  f.fileName = name;
  setup::openSelectedFile();
}

inline std::string PrintRig::listingPath() const { return dir.str() + "/TAVO-REX.PRN"; }

inline std::string PrintRig::listing() const {
  std::ifstream in(listingPath(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace listings {
inline std::string expected(const std::string& name, const std::string& file, bool utf8) {
  std::filesystem::path p = std::filesystem::path(__FILE__).parent_path() / "listings" / name;
  std::ifstream in(p, std::ios::binary);
  if (!in) return "(missing expected listing " + p.string() + ")";
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  for (size_t at; (at = text.find("{file}")) != std::string::npos;) text.replace(at, 6, file);
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\r\n";
      ++i;
    } else if (c == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 4;
    } else if (c < 0x80 || utf8) {
      out += static_cast<char>(c);
      ++i;
    } else {
      int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
      for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      out += static_cast<char>(terminal::unicodeToCp437(cp).value_or('?'));
      i += static_cast<size_t>(n);
    }
  }
  return out;
}
}  // namespace listings

inline std::string expectedListing(const std::string& name, const std::string& file) {
  return listings::expected(name, file, false);
}

inline std::string expectedUtf8Listing(const std::string& name, const std::string& file) {
  return listings::expected(name, file, true);
}

}  // namespace tavo::test
