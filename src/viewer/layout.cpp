/*
 * Maps file offsets and bytes to screen cells and rows by arithmetic alone, with no state kept
 * between calls. A row starts blank and is overlaid with its offset, separators and bytes, so a
 * short row keeps its columns.
 */
#include "viewer/layout.h"

#include <cstdio>

namespace tavo::viewer {

namespace {

constexpr uint8_t SEPARATOR = 0xB3;  // │
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
// Separator columns: before byte 0, and after bytes 3, 7, 11 and 15.
constexpr int SEPARATOR_COLUMNS[] = {11, 23, 35, 47, 59};

}  // namespace

RowCells layoutRow(int64_t offset, const uint8_t* bytes, int count) {
  RowCells row;
  row.fill(' ');
  char digits[32];
  if (offset <= SEVEN_DIGITS_MAX) {
    std::snprintf(digits, sizeof digits, "%7lld", static_cast<long long>(offset));
  } else if (offset <= EIGHT_DIGITS_MAX) {
    std::snprintf(digits, sizeof digits, "%8lld", static_cast<long long>(offset));
  } else {
    // The remainder keeps the last eight digits, and zero padding keeps their leading zeros:
    // 100000005 shows as 00000005.
    std::snprintf(digits, sizeof digits, "%08lld",
                  static_cast<long long>(offset % (EIGHT_DIGITS_MAX + 1)));
  }
  for (int i = 0; digits[i] != '\0'; ++i)
    row[FIRST_COLUMN - 1 + i] = static_cast<uint8_t>(digits[i]);
  for (int column : SEPARATOR_COLUMNS) row[column - 1] = SEPARATOR;
  if (count < 0) count = 0;
  if (count > ROW_BYTES) count = ROW_BYTES;
  for (int i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    row[HEX_COLUMN - 1 + 3 * i] = static_cast<uint8_t>(HEX_DIGITS[b >> 4]);
    row[HEX_COLUMN + 3 * i] = static_cast<uint8_t>(HEX_DIGITS[b & 0x0F]);
    row[CHAR_COLUMN - 1 + i] = b;
  }
  return row;
}

int markerRow(int64_t position, int64_t size) {
  if (size <= 0) return 0;
  // Doubles keep the sum and product from overflowing near the largest offset. Position 0 of 1000
  // bytes gives 320 x 19 / 1000 = 6.08, row 6.
  double m =
      (static_cast<double>(position) + BLOCK_BYTES) * (BLOCK_ROWS - 1) / static_cast<double>(size);
  if (m >= BLOCK_ROWS - 1) return BLOCK_ROWS - 1;
  if (m <= 0) return 0;
  return static_cast<int>(m);
}

bool boundPosition(int64_t& position, int64_t size) {
  // With size 1000, position 1005 becomes 992; a position equal to the size stays.
  if (position > size) position = (size / ROW_BYTES) * ROW_BYTES;
  if (position >= 0) return false;
  position = 0;
  return true;
}

}  // namespace tavo::viewer
