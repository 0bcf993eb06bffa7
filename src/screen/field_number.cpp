/*
 * Reads a signed number from text in stages. Blanks and a sign come off first, then the prefixed,
 * suffixed and decimal readings are tried in that order. Each reading yields an unsigned magnitude
 * that saturates, and the sign is applied last, clamping what does not fit.
 */
#include "screen/field_number.h"

#include <limits>

namespace tavo::screen {

namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int digitValue(char c, int base) {
  int v = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : 99;
  return v < base ? v : -1;
}

// The digits of `base` at the start of `text`, as a magnitude that stops
// growing at the largest 64-bit value; `used` is the number of digits.
uint64_t magnitude(std::string_view text, int base, size_t& used) {
  constexpr uint64_t LIMIT = uint64_t{1} << 63;  // the magnitude of the smallest value
  uint64_t v = 0;
  used = 0;
  for (; used < text.size(); ++used) {
    int d = digitValue(text[used], base);
    if (d < 0) break;
    // Tested by division so the product cannot overflow; once v is LIMIT, further digits leave it
    // there but still count in `used`.
    if (v > (LIMIT - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      v = LIMIT;
    } else {
      v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
  }
  return v;
}

int64_t withSign(uint64_t v, bool negative) {
  constexpr uint64_t LARGEST = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) return v > LARGEST ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
  // 2^63 has no positive int64_t to negate, so the smallest value is returned directly.
  if (v > LARGEST) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(v);
}

}  // namespace

int64_t fieldNumber(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  std::string_view rest = text.substr(at);
  size_t used = 0;
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
      digitValue(rest[2], 16) >= 0) {
    return withSign(magnitude(rest.substr(2), 16, used), negative);
  }
  // A trial reading: "140h" stops at the h after three digits and gives 320, while "12ab" has no
  // h, so it is read again as decimal 12.
  uint64_t hex = magnitude(rest, 16, used);
  if (used > 0 && used < rest.size() && (rest[used] == 'h' || rest[used] == 'H')) {
    size_t end = used + 1;
    while (end < rest.size() && isBlank(rest[end])) ++end;
    if (end == rest.size()) return withSign(hex, negative);
  }
  return withSign(magnitude(rest, 10, used), negative);
}

}  // namespace tavo::screen
