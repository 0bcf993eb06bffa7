// The key vocabulary: every character code, BIOS scan code and Alt-letter
// scan code the program handles, named once. Module code uses these names
// and never the raw numbers.
#pragma once

#include <cstdint>

namespace tavo::terminal {

// Character codes.
inline constexpr uint16_t KEY_NONE = 0;  // a function or cursor key: see the scan code
inline constexpr uint16_t KEY_CTRL_C = 3;
inline constexpr uint16_t KEY_BACKSPACE = 8;
inline constexpr uint16_t KEY_TAB = 9;
inline constexpr uint16_t KEY_ENTER = 13;
inline constexpr uint16_t KEY_ESC = 27;
inline constexpr uint16_t KEY_SPACE = ' ';

// BIOS scan codes of the function and cursor keys.
inline constexpr uint16_t SCAN_F1 = 59;
inline constexpr uint16_t SCAN_F2 = 60;
inline constexpr uint16_t SCAN_F3 = 61;
inline constexpr uint16_t SCAN_F4 = 62;
inline constexpr uint16_t SCAN_F5 = 63;
inline constexpr uint16_t SCAN_F6 = 64;
inline constexpr uint16_t SCAN_F7 = 65;
inline constexpr uint16_t SCAN_F8 = 66;
inline constexpr uint16_t SCAN_F9 = 67;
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
inline constexpr uint16_t SCAN_SHIFT_TAB = 15;
inline constexpr uint16_t SCAN_F11 = 0x85;
inline constexpr uint16_t SCAN_F12 = 0x86;

// Function keys with Shift, Ctrl or Alt: F1-F10 each from these, F11 and F12
// two apart from their own.
inline constexpr uint16_t SCAN_SHIFT_F1 = 84;
inline constexpr uint16_t SCAN_CTRL_F1 = 94;
inline constexpr uint16_t SCAN_ALT_F1 = 104;
inline constexpr uint16_t SCAN_SHIFT_F11 = 0x87;
inline constexpr uint16_t SCAN_CTRL_F11 = 0x89;
inline constexpr uint16_t SCAN_ALT_F11 = 0x8B;

// Cursor keys with Ctrl or Alt (with Shift they are the plain keys).
inline constexpr uint16_t SCAN_CTRL_LEFT = 0x73;
inline constexpr uint16_t SCAN_CTRL_RIGHT = 0x74;
inline constexpr uint16_t SCAN_CTRL_END = 0x75;
inline constexpr uint16_t SCAN_CTRL_PGDN = 0x76;
inline constexpr uint16_t SCAN_CTRL_HOME = 0x77;
inline constexpr uint16_t SCAN_CTRL_PGUP = 0x84;
inline constexpr uint16_t SCAN_CTRL_UP = 0x8D;
inline constexpr uint16_t SCAN_CTRL_DOWN = 0x91;
inline constexpr uint16_t SCAN_CTRL_INS = 0x92;
inline constexpr uint16_t SCAN_CTRL_DEL = 0x93;
// Alt with Home ... Del: 97h plus the key's own code less Home's.
inline constexpr uint16_t SCAN_ALT_HOME = 0x97;

// The scan code of a function or cursor key with modifiers (xterm's bits:
// 1 Shift, 2 Alt, 4 Ctrl), as the PC keyboard gives it. Ctrl wins over Alt,
// Alt over Shift; keys the PC has no code for keep their own.
constexpr uint16_t modifiedScan(uint16_t scan, int modifiers) {
  const bool shift = (modifiers & 1) != 0;
  const bool alt = (modifiers & 2) != 0;
  const bool ctrl = (modifiers & 4) != 0;
  if (scan >= SCAN_F1 && scan <= SCAN_F10) {
    const int k = scan - SCAN_F1;
    if (ctrl) return static_cast<uint16_t>(SCAN_CTRL_F1 + k);
    if (alt) return static_cast<uint16_t>(SCAN_ALT_F1 + k);
    if (shift) return static_cast<uint16_t>(SCAN_SHIFT_F1 + k);
    return scan;
  }
  if (scan == SCAN_F11 || scan == SCAN_F12) {
    const int k = scan - SCAN_F11;
    if (ctrl) return static_cast<uint16_t>(SCAN_CTRL_F11 + k);
    if (alt) return static_cast<uint16_t>(SCAN_ALT_F11 + k);
    if (shift) return static_cast<uint16_t>(SCAN_SHIFT_F11 + k);
    return scan;
  }
  if (scan < SCAN_HOME || scan > SCAN_DEL || scan == 74 || scan == 76 || scan == 78) return scan;
  if (!ctrl) return alt ? static_cast<uint16_t>(SCAN_ALT_HOME + scan - SCAN_HOME) : scan;
  switch (scan) {
    case SCAN_HOME: return SCAN_CTRL_HOME;
    case SCAN_UP: return SCAN_CTRL_UP;
    case SCAN_PGUP: return SCAN_CTRL_PGUP;
    case SCAN_LEFT: return SCAN_CTRL_LEFT;
    case SCAN_RIGHT: return SCAN_CTRL_RIGHT;
    case SCAN_END: return SCAN_CTRL_END;
    case SCAN_DOWN: return SCAN_CTRL_DOWN;
    case SCAN_PGDN: return SCAN_CTRL_PGDN;
    case SCAN_INS: return SCAN_CTRL_INS;
    default: return SCAN_CTRL_DEL;
  }
}

// The function key number (1-10) of a scan code, or 0.
constexpr int functionKeyNumber(uint16_t scan) {
  return scan >= SCAN_F1 && scan <= SCAN_F10 ? scan - SCAN_F1 + 1 : 0;
}

// Alt with a letter: the scan code of the letter's key (the PC keyboard
// rows QWERTYUIOP, ASDFGHJKL, ZXCVBNM).
inline constexpr uint16_t SCAN_ALT_Q = 16;
inline constexpr uint16_t SCAN_ALT_W = 17;
inline constexpr uint16_t SCAN_ALT_E = 18;
inline constexpr uint16_t SCAN_ALT_R = 19;
inline constexpr uint16_t SCAN_ALT_T = 20;
inline constexpr uint16_t SCAN_ALT_Y = 21;
inline constexpr uint16_t SCAN_ALT_U = 22;
inline constexpr uint16_t SCAN_ALT_I = 23;
inline constexpr uint16_t SCAN_ALT_O = 24;
inline constexpr uint16_t SCAN_ALT_P = 25;
inline constexpr uint16_t SCAN_ALT_A = 30;
inline constexpr uint16_t SCAN_ALT_S = 31;
inline constexpr uint16_t SCAN_ALT_D = 32;
inline constexpr uint16_t SCAN_ALT_F = 33;
inline constexpr uint16_t SCAN_ALT_G = 34;
inline constexpr uint16_t SCAN_ALT_H = 35;
inline constexpr uint16_t SCAN_ALT_J = 36;
inline constexpr uint16_t SCAN_ALT_K = 37;
inline constexpr uint16_t SCAN_ALT_L = 38;
inline constexpr uint16_t SCAN_ALT_Z = 44;
inline constexpr uint16_t SCAN_ALT_X = 45;
inline constexpr uint16_t SCAN_ALT_C = 46;
inline constexpr uint16_t SCAN_ALT_V = 47;
inline constexpr uint16_t SCAN_ALT_B = 48;
inline constexpr uint16_t SCAN_ALT_N = 49;
inline constexpr uint16_t SCAN_ALT_M = 50;

// The scan code of Alt with a letter (a-z, either case), or 0.
uint16_t altLetterScan(char letter);
// The letter of an Alt scan code (lower case), or 0.
char altScanLetter(uint16_t scan);

}  // namespace tavo::terminal
