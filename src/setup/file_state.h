// The file state's operations: the file information box on the main screen.
#pragma once

#include <string>

namespace tavo::setup {

// Writes the data path and, while a file is open, its name, size, date and
// time onto the main screen (characters only).
void showFileInfo();

// True while a file name is chosen, so that View, Edit and Print are
// offered.
bool fileSelected();

// The end of a text that must fit `width` columns: a longer one shows its
// last width - 3 characters after "...".
std::string fitEnd(const std::string& text, size_t width);

}  // namespace tavo::setup
