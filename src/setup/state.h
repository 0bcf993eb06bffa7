// Internal to the setup module: its program-wide state, display settings
// and colours, the main screen's background window and the option
// settings, owned by the program object through SetupModule.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/bound.h"
#include "screen/window.h"
#include "setup/display.h"

namespace tavo::setup {

inline constexpr int MONITOR_MONO = 0;
inline constexpr int MONITOR_CGA = 1;
inline constexpr int MONITOR_EGA = 2;

// A window whose colours come from a class of the colour scheme; its
// selector is put back each time the display settings are applied.
struct SchemeWindow {
  screen::MenuWindow* window;
  int entry;
};

struct DisplaySettings {
  int monitorType = MONITOR_EGA;
  int displayType = 7;  // the request, narrowed by the adapter
  uint8_t colorMask = 0xFF;
  std::array<uint8_t, 8> workingColours{0x9F, 0xF9, 0x8F, 0x17, 0x4B, 0x1B, 0x2E, 0x4F};
  std::vector<SchemeWindow> schemeWindows;
  // The shell's main screen parts, which the display settings re-measure
  // and the Setup menu redraws (none while no shell is alive).
  MainScreenParts mainScreen;
  screen::MenuWindow background;
  std::string banner;
  std::string titleLine;
  std::string loadingHint;
  screen::MenuWindow menuType;
  screen::MenuWindow preview;
};

// Settings kept as option switches that other modules read.
struct OptionSettings {
  bool printControlChars = false;
  std::string controlStart;
  std::string controlEnd;
  int outputDevice = 0;
  std::string outputName = "LPT1";
  bool caseSensitive = true;
};

// Where companion files are looked for: built once, at the first search.
struct CompanionSearch {
  bool built = false;
  std::vector<std::string> entries;  // empty entries keep their number
  int foundPosition = 0;
  std::string foundPath;
};

struct SetupState : base::Bound<SetupState> {
  DisplaySettings display;
  OptionSettings options;
  CompanionSearch companion;
  int16_t logoDelay = 25;
  // The directory current at start-up, and the program file as started.
  std::string startingDirectory;
  std::string programPath;
  screen::MenuWindow setupMenu;

  SetupState();
};

inline SetupState& state() { return SetupState::instance(); }

}  // namespace tavo::setup
