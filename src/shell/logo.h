// The logo at the foot of the main screen and its animation, which runs
// while the program waits for a menu key.
#pragma once

#include <string_view>

namespace tavo::shell {

// Draws the logo unless the logo delay is negative.
void drawLogo();
// Dissolves the logo step by step until it is gone or a key is waiting
// (that key is left unread); keys typed ahead are discarded first.
void animateLogo();
void layoutLogo();
std::string_view logoItems();

}  // namespace tavo::shell
