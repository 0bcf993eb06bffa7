// Named keys: a text such as "ab<F2><Esc><C-End><A-x>" turns into key
// records and back, so tests read like what a user types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace tavo::platform {

// BIOS scan codes of the keys the program handles.
inline constexpr uint16_t SCAN_F1 = 59;
inline constexpr uint16_t SCAN_F10 = 68;
inline constexpr uint16_t SCAN_HOME = 71;
inline constexpr uint16_t SCAN_UP = 72;
inline constexpr uint16_t SCAN_PGUP = 73;
inline constexpr uint16_t SCAN_LEFT = 75;
inline constexpr uint16_t SCAN_RIGHT = 77;
inline constexpr uint16_t SCAN_END = 79;
inline constexpr uint16_t SCAN_DOWN = 80;
inline constexpr uint16_t SCAN_PGDN = 81;
inline constexpr uint16_t SCAN_INS = 82;
inline constexpr uint16_t SCAN_DEL = 83;
inline constexpr uint16_t SCAN_CTRL_END = 0x75;
inline constexpr uint16_t SCAN_CTRL_HOME = 0x77;
inline constexpr uint16_t SCAN_CTRL_INS = 0x92;

// The scan code of Alt with a letter (a-z, either case), or 0.
uint16_t altLetterScan(char letter);
// The letter of an Alt scan code (lower case), or 0.
char altScanLetter(uint16_t scan);

struct NamedKey {
  Key key;
  int waitMs = 0;  // for "<wait:N>": no key, a pause
};

// Parses named-key text. Plain characters stand for themselves; names in
// angle brackets: <F1>..<F10>, <Up> <Down> <Left> <Right> <Home> <End>
// <PgUp> <PgDn> <Ins> <Del> <C-End> <C-Home> <C-Ins> <Esc> <Ret> <Tab>
// <BS> <lt> <A-x> <x:HH> (a raw character code) <wait:N>. An unknown name
// is taken literally.
std::vector<NamedKey> parseKeys(std::string_view text);
// The name of one key, in the notation parseKeys reads.
std::string keyName(Key k);

}  // namespace tavo::platform
