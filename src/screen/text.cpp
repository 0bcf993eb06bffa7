/*
 * Turns UTF-8 names into code-page-437 text and fits text into fixed widths. displayName emits one
 * byte for each character or bad byte it decodes, so the size of its result is its width in
 * columns. fitEnd counts bytes as columns and so expects text already converted.
 */
#include "screen/text.h"

#include <optional>

#include "terminal/cp437.h"

namespace tavo::screen {

namespace {

// Decodes one UTF-8 character at s[i], advancing i; a stray or malformed
// byte gives nothing and advances by one.
std::optional<char32_t> decodeUtf8(std::string_view s, size_t& i) {
  auto b = static_cast<uint8_t>(s[i]);
  int more = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if (b < 0x80) {
    ++i;
    return b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    more = 1;
    cp = b & 0x1F;
    least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2;
    cp = b & 0x0F;
    least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3;
    cp = b & 0x07;
    least = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + more >= s.size()) {
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k <= more; ++k) {
    auto c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // A value below least was written with more bytes than it needs; D800h to DFFFh are surrogates,
  // not characters.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += more + 1;
  return cp;
}

}  // namespace

std::string displayName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    std::optional<char32_t> cp = decodeUtf8(name, i);
    std::optional<uint8_t> ch = cp ? terminal::unicodeToCp437(*cp) : std::nullopt;
    char c = ch ? static_cast<char>(*ch) : NAME_SUBSTITUTE;
    out += c == '~' ? TILDE_GLYPH : c;
  }
  return out;
}

std::string fitEnd(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // No room for dots and text, so the bare end is shown. At width 8, "ABCDEFGHIJ" gives
  // "...FGHIJ".
  if (width <= 3) return text.substr(text.size() - width);
  return "..." + text.substr(text.size() - (width - 3));
}

void fillPlaceholder(std::string& text, size_t at, std::string_view value) {
  for (size_t i = 0; i < value.size() && at + i < text.size(); ++i) text[at + i] = value[i];
}

void fillPlaceholder(std::string& text, std::string_view placeholder, std::string_view value) {
  size_t at = text.find(placeholder);
  if (at == std::string::npos) return;
  // A longer value is cut to the placeholder; a shorter one leaves the placeholder's last
  // characters standing.
  fillPlaceholder(text, at, value.substr(0, placeholder.size()));
}

}  // namespace tavo::screen
