// Insert and delete through their forms in Edit: the form placed at the
// cursor with the position, the bytes of the file afterwards, lengths
// outside the file refused, and failures that change nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

#include "edit_fixture.h"
#include "editor/editor.h"
#include "setup/file_state.h"
#include "storage/faults.h"
#include "storage/files.h"
#include "viewer/viewer.h"

namespace tavo::editor::test {
namespace {

constexpr std::string_view INSERT_TITLE = "\xB4 Insert Block \xC3";
constexpr std::string_view DELETE_TITLE = "\xB4 Delete Block \xC3";

struct BlockForms : EditFixture {};

TEST_F(BlockForms, InsertAndDeleteOnAToH) {
  struct Case {
    const char* keys;  // from the third byte, followed by F10
    std::string after;
  };
  const Case cases[] = {
      {"<Ins>3<Ret>", std::string("AB\0\0\0CDEFGH", 11)},
      {"<Del>3<Ret>", "ABFGH"},
      {"<Ins><Ret>", std::string("AB\0CDEFGH", 9)},
      {"<Del><Ret>", "ABDEFGH"},
      {"<Del>6<Ret>", "AB"},
      // Esc, an empty text and 0 change nothing.
      {"<Ins><Esc>", "ABCDEFGH"},
      {"<Del><Esc>", "ABCDEFGH"},
      {"<Ins><C-End><Ret>", "ABCDEFGH"},
      {"<Del>0<Ret>", "ABCDEFGH"},
  };
  for (const Case& c : cases) {
    open("ABCDEFGH");
    edit(std::string("<Right><Right>") + c.keys + "<F10>");
    EXPECT_EQ(content(), c.after) << c.keys;
    EXPECT_EQ(setup::fileState().fileSize, static_cast<int64_t>(c.after.size())) << c.keys;
    EXPECT_EQ(setup::fileState().position, 0) << "the position does not move";
  }
}

// A file another program replaced on the disk since it was opened: insert,
// delete and global modify refuse, so that no change goes to the old copy
// and is lost, and the new file is left as it is.
TEST_F(BlockForms, AFileReplacedOnTheDiskIsNotChanged) {
  const char* keys[] = {"<Ins>3<Ret><Esc>", "<Del>3<Ret><Esc>"};
  for (const char* k : keys) {
    open("ABCDEFGH");
    t.dir.write("NEW.BIN", "replaced");
    std::filesystem::rename(t.dir.str() + "/NEW.BIN", t.dir.str() + "/DATA.BIN");
    edit(std::string("<Right><Right>") + k + "<F10>");
    EXPECT_EQ(content(), "replaced") << k;
    EXPECT_NE(lastShowing("is no longer the file that was opened"), nullptr) << k;
  }
  open("abcdefgh");
  t.dir.write("NEW.BIN", "replaced");
  std::filesystem::rename(t.dir.str() + "/NEW.BIN", t.dir.str() + "/DATA.BIN");
  t.host.type("<Esc>");
  globalModify(2);
  EXPECT_EQ(content(), "replaced");
  EXPECT_NE(lastShowing("is no longer the file that was opened"), nullptr);
}

// Bytes the user chose not to write before an insert are not written by a
// later "Write it", also when the form is left with Esc.
TEST_F(BlockForms, IgnoredChangesBeforeAnAbandonedFormStayUnwritten) {
  const std::string before = numbered(100);
  open(before);
  edit("ff<Ins>i<Esc>00<F10>w");
  std::string expected = before;
  expected[1] = '\0';
  EXPECT_EQ(content(), expected);
  EXPECT_EQ(shots.back().text(4, 12, 13), "07") << "the ignored byte shows the file's value";
}

TEST_F(BlockForms, TheViewShowsTheInsertedZerosFromTheCursorOn) {
  open("ABCDEFGH");
  edit("<Right><Right><Ins>3<Ret><F10>");
  EXPECT_EQ(shots.back().text(4, 12, 35),
            "41 42 00 00\xB3"
            "00 43 44 45\xB3");
  EXPECT_EQ(shots.back().cursor, 2) << "on the first inserted byte";
}

TEST_F(BlockForms, TheFormStandsAtTheCursorWithThePosition) {
  open(numbered(1000));
  // Third byte of the first row: just below the first row, at the cursor's
  // column (the high digit, column 18).
  edit("<Right><Right><Ins><Esc><F10>");
  const Shot* form = lastShowing(INSERT_TITLE);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->text(5, 18, 36).find(INSERT_TITLE) != std::string::npos);
  EXPECT_EQ(form->text(6, 18, 29), "\xB3 Position 2");
  EXPECT_EQ(form->text(7, 18, 26), "\xB3 Length ");
  EXPECT_EQ(form->cell(29, 7).ch, '1') << "the length starts as 1";
  // The byte under the cursor is marked in the form's frame colour, both
  // digits on the hexadecimal side.
  const uint8_t mark = form->cell(18, 5).attr;
  EXPECT_EQ(form->cell(18, 4).attr, mark);
  EXPECT_EQ(form->cell(19, 4).attr, mark);
  EXPECT_NE(mark, barColourOf(6));
  // Unmarked after Esc: the cursor's colour again.
  EXPECT_EQ(shots.back().cell(19, 4).attr, barColourOf(6));
  // Row 10 on the character side: the form's top four rows above it.
  edit("<F2><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Right><Del><Esc><F10>");
  form = lastShowing(DELETE_TITLE);
  ASSERT_NE(form, nullptr);
  EXPECT_NE(form->text(10).find(DELETE_TITLE), std::string::npos) << "its top on row 10";
  EXPECT_NE(form->text(11).find(" Position 161"), std::string::npos)
      << "moved left to fit, with the position placed from there";
}

// Ins after the last byte appends; the cursor then stands on the first
// new byte.
TEST_F(BlockForms, InsertAfterTheLastByteAppends) {
  open("ABCDEFGH");
  edit("<End><Right><Ins>3<Ret><F10>");
  EXPECT_EQ(content(), std::string("ABCDEFGH\0\0\0", 11));
  EXPECT_EQ(setup::fileState().fileSize, 11);
  const Shot* form = lastShowing(INSERT_TITLE);
  ASSERT_NE(form, nullptr);
  // Byte 8 of the first row: the form just below it, at its high digit.
  EXPECT_EQ(form->text(6, 36, 47), "\xB3 Position 8");
  EXPECT_EQ(shots.back().cursor, 8) << "on the first inserted byte";
  EXPECT_EQ(shots.back().text(4, 12, 45),
            "41 42 43 44\xB3"
            "45 46 47 48\xB3"
            "00 00 00  ");
  // Bytes after a whole block: the view has moved on a row.
  const std::string block = numbered(320);
  open(block);
  edit("<End><Right><Ins>2<Ret><F10>");
  EXPECT_TRUE(content() == block + std::string(2, '\0'));
  EXPECT_EQ(shots.back().position, 16);
  EXPECT_EQ(shots.back().cursor, 304);
  // Del there has no byte to delete, and changes nothing.
  open("ABCDEFGH");
  edit("<End><Right><Del><Ret><Space><F10>");
  EXPECT_NE(lastShowing(" There is no byte to delete here. "), nullptr);
  EXPECT_EQ(content(), "ABCDEFGH");
  // An empty file still takes its bytes at position 0.
  open("");
  edit("<Right><Ins>2<Ret><F10>");
  EXPECT_EQ(content(), std::string(2, '\0'));
  form = lastShowing(INSERT_TITLE);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->shows("\xB3 Position 0 "));
}

