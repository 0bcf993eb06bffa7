/*
 * Checks how fieldNumber() turns the text of an entry field into a signed 64-bit number. The first
 * test lists texts with their expected values, and the second compares texts outside the
 * hexadecimal forms with strtoll in base 10.
 */
#include "screen/field_number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace tavo::screen {
namespace {

constexpr int64_t LARGEST = std::numeric_limits<int64_t>::max();
constexpr int64_t SMALLEST = std::numeric_limits<int64_t>::min();

struct Case {
  const char* text;
  int64_t value;
};

TEST(FieldNumber, ReadsHexadecimalInBothFormsAndDecimalOtherwise) {
  // A 0x prefix with a digit after it, or an h as the last character before trailing blanks,
  // selects hexadecimal. "0x14zz" stops at the z and gives 1 * 16 + 4 = 20, while "20h x" does not
  // end in h and reads as decimal 20. A leading zero does not mean octal, and values out of range
  // stop at the nearest limit.
  const Case cases[] = {
      // Hexadecimal.
      {"0x140", 320},
      {"0X140", 320},
      {"140h", 320},
      {"140H", 320},
      {"0xff", 255},
      {"0xFf", 255},
      {"ffh", 255},
      {"FFh", 255},
      {"bh", 11},
      {"0h", 0},
      {"0x0", 0},
      {"  0x10", 16},
      {"\t20h", 32},
      {"20h  ", 32},
      {"-0x1", -1},
      {"+0x10", 16},
      {"-20h", -32},
      {"0x14zz", 20},
      {"0x1h", 1},
      {"0x7FFFFFFFFFFFFFFF", LARGEST},
      {"0xFFFFFFFFFFFFFFFFFF", LARGEST},
      {"FFFFFFFFFFFFFFFFFFh", LARGEST},
      {"-0x8000000000000000", SMALLEST},
      {"-0xFFFFFFFFFFFFFFFFFF", SMALLEST},
      // Decimal, as the standard conversion reads it.
      {"", 0},
      {"   ", 0},
      {"12", 12},
      {"0140", 140},
      {"12ab", 12},
      {"12abh1", 12},
      {"20h x", 20},
      {"0x", 0},
      {"0xg", 0},
      {"0x-1", 0},
      {"x10", 0},
      {"h", 0},
      {"H", 0},
      {"-h", 0},
      {"-", 0},
      {"+-5", 0},
      {"-12", -12},
      {" +7", 7},
      {"1e3", 1},
      {"9223372036854775807", LARGEST},
      {"99999999999999999999", LARGEST},
      {"-99999999999999999999", SMALLEST},
      {"\xFA\xFA", 0},
      {"12\xFA", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fieldNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

// Every text that is neither hexadecimal form reads exactly as the
// standard conversion reads it.
TEST(FieldNumber, OtherTextsReadAsTheStandardConversion) {
  const char* texts[] = {
      "12ab", "0x", "h",  " -4 2", "007", "12 h", "1h2", "0xx1", "-", "", "123456789012345678901",
      "4e",   "+0", "\v9"};
  // Base 10 is passed explicitly, because base 0 would make strtoll read "007" as octal and accept
  // 0x itself.
  for (const char* t : texts) {
    EXPECT_EQ(fieldNumber(t), std::strtoll(t, nullptr, 10)) << '"' << t << '"';
  }
}

}  // namespace
}  // namespace tavo::screen
