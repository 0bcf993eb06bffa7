#include "screen/text.h"

namespace tavo::screen {

std::string fitEnd(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  if (width <= 3) return text.substr(text.size() - width);
  return "..." + text.substr(text.size() - (width - 3));
}

void fillPlaceholder(std::string& text, size_t at, std::string_view value) {
  for (size_t i = 0; i < value.size() && at + i < text.size(); ++i) text[at + i] = value[i];
}

void fillPlaceholder(std::string& text, std::string_view placeholder, std::string_view value) {
  size_t at = text.find(placeholder);
  if (at == std::string::npos) return;
  fillPlaceholder(text, at, value.substr(0, placeholder.size()));
}

}  // namespace tavo::screen