TEST_F(BlockForms, APositionBeyond32767IsShownInFull) {
  open(std::string(70100, 'x'));
  edit("<F3>70000<Ret><Del><Esc><F10>");
  const Shot* form = lastShowing(DELETE_TITLE);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->shows(" Position 70000"));
}

struct WideForms : BlockForms {
  // A sparse file of `size` bytes, its last eight "ABCDEFGH", opened at
  // `position`.
  void openSparse(int64_t size, int64_t position) {
    const std::string path = t.dir.str() + "/BIG.BIN";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, "ABCDEFGH", 8, size - 8), 8);
    ::close(fd);
    t.openExisting("BIG.BIN");
    setup::fileState().position = position;
  }
  // The form's rows on the screen, from its top-left corner to its
  // right-hand frame.
  static std::string formRows(const Shot& shot, int left, int top, int right) {
    std::string rows;
    for (int r = top; r <= top + 3; ++r) rows += shot.text(r, left, right) + "\n";
    return rows;
  }
};

constexpr int64_t FIVE_GIB = int64_t{5} << 30;  // 5368709120

// A position of seven digits (in a file of seven digits) gives the form as
// it always was: 19 columns inside, the length field 7 wide, its "+" saying
// that it takes the two characters more that the "0x" form may need.
TEST_F(WideForms, SevenDigitsKeepTheForm) {
  openSparse(9999999, 9999984);
  edit("<Right><Right><Ins><Esc><F10>");
  const Shot* form = lastShowing(INSERT_TITLE);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(
      formRows(*form, 18, 5, 38),
      "\xDA\xC4\xB4 Insert Block \xC3\xC4\xC4\xBF\n"
      "\xB3 Position 9999986  \xB3\n"
      "\xB3 Length   1\xFA\xFA\xFA\xFA\xFA\xFA+ \xB3\n"
      "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\n");
}

