// The value of a number typed into an entry field (the GoTo offset, the
// printing range, the insert and delete lengths): decimal as the standard
// string-to-long conversion reads it, or hexadecimal in the two forms a
// user of hex tools types, "0x140" and "140h".
#pragma once

#include <cstdint>
#include <string_view>

namespace tavo::screen {

// Leading blanks and a sign, then:
// - "0x" or "0X" and hexadecimal digits: those digits, up to the first
//   other character;
// - hexadecimal digits and "h" or "H", with only blanks after it: the
//   digits;
// - anything else: the decimal digits up to the first other character, no
//   digits giving 0 ("12ab" is 12, "0x" and "h" are 0).
// A value beyond 64 bits is the largest (or, with "-", the smallest) one;
// callers bound the result to what they take.
int64_t fieldNumber(std::string_view text);

// The characters a number field takes when it shows `digits` columns, the
// decimal digits of the largest value it expects: two more, so that the
// same value can be typed in the "0x" form too (up to the 19 that any
// 64-bit value needs in either form).
inline constexpr int NUMBER_TEXT_LIMIT = 19;
constexpr int numberTextLength(int digits) {
  return digits + 2 < NUMBER_TEXT_LIMIT ? digits + 2 : NUMBER_TEXT_LIMIT;
}

}  // namespace tavo::screen
