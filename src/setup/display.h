// Monitor types, the working colour set and the colour scheme, the main
// screen (banner, desktop, logo, title line) and the menu colour dialogs.
#pragma once

#include <cstdint>
#include <functional>

#include "screen/window.h"

namespace tavo::setup {

void setDefaultColours();
// Sets the monitor type, the colour mask, the narrowed display type and
// the colour scheme; draws nothing.
void selectMonitorType(int monitorType);
void applyDisplaySettings();
void redrawMainScreen();
void drawTitleLine();
void stampStartTime();
// 0 when a colour was set or the defaults restored, 1 when nothing changed.
int menuColoursDialog();
// The colour preview for Menu Type item k (1-8): 0 set, 1 after ESC.
int editMenuColour(int item);

// Registers a window to take its colours from scheme entry `entry`; its
// owner unregisters it before the window ends.
void registerSchemeWindow(screen::MenuWindow& window, int entry);
void unregisterSchemeWindow(const screen::MenuWindow& window);

// The main screen's parts that belong to the shell, which the display
// settings re-measure and the Setup menu redraws. The layout runs before
// the background is measured, the late layout after it. The shell installs
// them when its state is made and removes them when it ends.
struct MainScreenParts {
  std::function<void()> layout;
  std::function<void()> lateLayout;
  std::function<void()> drawLogo;
  std::function<void()> animateLogo;
  std::function<void()> drawMenuBar;
};
void installMainScreenParts(MainScreenParts parts);
void removeMainScreenParts();
// Runs the shell's logo animation (nothing before the shell installs it).
void animateMainLogo();

// The name of the monitor type as the Setup menu shows it.
const char* monitorName(int monitorType);

// Cuts the loading hint to "◄!-Please Wait" at the end of start-up.
void finishLoadingHint();

}  // namespace tavo::setup
