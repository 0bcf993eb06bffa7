// The print settings kept as option switches: the output device and its
// name, and whether control characters are sent with their start and end
// texts. The Print menu reads and changes them here.
#pragma once

#include <string>

namespace tavo::setup {

inline constexpr int OUTPUT_DISK_FILE = 7;
inline constexpr int OUTPUT_DEVICES = 8;

struct PrintSettings {
  int outputDevice = 0;
  std::string outputName;
  bool controlChars = false;
  std::string controlStart;
  std::string controlEnd;
};

PrintSettings printSettings();
void setPrintControlChars(bool on);

}  // namespace tavo::setup
