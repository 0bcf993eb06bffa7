// The display block on the screen: rows drawn cell for cell, short blocks
// cleared, the position marker, the offset on the frame for large files,
// and reads that fail or come up short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "screen/messages.h"
#include "screen/screen.h"
#include "setup/file_state.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "support/viewer_rig.h"
#include "viewer/viewer.h"

namespace tavo::viewer {
namespace {

using test::ViewerRig;

// n bytes of the letters A to Z over and over.
std::string letters(size_t n) {
  std::string s;
  // The byte at file offset p is 'A' + p % 26, so the expected text of a block follows from its
  // position alone. At 320 the remainder is 8, which gives 'I' (49h).
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// Column 3 to 77 of an empty interior row.
const std::string BLANK_ROW = std::string(75, ' ') + "\n";

// Each test opens a file through the rig, shows blocks with the viewer's own functions and
// compares the screen cells. The tests call showDisplayBlock directly, so no View command loop
// runs here. The only keys needed are those that close a message box.
struct DisplayBlock : ::testing::Test {
  ViewerRig t;
  std::vector<std::string> messages;

  void SetUp() override {
    // Runs whenever the program waits for a key. A message box is gone again once the tested call
    // returns, so its inner text, without the frame, has to be copied at this moment.
    t.host.onReadKey = [this] {
      const screen::MenuWindow& w = screen::messageBoxWindow();
      if (w.isOpen)
        messages.push_back(t.rows(w.top + 1, w.top + w.rows, w.left + 1, w.left + w.width - 2));
    };
  }
  // Opens a file with this content and then the view window. It returns void because ASSERT_EQ can
  // only be used in a function without a result.
  void open(const std::string& content) {
    t.openFile(content);
    ASSERT_EQ(openViewWindow(), 0);
  }
  // The text that rows() gives for n empty interior rows, each with its line end.
  std::string blanks(int n) const {
    std::string s;
    for (int i = 0; i < n; ++i) s += BLANK_ROW;
    return s;
  }
};

// A row holds 16 bytes and the last one may be partly filled. 100 bytes from position 5 leave 95,
// which take five full rows and one of 15. Rows count from the block's position, so their offsets
// run 5, 21, 37 and not in multiples of 16.
TEST_F(DisplayBlock, RowsOfShortAndFullFiles) {
  struct Case {
    size_t size;
    int64_t position;
    // Rows 4 on, columns 3-77, up to and including the first blank row.
    std::string rows;
    // Rows that hold at least one byte. The others, 20 less this number, must be blank.
    int drawnRows;
  };
  const Case cases[] = {
      {16, 0,
       "      0 │41 42 43 44│45 46 47 48│49 4A 4B 4C│4D 4E 4F 50│ ABCDEFGHIJKLMNOP \n" + BLANK_ROW,
       1},
      {17, 0,
       "      0 │41 42 43 44│45 46 47 48│49 4A 4B 4C│4D 4E 4F 50│ ABCDEFGHIJKLMNOP \n"
       "     16 │51         │           │           │           │ Q                \n" +
           BLANK_ROW,
       2},
      {100, 5,
       "      5 │46 47 48 49│4A 4B 4C 4D│4E 4F 50 51│52 53 54 55│ FGHIJKLMNOPQRSTU \n"
       "     21 │56 57 58 59│5A 41 42 43│44 45 46 47│48 49 4A 4B│ VWXYZABCDEFGHIJK \n"
       "     37 │4C 4D 4E 4F│50 51 52 53│54 55 56 57│58 59 5A 41│ LMNOPQRSTUVWXYZA \n"
       "     53 │42 43 44 45│46 47 48 49│4A 4B 4C 4D│4E 4F 50 51│ BCDEFGHIJKLMNOPQ \n"
       "     69 │52 53 54 55│56 57 58 59│5A 41 42 43│44 45 46 47│ RSTUVWXYZABCDEFG \n"
       "     85 │48 49 4A 4B│4C 4D 4E 4F│50 51 52 53│54 55 56   │ HIJKLMNOPQRSTUV  \n" +
           BLANK_ROW,
       6},
      {1000, 960,
       "    960 │59 5A 41 42│43 44 45 46│47 48 49 4A│4B 4C 4D 4E│ YZABCDEFGHIJKLMN \n"
       "    976 │4F 50 51 52│53 54 55 56│57 58 59 5A│41 42 43 44│ OPQRSTUVWXYZABCD \n"
       "    992 │45 46 47 48│49 4A 4B 4C│           │           │ EFGHIJKL         \n" +
           BLANK_ROW,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    open(letters(c.size));
    showDisplayBlock(c.position);
    // Every case has less than a block of 320 bytes left, so the count is all that remains: 1000 -
    // 960 = 40.
    EXPECT_EQ(bytesRead(), static_cast<int>(c.size - c.position));
    // The last row number is included in the range, so this takes in the first blank row as well.
    EXPECT_EQ(t.rows(4, 4 + c.drawnRows, 3, 77), c.rows);
    EXPECT_EQ(t.rows(4 + c.drawnRows, 23, 3, 77), blanks(20 - c.drawnRows));
    // Each case opens the window anew, so it is closed before the next round.
    screen::windowOp(screen::MW_CLOSE, viewWindow());
  }
}

// 20 rows of 16 bytes make a block of 320. From position 320 the last row starts at 320 + 19 x 16
// = 624, and 624 is a multiple of 26, so its text begins with 'A' again.
TEST_F(DisplayBlock, AFullBlockFillsAllRowsWithoutClearing) {
  open(letters(1000));
  // Column 77 is never written and a full block does not clear the area.
  screen::putChar(77, 10, '#');
  showDisplayBlock(320);
  EXPECT_EQ(bytesRead(), 320);
  EXPECT_EQ(t.text(4, 3, 10), "    320 ");
  EXPECT_EQ(t.text(23, 3, 10), "    624 ");
  EXPECT_EQ(t.text(23, 59, 77), "\xB3 ABCDEFGHIJKLMNOP ");
  EXPECT_EQ(t.ch(77, 10), '#');
  // A short block clears it, in the window's item colour.
  showDisplayBlock(960);
  EXPECT_EQ(t.ch(77, 10), ' ');
  for (int row = 4; row <= 23; ++row) {
    for (int column = 3; column <= 77; ++column) {
      ASSERT_EQ(t.attr(column, row), viewWindow().itemColor) << column << "," << row;
    }
  }
  // The 40 bytes from 960 on take rows 4 to 6, which leaves 17 blank rows.
  EXPECT_EQ(t.rows(7, 23, 3, 77), blanks(17));
}

// 960 is both the size and a valid position, the one just behind the last byte.
TEST_F(DisplayBlock, ABlockAtTheEndReadsNothingAndClears) {
  open(letters(960));
  // Fills the rows and the buffer with letters first. Without this, blanks and zeros after the
  // second call would prove nothing.
  showDisplayBlock(0);
  showDisplayBlock(960);
  EXPECT_EQ(bytesRead(), 0);
  EXPECT_EQ(t.rows(4, 23, 3, 77), blanks(20));
  for (uint8_t b : blockBuffer()) ASSERT_EQ(b, 0);
}

// After a block is shown, the next read from the file starts at the block's first byte and not
// behind its last one. Here that is offset 100, and 100 % 26 = 22 gives 'W'.
TEST_F(DisplayBlock, TheFileIsLeftAtTheBlocksFirstByte) {
  open(letters(1000));
  showDisplayBlock(100);
  uint8_t b = 0;
  ASSERT_EQ(setup::fileState().file.read(&b, 1), 1);
  EXPECT_EQ(b, 'A' + 100 % 26);
}

TEST_F(DisplayBlock, EveryByteValueIsDrawnAsItsGlyph) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  open(all);
  showDisplayBlock(0);
  for (int i = 0; i < 256; ++i) {
    // ch() gives the raw code of a cell, while rows() below gives the glyph as UTF-8 text. The
    // first byte of each row stands in column 61.
    ASSERT_EQ(t.ch(61 + i % 16, 4 + i / 16), i) << i;
  }
  // The character part as the terminal draws it (00h and FFh blank).
  EXPECT_EQ(t.rows(4, 19, 61, 76),
            " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼\n"
            "►◄↕‼¶§▬↨↑↓→←∟↔▲▼\n"
            " !\"#$%&'()*+,-./\n"
            "0123456789:;<=>?\n"
            "@ABCDEFGHIJKLMNO\n"
            "PQRSTUVWXYZ[\\]^_\n"
            "`abcdefghijklmno\n"
            "pqrstuvwxyz{|}~⌂\n"
            "ÇüéâäàåçêëèïîìÄÅ\n"
            "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ\n"
            "áíóúñÑªº¿⌐¬½¼¡«»\n"
            "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐\n"
            "└┴┬├─┼╞╟╚╔╩╦╠═╬╧\n"
            "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀\n"
            "αßΓπΣσµτΦΘΩδ∞φε∩\n"
            "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ \n");
  // The literal is split after each \xB3 because a hex escape takes in all hex digits that follow
  // it, so "\xB3F4" would not be two characters and more.
  EXPECT_EQ(t.text(19, 3, 59),
            "    240 \xB3"
            "F0 F1 F2 F3\xB3"
            "F4 F5 F6 F7\xB3"
            "F8 F9 FA FB\xB3"
            "FC FD FE FF\xB3");
}

// The marker stands on the right edge, column 78, at screen row 4 plus the result of markerRow.
// For 3200 bytes at 1600 that is (1600 + 320) x 19 / 3200 = 11.4, cut to 11, so row 15.
TEST_F(DisplayBlock, PositionMarkerAndTheEdgePutBack) {
  struct Case {
    size_t size;
    int64_t position;
    int row;
  };
  const Case cases[] = {{3200, 0, 5}, {640, 320, 23}, {100, 0, 23}, {3200, 1600, 15}};
  for (const Case& c : cases) {
    open(std::string(c.size, 'x'));
    // drawPositionMarker takes no argument and works from the position in the file state, so this
    // must be set first.
    setup::fileState().position = c.position;
    drawPositionMarker();
    for (int row = 4; row <= 23; ++row) {
      EXPECT_EQ(t.ch(78, row), row == c.row ? 0x04 : 0xB3) << c.size << " row " << row;
    }
    erasePositionMarker();
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(t.ch(78, row), 0xB3) << row;
    screen::windowOp(screen::MW_CLOSE, viewWindow());
  }
}

TEST_F(DisplayBlock, AFailedReadShowsNothingOfAnEarlierBlock) {
  open(letters(1000));
  showDisplayBlock(0);
  // Armed only after the first block has been read, so that the fault hits the second one.
  storage::armFault(storage::Fault::Read, EIO);
  // The key that closes the message box must be waiting already, since the box reads it inside
  // showDisplayBlock.
  t.host.type("<Esc>");
  showDisplayBlock(320);
  EXPECT_EQ(bytesRead(), 0);
  EXPECT_EQ(t.rows(4, 23, 3, 77), blanks(20));
  // The buffer still held the letters of block 0 before the failed read, so zeros show that it was
  // emptied too.
  for (uint8_t b : blockBuffer()) ASSERT_EQ(b, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Unable to read"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("Input/output error"), std::string::npos) << messages[0];
  // The block under the message box is back once it closes.
  EXPECT_EQ(t.rows(4, 23, 3, 77), blanks(20));
}

// A seek that fails counts as an empty block, with one message, just like a failed read.
TEST_F(DisplayBlock, AFailedSeekReadsNothing) {
  open(letters(1000));
  showDisplayBlock(0);
  storage::armFault(storage::Fault::Seek, EINVAL);
  t.host.type("<Esc>");
  showDisplayBlock(320);
  EXPECT_EQ(bytesRead(), 0);
  EXPECT_EQ(t.rows(4, 23, 3, 77), blanks(20));
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(DisplayBlock, AFileThatShrankShowsOnlyWhatIsLeft) {
  open(letters(1000));
  showDisplayBlock(320);
  ASSERT_EQ(::truncate((t.dir.str() + "/DATA.BIN").c_str(), 330), 0);
  // The recorded size must still be the old one here. The block then has to go by what the read
  // returns, 330 - 320 = 10 bytes, and not by the 680 that the recorded size promises.
  ASSERT_EQ(setup::fileState().fileSize, 1000);
  showDisplayBlock(320);
  EXPECT_EQ(bytesRead(), 10);
  EXPECT_EQ(
      t.rows(4, 5, 3, 77),
      "    320 │49 4A 4B 4C│4D 4E 4F 50│51 52      │           │ IJKLMNOPQR       \n" + BLANK_ROW);
  EXPECT_EQ(t.rows(5, 23, 3, 77), blanks(19));
  // The first call filled all 320 bytes, so everything behind the ten new ones must have been
  // cleared.
  for (size_t i = 10; i < BLOCK_BYTES; ++i) ASSERT_EQ(blockBuffer()[i], 0) << i;
  EXPECT_TRUE(messages.empty()) << "a short read is no error";
}

TEST_F(DisplayBlock, NoOpenFileReadsNothingAndSaysNothing) {
  ASSERT_EQ(openViewWindow(), 0);
  showDisplayBlock(0);
  EXPECT_EQ(bytesRead(), 0);
  EXPECT_EQ(t.rows(4, 23, 3, 77), blanks(20));
  EXPECT_TRUE(messages.empty());
}

// Rows show only the last eight digits of an offset. The frame gives the block's full offset as
// soon as one of its 20 row offsets would need nine, even if the block is too short to draw that
// row. From 99999680 the last row is 99999984 and the frame stays plain, while from 99999700 it is
// 100000004.
TEST_F(DisplayBlock, TheBorderShowsTheFirstOffsetWhileRowsCannot) {
  // A sparse file of 200 000 000 bytes.
  const std::string path = t.dir.str() + "/SPARSE.BIN";
  t.dir.write("SPARSE.BIN", "");
  // truncate also lengthens a file, and the added bytes read as zero.
  ASSERT_EQ(::truncate(path.c_str(), 200'000'000), 0);
  t.openExisting("SPARSE.BIN");
  ASSERT_EQ(openViewWindow(), 0);
  struct Case {
    int64_t position;
    std::string first;   // row 4, columns 3-10
    std::string last;    // row 23, columns 3-10
    std::string border;  // row 24, columns 54-76
  };
  const std::string plain = "───────────────────────\n";
  const Case cases[] = {
      {9'999'984, "9999984 ", "10000288", plain},
      {99'999'680, "99999680", "99999984", plain},
      {99'999'700, "99999700", "00000004", "───────────┤ 99999700 ├\n"},
      {150'000'000, "50000000", "50000304", "──────────┤ 150000000 ├\n"},
      {0, "      0 ", "    304 ", plain},
      {200'000'000, "        ", "        ", "──────────┤ 200000000 ├\n"},
      {199'999'990, "99999990", "        ", "──────────┤ 199999990 ├\n"},
      {99'999'990, "99999990", "00000294", "───────────┤ 99999990 ├\n"},
  };
  // The window stays open for all cases, so a plain frame after a labelled one, as at position 0,
  // shows that the label is taken off again.
  for (const Case& c : cases) {
    showDisplayBlock(c.position);
    EXPECT_EQ(t.text(4, 3, 10), c.first) << c.position;
    EXPECT_EQ(t.text(23, 3, 10), c.last) << c.position;
    EXPECT_EQ(t.rows(24, 24, 54, 76), c.border) << c.position;
    EXPECT_EQ(t.ch(2, 24), 0xC0) << "the corner stays";
  }
}

TEST_F(DisplayBlock, TheBlockBufferIsRedrawnWithoutReading) {
  open(letters(100));
  showDisplayBlock(0);
  // Changes the buffer but not the file. Only a redraw from the buffer can show 01 here, as a new
  // read would bring back the 41h of 'A'.
  blockBuffer()[0] = 0x01;
  drawDisplayBlock(0);
  EXPECT_EQ(t.text(4, 12, 13), "01");
  EXPECT_EQ(t.ch(61, 4), 0x01);
  EXPECT_EQ(bytesRead(), 100);
}

TEST_F(DisplayBlock, TheTitleIsTheViewTitleOfTheFullPath) {
  open(letters(10));
  const std::string& title = setup::fileState().viewTitle;
  // 73 characters fill columns 4 to 76 exactly.
  ASSERT_EQ(title.size(), 73u);
  EXPECT_EQ(t.text(3, 4, 76), title);
  EXPECT_EQ(viewWindow().width, 75);
  EXPECT_EQ(viewOrigin().column, 2);
  EXPECT_EQ(viewOrigin().row, 4);
}

}  // namespace
}  // namespace tavo::viewer