// Beyond 4 GiB the position has ten digits: the form widens by three
// columns, the length field shows ten digits (and takes two more), and the
// frame stays whole.
TEST_F(WideForms, TenDigitsWidenTheForm) {
  openSparse(FIVE_GIB, FIVE_GIB - 112);
  edit("<Right><Right><Ins><Esc><Del><Esc><F10>");
  for (std::string_view title : {INSERT_TITLE, DELETE_TITLE}) {
    const Shot* form = lastShowing(title);
    ASSERT_NE(form, nullptr);
    std::string top = "\xDA\xC4" + std::string(title) + std::string(5, '\xC4') + "\xBF\n";
    EXPECT_EQ(formRows(*form, 18, 5, 41),
              top +
                  "\xB3 Position 5368709010  \xB3\n"
                  "\xB3 Length   1\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA+ \xB3\n"
                  "\xC0" +
                  std::string(22, '\xC4') + "\xD9\n")
        << title;
  }
}

// Lengths of ten digits are taken whole: a delete of nearly the whole file,
// and an insert just before its end.
TEST_F(WideForms, TenDigitLengthsAreTaken) {
  openSparse(FIVE_GIB, FIVE_GIB - 112);
  edit("<Right><Right><Ins>3<Ret><F10>");
  EXPECT_EQ(setup::fileState().fileSize, FIVE_GIB + 3);
  setup::fileState().position = 0;
  edit("<Down><Down><Down><Down><Down><Down><Del>" + std::to_string(FIVE_GIB + 3 - 96 - 8) +
       "<Ret><F10>");
  EXPECT_EQ(setup::fileState().fileSize, 104);
  EXPECT_TRUE(t.dir.read("BIG.BIN") == std::string(96, '\0') + "ABCDEFGH");
}

TEST_F(BlockForms, LongRunsAndWholeBlocks) {
  // Delete 999 of 1000 at 0 leaves the old last byte.
  const std::string thousand = numbered(1000);
  open(thousand);
  edit("<Del>999<Ret><F10>");
  EXPECT_TRUE(content() == thousand.substr(999));
  // Insert at 0 of a file of exactly 320 bytes.
  const std::string block = numbered(320);
  open(block);
  edit("<Ins>5<Ret><F10>");
  EXPECT_TRUE(content() == std::string(5, '\0') + block);
  // More than 32767 bytes: every one of them is 00h.
  open("AB");
  edit("<Right><Ins>40000<Ret><F10>");
  EXPECT_TRUE(content() == "A" + std::string(40000, '\0') + "B");
  EXPECT_EQ(setup::fileState().fileSize, 40002);
  // Lengths in hexadecimal, in both forms.
  open("ABCDEFGH");
  edit("<Right><Ins>0x10<Ret><F10>");
  EXPECT_TRUE(content() == "A" + std::string(16, '\0') + "BCDEFGH");
  edit("<Del>11h<Ret><F10>");
  EXPECT_TRUE(content() == "BCDEFGH") << content();
  // The "0x" form of a seven-digit length is two characters longer than
  // the field shows, and is taken whole.
  open("AB");
  edit("<Right><Ins>0x100000<Ret><F10>");
  EXPECT_EQ(setup::fileState().fileSize, 2 + 0x100000);
  EXPECT_TRUE(content() == "A" + std::string(0x100000, '\0') + "B");
}

TEST_F(BlockForms, LengthsOutsideTheFileAreRefused) {
  struct Case {
    const char* keys;  // from byte 2, followed by a key for the message and F10
    const char* message;
  };
  const Case cases[] = {
      {"<Del>7<Ret>", " The length to delete must be from 1 to 6. "},
      {"<Del>9999999<Ret>", " The length to delete must be from 1 to 6. "},
      {"<Del>-5<Ret>", " The length to delete must be from 1 to 6. "},
      {"<Ins>-5<Ret>", " The length to insert must be at least 1. "},
      {"<Del>0x7<Ret>", " The length to delete must be from 1 to 6. "},
      {"<Ins>-0x1<Ret>", " The length to insert must be at least 1. "},
  };
  for (const Case& c : cases) {
    open("ABCDEFGH");
    edit(std::string("<Right><Right>") + c.keys + "<Space><F10>");
    EXPECT_NE(lastShowing(c.message), nullptr) << c.keys;
    EXPECT_EQ(content(), "ABCDEFGH") << c.keys;
    EXPECT_EQ(setup::fileState().fileSize, 8);
  }
  open("");
  edit("<Del><Ret><Space><F10>");
  EXPECT_NE(lastShowing(" There is no byte to delete here. "), nullptr);
  // An empty file takes an insert.
  edit("<Ins>2<Ret><F10>");
  EXPECT_EQ(content(), std::string(2, '\0'));
}

