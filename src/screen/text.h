// Small text helpers shared by the modules that show names and messages.
#pragma once

#include <string>
#include <string_view>

namespace tavo::screen {

// The end of a text that must fit `width` columns: a longer one shows its
// last width - 3 characters after "...".
std::string fitEnd(const std::string& text, size_t width);

// Writes a value over a text from position `at`, character by character,
// never past the text's end, so the text keeps its length.
void fillPlaceholder(std::string& text, size_t at, std::string_view value);
// The same over the first run of `placeholder` in the text, if any.
void fillPlaceholder(std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace tavo::screen
