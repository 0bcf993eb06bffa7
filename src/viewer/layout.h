// The display block's geometry and its pure parts: one row of the block as
// the screen shows it, the position marker's row and the bounding of the
// current position. Nothing here touches the screen or the file.
#pragma once

#include <array>
#include <cstdint>

namespace tavo::viewer {

// An offset moved forward by n bytes (n >= 0), held at the largest offset
// instead of overflowing, for files that reach it.
constexpr int64_t offsetPlus(int64_t p, int64_t n) { return p > INT64_MAX - n ? INT64_MAX : p + n; }

inline constexpr int ROW_BYTES = 16;
inline constexpr int BLOCK_ROWS = 20;
inline constexpr int BLOCK_BYTES = ROW_BYTES * BLOCK_ROWS;  // 320

// Where the block is drawn: row r (0-19) of the block is screen row
// FIRST_ROW + r; the row's text fills columns FIRST_COLUMN to LAST_COLUMN.
inline constexpr int FIRST_ROW = 4;
inline constexpr int FIRST_COLUMN = 3;
inline constexpr int LAST_COLUMN = 76;
// The column of the first hexadecimal digit and of the first character.
inline constexpr int HEX_COLUMN = 12;
inline constexpr int CHAR_COLUMN = 61;

// Offsets up to this many digits are shown in full on their row; with
// seven or fewer digits the row looks as it always has ("%7lld ").
inline constexpr int64_t SEVEN_DIGITS_MAX = 9'999'999;
inline constexpr int64_t EIGHT_DIGITS_MAX = 99'999'999;

// One screen row, cell by cell: index c - 1 holds the character of column c.
using RowCells = std::array<uint8_t, 80>;

// The row that shows `count` bytes (0-16) starting at file offset `offset`:
// the offset in columns 3-9 (3-10 for eight digits; the last eight digits
// beyond that), the "│" separators in columns 11, 23, 35, 47 and 59 on
// every row, the hexadecimal pairs from column 12 and the bytes themselves
// from column 61. Cells of missing bytes and columns 1-2 and 77-80 are
// blanks.
RowCells layoutRow(int64_t offset, const uint8_t* bytes, int count);

// True when a row at this offset cannot show it in full, so the frame
// shows the block's first offset instead.
constexpr bool offsetCut(int64_t offset) { return offset > EIGHT_DIGITS_MAX; }

// The position marker's row within the block (0-19) for a block at
// `position` in a file of `size` bytes: (position + 320) x 19 / size,
// truncated, at most 19; 0 for an empty file.
int markerRow(int64_t position, int64_t size);

// The current position pulled into the file: beyond the size it becomes the
// start of the last row, (size / 16) x 16; below 0 it becomes 0. Returns
// true when it was pulled up to 0 (the search then starts at the position
// itself).
bool boundPosition(int64_t& position, int64_t size);

}  // namespace tavo::viewer
