// The file viewer as the other modules see it: the view window, the one
// block buffer, showing a display block at a position, the position marker,
// the GoTo prompt and the View command. Edit and search draw through these
// and never reach into the viewer's state.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/module.h"
#include "screen/window.h"
#include "viewer/layout.h"

namespace tavo::viewer {

// Results of viewCommand, decoded by the main loop like keys handed back by
// the menu bar: the letter of the command to go to, or 0 for the bar.
inline constexpr int VIEW_DONE = 0;
inline constexpr int VIEW_TO_SETUP = 'U';
inline constexpr int VIEW_TO_EDIT = 'E';
inline constexpr int VIEW_TO_PRINT = 'P';
inline constexpr int VIEW_TO_EXIT = 'X';
inline constexpr int VIEW_TO_VIEW = 'V';

// The view window record (opened and closed by View and Edit), the title
// and items it is opened with (the file state's view title, one blank
// item), and its opening; openViewWindow returns the MW_OPEN result.
screen::MenuWindow& viewWindow();
std::string viewWindowTitle();
inline constexpr std::string_view VIEW_WINDOW_ITEMS = " ~";
int16_t openViewWindow();
// Forgets the marker and the border label drawn in an earlier opening of
// the view window (call after opening it another way than openViewWindow).
void viewWindowOpened();

// The screen origin of the block: the view window's left column and its
// top row + 1 (column 2, row 4), from which Edit and search place their
// cursor and small windows.
struct Origin {
  int column;
  int row;
};
Origin viewOrigin();

// The block buffer: the bytes of the last block read (BLOCK_BYTES, the
// bytes past bytesRead() are zero), the only copy Edit changes.
std::span<uint8_t, BLOCK_BYTES> blockBuffer();
// How many bytes the last read of the display block gave (0-320).
int bytesRead();

// Reads the display block at the position into the block buffer and draws
// it; afterwards the open file stands at the position. A read that fails
// or ends early keeps only what was read; a failure is reported with the
// system's reason.
void showDisplayBlock(int64_t position);
// Redraws the block buffer as it is (after Edit changed it), without
// reading the file.
void drawDisplayBlock(int64_t position);

// The position marker "♦" on the frame's right edge for the current
// position and file size, and the "│" put back over it.
void drawPositionMarker();
void erasePositionMarker();

// Lets the user type a new current position over the first row's offset;
// Enter sets it (unbounded: the caller bounds it), any other key leaves it.
void goToPrompt();

// Bounds the file state's current position (boundPosition) and sets the
// search-from-here flag when it was pulled up to the start of the file.
void boundCurrentPosition();
// Marks that the next find starts at the current position itself.
void setSearchFromHere();

// F8 (undo) and F9 (redo) in View call this hook (the editor installs it;
// an empty one removes it). Without one the keys beep.
void setUndoHook(std::function<void(bool redo)> hook);

// The View command: pages through the open file until F10 or Esc (0), or
// hands the user on to another command (VIEW_TO_...).
int viewCommand();

// The viewer's state as the program object holds it.
struct ViewerState;
using ViewerModule = base::ModuleState<ViewerState>;

}  // namespace tavo::viewer
