// Internal to the screen kit: its program-wide state, one record owned by
// the program object (through ScreenModule) and reached through state().
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/bound.h"
#include "screen/window.h"
#include "terminal/host.h"

namespace tavo::screen {

inline constexpr int HINT_LEVELS = 5;
inline constexpr int PLEASE_WAIT_LEVELS = 10;
inline constexpr int ACTIVITY_LEVELS = 16;

struct ScreenState : base::Bound<ScreenState> {
  // Display facts.
  int displayType = 15;
  bool blink = true;
  uint8_t colorMask = 0xFF;
  uint8_t backgroundChar = 0xB0;
  uint8_t backgroundAttr = 0;
  uint8_t textAttr = 0x07;
  uint16_t cursorShapeValue = 0x0607;
  // The colour scheme windows take their colours from, filled by setup.
  ColourScheme colourScheme{0x9F, 0xF9, 0x8F, 0x17, 0x4B, 0x1B, 0x2E, 0x4F};

  // Window engine.
  // Windows still to find no memory for their save buffer (a test's fault).
  int saveBufferFaults = 0;
  bool firstCall = true;
  bool columnOrder = false;
  HotKeyTable hotKeys;

  // Key hints, "Please Wait", keys and help.
  std::array<std::array<terminal::Cell, 79>, HINT_LEVELS> hintStack{};
  int hintDepth = 0;
  int16_t pleaseWait = 0;
  std::array<int16_t, PLEASE_WAIT_LEVELS> pleaseWaitStack{};
  int pleaseWaitDepth = 0;
  terminal::Key keyRecord;
  uint16_t helpPage = 0;
  uint16_t helpScreen = 0;
  bool helpAvailable = false;
  std::function<void()> helpHook;  // installed by the help viewer
  std::function<void()> keyWaitHook;  // installed by the editor
  MenuWindow messageWindow;
  bool skippableMessages = false;
  bool skippingMessages = false;

  // Activity indicator.
  bool activityEnabled = true;
  int activityDepth = 0;
  std::array<int, ACTIVITY_LEVELS + 1> activityStack{};
  MenuWindow activityWindow;

  ScreenState();
};

inline ScreenState& state() { return ScreenState::instance(); }

}  // namespace tavo::screen
