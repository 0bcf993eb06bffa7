// A fresh temporary directory for one test, removed afterwards, with small
// helpers to make files in it.
#pragma once

#include <filesystem>
#include <string>

namespace tavo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes a file (directories made as needed) and returns its path.
  std::string write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;
  std::string mkdir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Makes a directory current for the life of the object.
class ChangeDir {
 public:
  explicit ChangeDir(const std::string& dir);
  ~ChangeDir();
  ChangeDir(const ChangeDir&) = delete;
  ChangeDir& operator=(const ChangeDir&) = delete;

 private:
  std::string previous_;
};

}  // namespace tavo::test