// The window engine takes its save areas through the same seam, so the
// fault is armed only once the form waits for its length.
TEST_F(BlockForms, AFullDiskOrAFailedWriteChangesNothingAndSaysWhy) {
  struct Case {
    const char* keys;
    std::string_view form;
    storage::Fault fault;
    int err;
    const char* message;
  };
  const Case cases[] = {
      {"<Right><Ins>100<Ret><Space><F10>", INSERT_TITLE, storage::Fault::Allocate, ENOSPC,
       " Unable to insert into "},
      {"<Right><Ins>100<Ret><Space><F10>", INSERT_TITLE, storage::Fault::Write, EIO,
       " Unable to insert into "},
      {"<Right><Del>100<Ret><Space><F10>", DELETE_TITLE, storage::Fault::Write, EIO,
       " Unable to delete from "},
      {"<Right><Del>100<Ret><Space><F10>", DELETE_TITLE, storage::Fault::Read, EIO,
       " Unable to delete from "},
  };
  for (const Case& c : cases) {
    const std::string before = numbered(5000);
    open(before);
    bool armed = false;
    auto record = t.host.onReadKey;
    t.host.onReadKey = [&] {
      record();
      if (!armed && shots.back().shows(c.form)) {
        storage::armFault(c.fault, c.err);
        armed = true;
      }
    };
    edit(c.keys);
    t.host.onReadKey = record;
    storage::resetFaults();
    EXPECT_TRUE(content() == before) << c.keys << " " << c.err;
    EXPECT_EQ(setup::fileState().fileSize, 5000);
    const Shot* failed = lastShowing(c.message);
    ASSERT_NE(failed, nullptr) << c.keys << " " << c.err;
    EXPECT_TRUE(failed->shows(storage::errorText(c.err))) << c.err;
  }
}

TEST_F(BlockForms, ReadOnlyFileRefusesEveryChange) {
  const std::string before = numbered(100);
  open(before);
  setup::FileState& f = setup::fileState();
  f.file.close();
  ASSERT_EQ(f.file.open(f.fullPath, storage::File::Mode::ReadOnly), 0);
  f.readOnly = true;
  edit("<Ins><Space><Del><Space>4<Space><F2>x<Space><F10>");
  EXPECT_EQ(content(), before);
  EXPECT_NE(lastShowing(" is read-only. "), nullptr);
  EXPECT_FALSE(lastShowing(INSERT_TITLE)) << "no form is opened";
  EXPECT_FALSE(blockModified());
}

// Random positions and lengths on random files give the bytes of a plain
// splice.
TEST_F(BlockForms, RandomInsertsAndDeletesMatchASplice) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 12; ++round) {
    const size_t size = 1 + rng() % 3000;
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    open(bytes);
    const int64_t rowStart = 16 * static_cast<int64_t>(rng() % ((size + 15) / 16));
    const int64_t position = std::min<int64_t>(rowStart + rng() % 16, size - 1);
    setup::fileState().position = rowStart;
    std::string keys;
    for (int64_t i = rowStart; i < position; ++i) keys += "<Right>";
    const bool insert = rng() % 2 == 0;
    const int64_t most = static_cast<int64_t>(size) - position;
    const int64_t length = insert ? 1 + rng() % 5000 : 1 + static_cast<int64_t>(rng() % most);
    keys += insert ? "<Ins>" : "<Del>";
    keys += std::to_string(length) + "<Ret><F10>";
    edit(keys);
    std::string expected = bytes;
    if (insert) {
      expected.insert(static_cast<size_t>(position), static_cast<size_t>(length), '\0');
    } else {
      expected.erase(static_cast<size_t>(position), static_cast<size_t>(length));
    }
    ASSERT_TRUE(content() == expected)
        << (insert ? "insert " : "delete ") << length << " at " << position << " of " << size;
  }
}

}  // namespace
}  // namespace tavo::editor::test
