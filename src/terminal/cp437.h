// Code page 437: the glyph of every character byte, the byte of a typed
// Unicode character, and a plain-ASCII stand-in for terminals without UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavo::terminal {

// The Unicode code point drawn for a code-page-437 byte. 00h is drawn as a
// space and FFh as a no-break space, both blank.
char32_t cp437ToUnicode(uint8_t ch);

// The code-page-437 byte of a Unicode character, or nothing when the code
// page has no such character. ASCII maps to itself; U+0000 has no byte.
// A few look-alikes map too (Greek small beta to 0E1h, the ohm sign to 0EAh).
std::optional<uint8_t> unicodeToCp437(char32_t cp);

// The ASCII character drawn for a byte when the terminal cannot show UTF-8:
// the byte itself for printable ASCII, '+', '-' or '|' for frame pieces, a
// space for the blank codes and '.' for everything else.
char cp437ToAscii(uint8_t ch);

// Appends the UTF-8 encoding of a code point (invalid ones as U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace tavo::terminal
