// Small text helpers shared by the modules that show names and messages.
#pragma once

#include <string>
#include <string_view>

namespace tavo::screen {

// Shown instead of "~", which would end an item or a message line (≈).
inline constexpr char TILDE_GLYPH = '\xF7';
// Shown for a character the code page lacks and for a byte that is not
// valid UTF-8.
inline constexpr char NAME_SUBSTITUTE = '?';

// The code-page-437 text of a name or path held as UTF-8 bytes, as every
// place that shows a name or path on the screen shows it: characters the
// code page has become their byte, "~" becomes TILDE_GLYPH, and others and
// stray bytes NAME_SUBSTITUTE.
std::string displayName(std::string_view name);

// The end of a text that must fit `width` columns: a longer one shows its
// last width - 3 characters after "...".
std::string fitEnd(const std::string& text, size_t width);

// Writes a value over a text from position `at`, character by character,
// never past the text's end, so the text keeps its length.
void fillPlaceholder(std::string& text, size_t at, std::string_view value);
// The same over the first run of `placeholder` in the text, if any.
void fillPlaceholder(std::string& text, std::string_view placeholder, std::string_view value);

}  // namespace tavo::screen
