// The window and menu engine: every framed window, menu, pick list and
// message box is a MenuWindow handled by the single entry windowOp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace tavo::screen {

inline constexpr int MW_SET_DISPLAY = 0;  // and below: the negated mask
inline constexpr int MW_OPEN = 1;
inline constexpr int MW_LAYOUT = 3;
inline constexpr int MW_RUN = 20;
inline constexpr int MW_RUN_PICK = 21;
inline constexpr int MW_SHOW_CURRENT = 22;
inline constexpr int MW_RUN_BROWSE = 23;
inline constexpr int MW_HIDE_CURRENT = 24;
inline constexpr int MW_RUN_PULLDOWN = 25;
inline constexpr int MW_RUN_BAR = 26;
inline constexpr int MW_CLOSE = 30;
inline constexpr int MW_CLOSE_KEEP = 31;
inline constexpr int MW_ORDER_ROWS = 101;
inline constexpr int MW_ORDER_COLUMNS = 102;

// A colour-scheme selector for fillColor: 100h + entry.
inline constexpr uint16_t SCHEME_SELECTOR = 0x100;

struct MenuWindow {
  int16_t style = 0;
  int16_t left = 1;
  int16_t top = 1;
  int16_t rows = 1;
  int16_t frameColor = 0;
  uint16_t fillColor = 0;
  int16_t itemColor = 0;
  int16_t barColor = 0;
  int16_t frame = 0;
  int16_t width = 0;
  int16_t itemCount = 0;
  int16_t itemWidth = 0;
  std::vector<platform::Cell> saveBuffer;  // empty while closed
  bool isOpen = false;
  int16_t current = 0;
  int16_t lastCurrent = 0;
  int16_t savedColumn = 0;
  int16_t savedRow = 0;
  uint8_t savedAttr = 0;
};

int16_t windowOp(int op, MenuWindow& window, std::string_view title = {},
                 std::string_view items = {});

// The screen position of item n (1-based) of a measured window.
void itemPosition(const MenuWindow& window, int n, int& column, int& row);

// Shows a message on the engine's row-12 error line and waits for a key.
void showErrorLine(std::string_view message);

// The console's normal text attribute (recorded and restored by windows).
uint8_t textAttr();
void setTextAttr(uint8_t attr);

// Test hook: makes the next `count` save-buffer allocations fail.
void failNextAllocations(int count);

}  // namespace tavo::screen
