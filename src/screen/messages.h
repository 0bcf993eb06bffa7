// Key hints on row 25, the message box, the "Please Wait" notice, the key
// reader (with F1 for help), the escape check, the beep and the help context.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "terminal/host.h"

namespace tavo::screen {

inline constexpr int HINT_ROW = 25;

// The hint shown while the "Please Wait" flag is on: "◄!-Please Wait" with
// a hard space.
inline constexpr std::string_view HINT_PLEASE_WAIT = "\x11!-Please\xFFWait";
inline constexpr std::string_view HINT_MESSAGE_BOX = "F1-Help ESC-Cancel ANY OTHER KEY-Continue";

void showKeyHints(std::string_view hint);
void saveHintLine();
void restoreHintLine();
void pushPleaseWait();
void popPleaseWait();
// The flag itself: on is -1, off is 0.
void setPleaseWait(int16_t flag);
int16_t pleaseWait();

// Waits for a key (F1 opens help and is read past), fills the key record
// and returns the character code (0 for function and cursor keys).
uint16_t readKey();
const terminal::Key& keyRecord();
// The same wait, returning both parts of the key.
terminal::Key readKeyRecord();
// Shows a tilde text in the message box and waits for one key: 0 for ESC,
// a character (lower case raised), or the scan code.
int messageBox(std::string_view text);
// While on (the start-up), ESC in one message box skips every message box
// after it, each then answering 0 at once, until it is turned off.
void setSkippableMessages(bool on);
// Reads the waiting keys; -1 when the user confirmed an ESC, else 0.
int escapePressed();
void beep();

void setHelpContext(int page);
void setHelpScreen(int screen);
uint16_t helpPage();
uint16_t helpScreen();
void setHelpAvailable(bool available);
bool helpAvailable();
// The help viewer installs itself here; F1 calls it.
void setHelpHook(std::function<void()> hook);
// Called before each key is read or looked for (escapePressed): what was
// left for a quiet moment is done there (the editor stores its undo
// record's last commit).
void setKeyWaitHook(std::function<void()> hook);

// The message box window (colour selector put back by the display set-up).
struct MenuWindow;
MenuWindow& messageBoxWindow();

}  // namespace tavo::screen
