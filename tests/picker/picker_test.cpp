/*
 * Drives the file picker and the data path picker with scripted keys and checks the screens they
 * draw, the values they return and the picker state they leave behind. A test queues its keys
 * first and then makes one blocking call, which uses them up. A hook runs just before a key is
 * handed over, so with the fixture's own hook shots[i] is the screen after i keys have been
 * handled. Tests of the text helpers need no screen, and the directory reading is also tested
 * directly, without a list window.
 */
#include "picker/picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "picker/pick_list.h"
#include "picker/state.h"
#include "screen/activity.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "storage/directories.h"
#include "storage/files.h"
#include "support/rigs.h"
#include "support/temp_dir.h"

namespace tavo::picker {
namespace {

namespace fs = std::filesystem;
using terminal::ScreenMemory;
using test::PickerRig;
using test::TempDir;

// The Setup menu as it stands when "Data path" is chosen.
constexpr PickAnchor ANCHOR{3, 14, 3, 1, 0x1E};

// Rows and columns count from 1 and `last` is included, so row 2, column 1 is cell 80. The result
// holds raw screen bytes, not UTF-8, which is why expected texts spell border and accented
// characters as single-byte escapes.
std::string rowText(const ScreenMemory& m, int row, int first, int last) {
  std::string s;
  for (int c = first; c <= last; ++c) s += static_cast<char>(m.cells[(row - 1) * 80 + c - 1].ch);
  return s;
}

// Takes the column before the row, the reverse of rowText; swapped arguments would still compile
// and read another cell.
uint8_t attrAt(const ScreenMemory& m, int column, int row) {
  return m.cells[(row - 1) * 80 + column - 1].attr;
}

// Searches row by row, so a text that runs over from one row to the next is not found.
bool shows(const ScreenMemory& m, std::string_view text) {
  for (int r = 1; r <= 25; ++r) {
    if (rowText(m, r, 1, 80).find(text) != std::string::npos) return true;
  }
  return false;
}

// The 14 cells of item k of a pick list whose items start on `firstRow`.
std::string itemAt(const ScreenMemory& m, int firstRow, int k) {
  // Items fill a row before the next one starts: five to a row, 15 columns apart, 14 cells wide
  // with one cell between them. Item 7 of a list starting on row 8 is at column 3 + 1 * 15 = 18,
  // row 9.
  int column = 3 + ((k - 1) % 5) * 15;
  int row = firstRow + (k - 1) / 5;
  return rowText(m, row, column, column + 13);
}

// Builds what itemAt should return: a blank, the text, then blanks up to 14 cells. Nothing is
// converted here, so the caller passes screen bytes ("caf\x82") and shortens long names itself.
std::string item(std::string_view shown) {
  std::string s = " " + std::string(shown);
  s.resize(14, ' ');
  return s;
}

// Common ground for the tests that open windows. `picker` refers to the state the code under test
// works on, not to a copy, so a test can inspect the names, the page and the window once a call
// has returned.
struct PickerFixture : ::testing::Test {
  PickerRig t;
  PickerState& picker = state();
  TempDir temp;
  // Initialised from `temp`, so it must stay declared after it.
  fs::path root = temp.path();
  // Taken before a test can move the process, because pickDataPath changes the working directory
  // while it browses.
  std::string startDir = storage::currentDirectory();
  std::vector<ScreenMemory> shots;  // the screen each time a key is read

  void SetUp() override {
    screen::setHelpAvailable(true);
    t.host.setEnv("HOME", root.string());
    // The dots are the background that screenRestored looks for; a window that is not taken away
    // leaves other characters behind.
    t.clear('.', 0x07);
    // A test that sets its own onReadKey replaces this one, and `shots` then stays empty unless
    // the new hook fills it too.
    t.host.onReadKey = [this] { shots.push_back(t.host.screen()); };
  }
  // Runs before the members are destroyed, so the process is out of the temporary directory by the
  // time `temp` goes.
  void TearDown() override { storage::changeDirectory(startDir); }
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the picker lists the directory.
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  // Files or directories named with a prefix and two digits.
  void makeNumbered(const fs::path& dir, int count, const char* prefix, bool directories) {
    // Zero padding makes byte order equal to number order for up to 100 names, so with prefix "f"
    // the k-th name of the sorted list is f(k-1).
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%s%02d", prefix, i);
      if (directories) {
        fs::create_directory(dir / name);
      } else {
        touch(dir / name);
      }
    }
  }
  // True when rows 1-24 hold only what t.clear put there.
  bool screenRestored(int exceptRow = 0) const {
    // Row 25 is left out because the pickers write their key help there. The default exceptRow of
    // 0 matches no row, so all 24 are checked.
    for (int r = 1; r <= 24; ++r) {
      if (r != exceptRow && t.text(r) != std::string(80, '.')) return false;
    }
    return true;
  }
};

// Empty types that give each group of tests its own suite name over the same fixture.
struct PickFile : PickerFixture {};
struct PickDataPath : PickerFixture {};
struct PickReading : PickerFixture {};

TEST(PickTexts, ItemsTitlesRowsAndPaths) {
  // An item is 14 cells followed by "~", which separates items in the joined list; a "~" inside a
  // name therefore becomes \xF7. Twelve characters fit whole, longer names keep eleven and the
  // marker \xAF. A UTF-8 sequence counts as one character, and becomes one "?" when the screen has
  // no byte for it. The literals are split after \xF7 because the following "b" would otherwise be
  // read as another hex digit.
  const std::pair<std::string, std::string> items[] = {
      {"readme", " readme       ~"},
      {"exactly12chr", " exactly12chr ~"},
      {"abcdefghijklmnopqrst", " abcdefghijk\xAF ~"},
      {"a~b",
       " a\xF7"
       "b          ~"},
      {"x y", " x y          ~"},
      {"caf\xC3\xA9", " caf\x82         ~"},
      {"bad\xFF", " bad?         ~"},
      {"\xE2\x82\xAC", " ?            ~"},  // the euro sign has no byte
  };
  for (const auto& [name, text] : items) EXPECT_EQ(itemText(name, false), text) << name;
  // The second argument turns on the labels for the two dot entries; without it ".." is shown like
  // an ordinary name.
  EXPECT_EQ(itemText(".", true), " . <root dir> ~");
  EXPECT_EQ(itemText("..", true), " .. <parent>  ~");
  EXPECT_EQ(itemText("..", false), " ..           ~");

  std::string title = pickTitle("/data");
  EXPECT_EQ(title.size(), 73u);
  // 14 characters up to the path, 5 for "/data" and 2 to close make 21; border characters then
  // fill the title up to 73.
  EXPECT_EQ(title.substr(0, 23), "\xB5 PICK LIST - /data \xC6\xCD\xCD");
  EXPECT_EQ(title.back(), '\xCD');
  std::string longDir = "/" + std::string(70, 'd') + "/end";
  title = pickTitle(longDir);
  EXPECT_EQ(title.size(), 74u);
  // The path here has 75 characters. Its last 55 are kept behind "...", so the title is 14 + 3 +
  // 55 + 2 = 74 long, one more than a short title.
  EXPECT_EQ(title.substr(14), "..." + longDir.substr(longDir.size() - 55) + " \xC6");

  // Five items to a row, rounded up: 6 entries need 2 rows, 75 fill 15.
  const std::pair<int, int> rows[] = {{1, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {75, 15}};
  for (const auto& [n, r] : rows) EXPECT_EQ(pickRows(n), r) << n;

  const char* const parents[][3] = {
      // path, root, parent
      {"/A/B", "/", "/A"},
      {"/A", "/", "/"},
      {"/", "/", "/"},
      {"/h/u/A/B", "/h/u", "/h/u/A"},
      {"/h/u/A", "/h/u", "/h/u"},
      {"/h/u", "/h/u", "/h/u"},
  };
  // The parent never goes above the given root: "/h/u/A" gives "/h/u", and "/h/u" gives itself,
  // although "/h" exists as a path.
  for (const auto& p : parents) EXPECT_EQ(parentPath(p[0], p[1]), p[2]) << p[0];
  EXPECT_EQ(joinPath("/", "A"), "/A");
  EXPECT_EQ(joinPath("/h/u", "A"), "/h/u/A");
}

TEST_F(PickFile, WindowRowsFollowTheNumberOfEntries) {
  const std::pair<int, int> cases[] = {{1, 1}, {5, 1}, {6, 2}, {75, 15}};
  for (const auto& [files, rows] : cases) {
    fs::path dir = root / std::to_string(files);
    fs::create_directory(dir);
    makeNumbered(dir, files, "f", false);
    // The fixture lives through the whole loop, so the shots of the last pass must go before
    // shots[0] can mean this one.
    shots.clear();
    t.host.type("<Esc>");
    std::string name = "kept";
    EXPECT_EQ(pickFile(dir.string(), name), 0);
    EXPECT_EQ(name, "kept");
    ASSERT_EQ(shots.size(), 1u);
    const ScreenMemory& m = shots[0];
    EXPECT_EQ(picker.pickList.rows, rows);
    EXPECT_EQ(rowText(m, 7, 2, 2), "\xD5") << "top 7, left 2";
    EXPECT_EQ(rowText(m, 7, 4, 76), pickTitle(dir.string()));
    // A short title makes the window 75 wide: the text ends in column 76.
    EXPECT_EQ(picker.pickList.width, 75);
    // The top border is on row 7 and the items start on row 8, so the bottom border is on row 7 +
    // rows + 1: row 9 for one row, row 23 for fifteen.
    EXPECT_EQ(rowText(m, 7 + rows + 1, 42, 76), "\xB5 Select the desired FILE to View \xC6");
    EXPECT_EQ(rowText(m, 7 + rows + 1, 41, 41), "\xCD") << "the border keeps its line";
    EXPECT_EQ(rowText(m, 7 + rows + 1, 77, 78), "\xCD\xBE");
    EXPECT_EQ(itemAt(m, 8, 1), item("f00"));
    // The last item shows that the grid is filled to its end: with 75 files it is f74 in column
    // 63, row 22.
    EXPECT_EQ(itemAt(m, 8, files),
              item("f" + std::string(files - 1 < 10 ? "0" : "") + std::to_string(files - 1)));
    EXPECT_EQ(attrAt(m, 3, 8), picker.pickList.barColor) << "the first entry highlighted";
    EXPECT_EQ(rowText(m, 25, 1, 21),
              "F1\x10Help\xB3"
              "F2\x10"
              "File\xFFView\xB3");
    EXPECT_TRUE(screenRestored()) << t.dump();
  }
}

TEST_F(PickFile, PagesOf75MoveOnlyWhereThereIsAPage) {
  makeNumbered(root, 76, "f", false);
  // The first page holds f00 to f74 and the second only f75. PgUp has no page to go to, the first
  // PgDn turns the page, and the second must leave it as it is.
  t.host.type("<PgUp><PgDn><PgDn><Ret>");
  std::string name;
  EXPECT_EQ(pickFile(root.string(), name), 1);
  EXPECT_EQ(name, "f75");
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(itemAt(shots[1], 8, 1), item("f00")) << "PgUp on the first page";
  // The bottom border text moves up with the window, from row 23 for a full page to row 9 for a
  // single item, so its position tells how many rows were drawn.
  EXPECT_EQ(rowText(shots[1], 23, 42, 42), "\xB5") << "15 rows";
  for (int i : {2, 3}) {
    EXPECT_EQ(itemAt(shots[i], 8, 1), item("f75")) << i;
    EXPECT_EQ(rowText(shots[i], 9, 42, 42), "\xB5") << "one row: " << i;
    EXPECT_EQ(itemAt(shots[i], 8, 2), std::string(14, ' ')) << i;
  }
}

TEST_F(PickFile, F2MarksTheNameOnTheCurrentPage) {
  makeNumbered(root, 80, "f", false);
  // Page two starts at f75, so two steps right reach f77. F2 stores that name and the list is
  // shown again at the same place; <Del> then ends the call with 1.
  t.host.type("<PgDn><Right><Right><F2><Del>");
  std::string name = "before";
  EXPECT_EQ(pickFile(root.string(), name), 1);
  EXPECT_EQ(name, "f77");
  ASSERT_EQ(shots.size(), 5u);
  const ScreenMemory& again = shots[4];  // shown again after F2
  EXPECT_EQ(itemAt(again, 8, 3), item("f77"));
  // Column 33 is 3 + 2 * 15, the third item of the first row.
  EXPECT_EQ(attrAt(again, 33, 8), picker.pickList.barColor) << "the marked item highlighted";
  EXPECT_NE(attrAt(again, 3, 8), picker.pickList.barColor);

  // A new call starts again at f00, whatever was marked before. The name can change although the
  // call returns 0, so a caller has to look at the return value and not at the name to know
  // whether a file was picked.
  t.host.type("<Right><F2><Esc>");
  name = "before";
  EXPECT_EQ(pickFile(root.string(), name), 0);
  EXPECT_EQ(name, "f01") << "F2 marks even when the list is left with ESC";
}

TEST_F(PickFile, LongTildeSpacedAndAccentedNamesShowRightAndReturnWhole) {
  // Must stay in byte order, since names[k - 1] is compared with the k-th item of the sorted list
  // ("b" sorts before "~").
  const std::string names[] = {"abcdefghijklmnopqrst", "a~b", "caf\xC3\xA9", "x y"};
  for (const std::string& n : names) touch(root / n);
  for (int k = 1; k <= 4; ++k) {
    shots.clear();
    // Keys queued by separate calls add up, so pass k sends k - 1 steps right and then Enter.
    for (int i = 1; i < k; ++i) t.host.type("<Right>");
    t.host.type("<Ret>");
    std::string name;
    ASSERT_EQ(pickFile(root.string(), name), 1);
    EXPECT_EQ(name, names[k - 1]);
  }
  const ScreenMemory& m = shots[0];
  EXPECT_EQ(itemAt(m, 8, 1), " abcdefghijk\xAF ");
  EXPECT_EQ(itemAt(m, 8, 2),
            " a\xF7"
            "b          ");
  EXPECT_EQ(itemAt(m, 8, 3), item("caf\x82"));
  EXPECT_EQ(itemAt(m, 8, 4), item("x y"));
  EXPECT_EQ(picker.pickList.itemCount, 4) << "a \"~\" in a name does not split its item";
}

// A typed letter goes to the next name that starts with it, in either
// case, round from the end; a letter no name starts with moves nothing.
TEST_F(PickFile, ALetterJumpsToTheNextNameStartingWithIt) {
  for (const char* n : {"Alpha", "apple", "beta", "Bravo", "zulu", "1st"}) touch(root / n);
  // In byte order: 1st, Alpha, Bravo, apple, beta, zulu.
  std::vector<int> currents;
  // Records the item highlighted before each key is handled, so the first number is the starting
  // place and each later one is the effect of the key before it.
  t.host.onReadKey = [&] { currents.push_back(picker.pickList.current); };
  t.host.type("bbbZqa1A<Ret>");
  std::string name;
  ASSERT_EQ(pickFile(root.string(), name), 1);
  // From "1st", b goes to Bravo (3), beta (5) and round to Bravo; Z finds zulu (6); q finds
  // nothing and stays; a goes round to Alpha (2), 1 to the first item, and A to Alpha again.
  EXPECT_EQ(currents, (std::vector<int>{1, 3, 5, 3, 6, 6, 2, 1, 2}));
  EXPECT_EQ(name, "Alpha");
}

// In a list of more than one page a letter goes on to the next name on a
// later page, and round to the first page, before it goes round the page
// shown; later names on the same page come first.
TEST_F(PickFile, ALetterTurnsToTheNextNameOnAnotherPage) {
  // In byte order: Zulu, m00 ... m79, zeta: page 2 holds m74 ... m79, zeta.
  touch(root / "Zulu");
  touch(root / "zeta");
  for (int i = 0; i < 80; ++i)
    touch(root / (std::string("m") + char('0' + i / 10) + char('0' + i % 10)));
  std::vector<std::pair<size_t, int>> places;
  t.host.onReadKey = [&] { places.emplace_back(picker.pageStart, picker.pickList.current); };
  t.host.type("zzmm<Ret>");
  std::string name;
  ASSERT_EQ(pickFile(root.string(), name), 1);
  using Place = std::pair<size_t, int>;
  // The page start counts from 0 and the item from 1, so {75, 7} is the 82nd name, zeta. The
  // second z goes round to Zulu on the first page, and the two m's then step through m00 and m01
  // there.
  EXPECT_EQ(places, (std::vector<Place>{{0, 1}, {75, 7}, {0, 1}, {0, 2}, {0, 3}}));
  EXPECT_EQ(name, "m01");
}

// A name longer than its item keeps its "»" and, while it is highlighted,
// stands whole on the bottom border: beside the border's text when it fits
// there, over it when not, cut in its middle when even the whole border is
// too short; the border comes back when another name is highlighted.
TEST_F(PickFile, ALongNameIsShownWholeOnTheBottomBorderWhileHighlighted) {
  const std::string medium = "abcdefghijklmnopqrst.txt";
  const std::string wide = "b" + std::string(60, 'w') + ".dat";
  const std::string huge = "c" + std::string(100, 'h') + "-end.bin";
  const std::string accented = "d-r\xC3\xA9sum\xC3\xA9-of-the-year.txt";
  for (const std::string& n : {medium, wide, huge, accented, std::string("e-short")}) {
    touch(root / n);
  }
  t.host.type("<Right><Right><Right><Right><Esc>");
  std::string name;
  ASSERT_EQ(pickFile(root.string(), name), 0);
  ASSERT_EQ(shots.size(), 5u);
  const int row = 9;  // the bottom border of a one-row list
  const std::string rule(1, '\xCD');
  const std::string bottom = "\xB5 Select the desired FILE to View \xC6";
  // The whole border, corners included: columns 2 to 78, 77 cells.
  auto border = [&](const ScreenMemory& m) { return rowText(m, row, 2, 78); };
  auto expect = [&](const std::string& left, bool overText) {
    std::string b = "\xD4" + rule + left;
    // The border string starts at column 2, so the text in column 42 is at index 40.
    size_t textAt = 42 - 2;
    if (overText) {
      // With the fixed text covered, border characters fill 75 cells; the last border cell and the
      // corner make 77.
      b.resize(77 - 2, '\xCD');
    } else {
      b.resize(textAt, '\xCD');
      b += bottom;
    }
    return b + rule + "\xBE";
  };
  EXPECT_EQ(itemAt(shots[0], 8, 1), " abcdefghijk\xAF ") << "the item keeps its marker";
  EXPECT_EQ(border(shots[0]), expect("\xB5 " + medium + " \xC6", false));
  EXPECT_EQ(border(shots[1]), expect("\xB5 " + wide + " \xC6", true));
  // 73 cells lie between the leading and the closing border cell. The frame takes 4 and the dots
  // 3, which leaves 66, or 33 characters from each end of the name.
  const std::string cut =
      "\xB5 " + huge.substr(0, 33) + "..." + huge.substr(huge.size() - 33) + " \xC6";
  ASSERT_EQ(cut.size(), 73u);
  EXPECT_EQ(border(shots[2]), expect(cut, true));
  // The accented name is converted before it is placed, so each \xC3\xA9 takes one cell.
  EXPECT_EQ(border(shots[3]), expect("\xB5 d-r\x82sum\x82-of-the-year.txt \xC6", false));
  EXPECT_EQ(border(shots[4]), expect("", false)) << "a short name leaves the border as it was";
  EXPECT_TRUE(screenRestored()) << t.dump();
}

TEST_F(PickFile, EmptyListReturnsOneWithoutAWindow) {
  // A subdirectory, a dot file and a fifo are there, yet none of them belongs in the file list, so
  // the directory counts as empty.
  fs::create_directory(root / "sub");
  touch(root / ".hidden");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  std::string name = "chosen.bin";
  EXPECT_EQ(pickFile(root.string(), name), 1);
  EXPECT_EQ(name, "chosen.bin");
  // No key was queued and none was asked for, so neither a list nor a message waited for the user.
  // The result is still 1 and the name is untouched.
  EXPECT_EQ(t.host.keysRead(), 0u);
  // The activity window was opened for the reading and closed again.
  EXPECT_EQ(screen::activityWindow().width, 16) << "measured for \" Read Directory \"";
  EXPECT_FALSE(screen::activityWindow().isOpen);
  EXPECT_EQ(screen::activityDepth(), 0);
  EXPECT_TRUE(screenRestored()) << t.dump();
}

TEST_F(PickFile, UnreadableOrVanishedDataPathShowsTheReasonAndReturnsZero) {
  struct Case {
    fs::path dir;
    // An errno to force on the directory reading, or 0 to let the real error come through, as for
    // the directory that does not exist.
    int injected;
    const char* reason;
  };
  fs::create_directory(root / "data");
  touch(root / "data" / "file");
  const Case cases[] = {
      {root / "data", EACCES, "Permission denied"},
      {root / "gone", 0, "No such file or directory"},
  };
  for (const Case& c : cases) {
    shots.clear();
    // The fault is used up by one reading: the second case reports its own error and not EACCES
    // again.
    if (c.injected != 0) storage::armFault(storage::Fault::ListDirectory, c.injected);
    t.host.type("<Ret>");
    std::string name = "kept";
    EXPECT_EQ(pickFile(c.dir.string(), name), 0);
    EXPECT_EQ(name, "kept");
    ASSERT_EQ(shots.size(), 1u) << "only the message waits for a key";
    EXPECT_TRUE(shows(shots[0], " Unable to read the directory"));
    EXPECT_TRUE(shows(shots[0], " " + c.dir.string())) << c.dir;
    EXPECT_TRUE(shows(shots[0], c.reason));
    EXPECT_TRUE(screenRestored()) << t.dump();
  }
}

TEST_F(PickReading, ListsInByteOrderOnlyWhatBelongs) {
  for (const char* n : {"b", "B", "a", "_x", "Z9", "10", "caf\xC3\xA9", ".hidden"}) touch(root / n);
  touch(root / "readonly");
  fs::permissions(root / "readonly", fs::perms::owner_read);
  fs::create_directory(root / "Sub");
  fs::create_directory(root / ".git");
  // Links are sorted by what they point to: linkdir appears among the subdirectories, linkfile
  // among the files.
  fs::create_symlink(root / "Sub", root / "linkdir");
  fs::create_symlink(root / "b", root / "linkfile");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

  DirectoryRead r = readDirectoryList(root.string(), ListKind::Files, 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_FALSE(r.cut);
  // Byte order puts digits first, then capitals, "_" and small letters. "caf\xC3\xA9" is kept here
  // as UTF-8; conversion happens when items are built.
  const std::vector<std::string> files{"10", "B",           "Z9",       "_x",      "a",
                                       "b",  "caf\xC3\xA9", "linkfile", "readonly"};
  EXPECT_EQ(picker.names, files);
  EXPECT_EQ(r.count, 9);

  // The last argument of the reading is the number of entries already in `names` that it keeps in
  // front. They must be put there beforehand, and they are included in the count: 1 + 4 = 5.
  picker.names.assign(1, std::string(ACCEPT_PATH));
  r = readDirectoryList(root.string(), ListKind::Subdirectories, 1);
  const std::vector<std::string> dirs{"accept path", ".", "..", "Sub", "linkdir"};
  EXPECT_EQ(picker.names, dirs);
  EXPECT_EQ(r.count, 5);

  picker.names.assign(1, std::string(ACCEPT_PATH));
  readDirectoryList(root.string(), ListKind::RootSubdirectories, 1);
  // At the root of a drive there is nothing to go up to, so "." and ".." are left out.
  const std::vector<std::string> rootDirs{"accept path", "Sub", "linkdir"};
  EXPECT_EQ(picker.names, rootDirs);
}

TEST_F(PickReading, At512TheListIsCutAndSaysSoOnce) {
  struct Case {
    ListKind kind;
    int made;
    bool cut;
  };
  // The limit of 512 covers the whole list with the entries kept in front, so a root list is cut
  // from 512 subdirectories on, a file list from 513 files.
  const Case cases[] = {
      {ListKind::Files, 512, false},
      {ListKind::Files, 513, true},
      {ListKind::Files, 600, true},
      {ListKind::RootSubdirectories, 511, false},  // with "accept path", 512
      {ListKind::RootSubdirectories, 512, true},
  };
  for (const Case& c : cases) {
    // The kind is part of the name because 512 is made once for each kind, and the two directories
    // must not be the same one.
    fs::path dir = root / (std::to_string(static_cast<int>(c.kind)) + "-" + std::to_string(c.made));
    fs::create_directory(dir);
    for (int i = 0; i < c.made; ++i) {
      if (c.kind == ListKind::Files) {
        touch(dir / ("n" + std::to_string(i)));
      } else {
        fs::create_directory(dir / ("n" + std::to_string(i)));
      }
    }
    int start = c.kind == ListKind::Files ? 0 : 1;
    picker.names.assign(static_cast<size_t>(start), std::string(ACCEPT_PATH));
    int messages = 0;
    bool activityOpenDuringMessage = false;
    // Runs when the message waits for its key. An uncut list queues no key and is expected to ask
    // for none, so the counter also shows that nothing was announced.
    t.host.onReadKey = [&] {
      if (screen::messageBoxWindow().isOpen) ++messages;
      if (shows(t.host.screen(),
                "There are more that 512 files in this directory - excess bypassed."))
        activityOpenDuringMessage = screen::activityDepth() != 0;
    };
    if (c.cut) t.host.type("<Ret>");
    DirectoryRead r = readDirectoryList(dir.string(), c.kind, start);
    EXPECT_EQ(r.cut, c.cut) << c.made;
    EXPECT_EQ(messages, c.cut ? 1 : 0) << c.made;
    EXPECT_FALSE(activityOpenDuringMessage);
    EXPECT_EQ(r.count, std::min(c.made + start, 512)) << c.made;
    EXPECT_EQ(picker.names.size(), static_cast<size_t>(r.count));
    EXPECT_TRUE(std::is_sorted(picker.names.begin() + start, picker.names.end()));
    // The names kept are the first in byte order of all that were there, so
    // the list has no holes (f0003 missing while f0600 is shown).
    std::vector<std::string> all;
    // These names are not padded, so byte order differs from number order: of n0 to n512 the one
    // dropped is n99, which sorts last, and not n512.
    for (int i = 0; i < c.made; ++i) all.push_back("n" + std::to_string(i));
    std::sort(all.begin(), all.end());
    all.resize(static_cast<size_t>(r.count - start));
    EXPECT_TRUE(std::equal(all.begin(), all.end(), picker.names.begin() + start)) << c.made;
    if (start == 1) {
      EXPECT_EQ(picker.names[0], ACCEPT_PATH);
    }
  }
}

// HOME is the temporary directory, so drive H: has a known root.
TEST_F(PickDataPath, DriveWindowMarksDrivesAndStartsOnTheCurrentOne) {
  struct Case {
    std::string cwd;
    int currentRow;  // of C (item 3) or H (item 8)
  };
  const Case cases[] = {{"/", 8}, {root.string(), 13}};
  for (const Case& c : cases) {
    // The highlighted drive follows the working directory: "/" belongs to C, the temporary HOME to
    // H.
    ASSERT_EQ(storage::changeDirectory(c.cwd), 0);
    shots.clear();
    t.host.type("<Esc>");
    EXPECT_FALSE(pickDataPath(ANCHOR).has_value());
    EXPECT_EQ(storage::currentDirectory(), c.cwd) << "ESC in the drive list moves nothing";
    ASSERT_EQ(shots.size(), 1u);
    const ScreenMemory& m = shots[0];
    EXPECT_EQ(rowText(m, 5, 18, 26),
              "\xD5\xCD"
              "DRIVE\xCD\xB8")
        << "left 18, top 5";
    // The letters run down two columns of 13, a to m and n to z. Item 1 is on row 6, so C is on
    // row 8 and H on row 13.
    EXPECT_EQ(rowText(m, 6, 19, 25), " a   n ") << "column order";
    EXPECT_EQ(rowText(m, 8, 19, 21), " C ");
    EXPECT_EQ(rowText(m, 13, 19, 21), " H ");
    EXPECT_EQ(rowText(m, 18, 19, 25), " m   z ");
    // Both ends of the item share one colour, and it differs from that of drive a, so the bar
    // covers the full item and not just the letter.
    EXPECT_EQ(attrAt(m, 19, c.currentRow), attrAt(m, 21, c.currentRow));
    EXPECT_NE(attrAt(m, 19, c.currentRow), attrAt(m, 19, 6)) << "current drive highlighted";
    EXPECT_EQ(rowText(m, 25, 1, 14),
              "F1\x10Help\xB3"
              "ESC\x10Pr");
    EXPECT_TRUE(screenRestored()) << t.dump();
  }
  // A capital marks a drive that is present. Each item is three characters with its "~", so 27
  // characters cover a to i.
  EXPECT_EQ(picker.driveItems.substr(0, 27), " a~ b~ C~ d~ e~ f~ g~ H~ i~");
}

TEST_F(PickDataPath, RootHasNoDotEntriesAndAcceptReturnsIt) {
  fs::create_directories(root / "A");
  fs::create_directories(root / "C");
  // The letter alone chooses the drive and opens its list without Enter; the <Ret> already answers
  // the root list, where "accept path" is highlighted.
  t.host.type("h<Ret>");
  std::optional<std::string> path = pickDataPath(ANCHOR);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, root.string());
  ASSERT_EQ(shots.size(), 2u);
  const ScreenMemory& m = shots[1];
  EXPECT_EQ(itemAt(m, 6, 1), item("accept path"));
  EXPECT_EQ(itemAt(m, 6, 2), item("A"));
  EXPECT_EQ(itemAt(m, 6, 3), item("C"));
  EXPECT_EQ(itemAt(m, 6, 4), std::string(14, ' '));
  EXPECT_EQ(rowText(m, 5, 4, 76), pickTitle(root.string())) << "top 5";
  EXPECT_EQ(rowText(m, 7, 33, 76), "\xB5 Select the NEXT SUBDIRECTORY IN THE PATH \xC6");
  // The path is filled up with \xFA to 59 cells, columns 20 to 78.
  std::string beside = root.string() + std::string(59 - root.string().size(), '\xFA');
  EXPECT_EQ(rowText(m, 4, 20, 78), beside);
  EXPECT_EQ(attrAt(m, 20, 4), 0x1E);
  EXPECT_EQ(attrAt(m, 78, 4), 0x1E);
  EXPECT_EQ(rowText(m, 4, 79, 80), "..") << "the row of \xFA ends at column 78";
  EXPECT_EQ(storage::currentDirectory(), root.string());
  // Row 4 is exempt because the path is written there beside the menu.
  EXPECT_TRUE(screenRestored(4)) << t.dump();

  // Drive C: is the file system root, again without "." and "..".
  t.host.type("c<Esc>");
  EXPECT_FALSE(pickDataPath(ANCHOR).has_value());
  EXPECT_EQ(picker.names[0], ACCEPT_PATH);
  EXPECT_EQ(std::count(picker.names.begin(), picker.names.end(), "."), 0);
  EXPECT_EQ(std::count(picker.names.begin(), picker.names.end(), ".."), 0);
  // Relies on the machine having /tmp, as a sign that the real root was read.
  EXPECT_EQ(std::count(picker.names.begin(), picker.names.end(), "tmp"), 1);
  EXPECT_EQ(storage::currentDirectory(), "/") << "ESC leaves the browsing where it was";
}

TEST_F(PickDataPath, RootAndParentMovesStopAtTheDriveRoot) {
  fs::create_directories(root / "A" / "B");
  fs::create_directories(root / "A" / ".hidden");
  fs::create_directories(root / "C");
  const std::string a = (root / "A").string();
  const std::string b = (root / "A" / "B").string();
  // In A and B the list is: accept path, ". <root dir>", ".. <parent>", then
  // subdirectories; at the root: accept path, A, C.
  const std::string intoB = "h<Right><Ret><End><Ret>";
  struct Case {
    std::string keys;
    std::string result;
  };
  const Case cases[] = {
      {intoB + "<Ret>", b},
      {intoB + "<Right><Ret><Ret>", root.string()},                            // . from A/B
      {intoB + "<Right><Right><Ret><Ret>", a},                                 // .. from A/B
      {intoB + "<Right><Right><Ret><Right><Right><Ret><Ret>", root.string()},  // .. twice
      {"h<Right><Ret><Right><Right><Ret><Ret>", root.string()},                // .. from A
      {"h<Right><Ret><F2><Ins><PgDn><Ret>", a},  // keys that change nothing
  };
  for (const Case& c : cases) {
    shots.clear();
    t.host.type(c.keys);
    std::optional<std::string> path = pickDataPath(ANCHOR);
    ASSERT_TRUE(path.has_value()) << c.keys;
    EXPECT_EQ(*path, c.result) << c.keys;
    // A leftover key would mean that a move ended the call earlier than the case intends.
    EXPECT_EQ(t.host.keysLeft(), 0u) << c.keys;
  }
  // The last case: A's list, and the list after F2 with "accept path" again.
  const ScreenMemory& inA = shots[3];
  EXPECT_EQ(itemAt(inA, 6, 1), item("accept path"));
  EXPECT_EQ(itemAt(inA, 6, 2), item(". <root dir>"));
  EXPECT_EQ(itemAt(inA, 6, 3), item(".. <parent>"));
  EXPECT_EQ(itemAt(inA, 6, 4), item("B"));
  EXPECT_EQ(itemAt(inA, 6, 5), std::string(14, ' ')) << "the hidden directory is not listed";
  const ScreenMemory& afterF2 = shots[4];
  EXPECT_EQ(rowText(afterF2, 4, 20, 19 + static_cast<int>(a.size())), a);
  EXPECT_EQ(attrAt(afterF2, 3, 6), picker.pickList.barColor);
  EXPECT_EQ(itemAt(afterF2, 6, 4), item("B"));
}

TEST_F(PickDataPath, AnUnreadableDirectoryKeepsTheWayOut) {
  fs::create_directories(root / "A" / "B");
  t.host.onReadKey = [this] {
    shots.push_back(t.host.screen());
    // Before Enter in the root's list, so that reading A fails.
    if (t.host.keysRead() == 2) storage::armFault(storage::Fault::ListDirectory, EACCES);
  };
  // The second <Ret> closes the message. A's list then holds just its three fixed entries, so
  // <End> lands on ".. <parent>"; Enter goes back to the root, and the last one accepts it.
  t.host.type(
      "h<Right><Ret>"
      "<Ret>"
      "<End><Ret>"
      "<Ret>");
  std::optional<std::string> path = pickDataPath(ANCHOR);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, root.string());
  ASSERT_EQ(shots.size(), 7u);
  EXPECT_TRUE(shows(shots[3], " Unable to read the directory"));
  EXPECT_TRUE(shows(shots[3], " " + (root / "A").string()));
  EXPECT_TRUE(shows(shots[3], "Permission denied"));
  const ScreenMemory& list = shots[4];
  EXPECT_EQ(itemAt(list, 6, 1), item("accept path"));
  EXPECT_EQ(itemAt(list, 6, 2), item(". <root dir>"));
  EXPECT_EQ(itemAt(list, 6, 3), item(".. <parent>"));
  EXPECT_EQ(itemAt(list, 6, 4), std::string(14, ' '));
}

TEST_F(PickDataPath, PagesReachSubdirectoriesBeyondTheFirst75) {
  makeNumbered(root, 80, "d", true);
  // With "accept path" there are 81 entries: 75 on the first page and d74 to d79 on the second.
  // The extra <PgDn> changes nothing, and one step right is d75.
  t.host.type("h<PgDn><PgDn><Right><Ret><Ret>");
  std::optional<std::string> path = pickDataPath(ANCHOR);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, (root / "d75").string()) << "accept path, d00..d73, then d74...";
  ASSERT_GE(shots.size(), 3u);
  EXPECT_EQ(itemAt(shots[2], 6, 1), item("d74"));
  EXPECT_EQ(itemAt(shots[2], 6, 6), item("d79"));
  // Six items take rows 6 and 7, so the bottom border is on row 8.
  EXPECT_EQ(rowText(shots[2], 8, 33, 33), "\xB5") << "two rows";
}

TEST_F(PickDataPath, LongPathsShowTheirEnd) {
  const std::string deep = std::string(40, 'L') + "-" + std::string(30, 'M');
  fs::create_directories(root / deep);
  t.host.type("h<Right><Ret><Esc>");
  EXPECT_FALSE(pickDataPath(ANCHOR).has_value());
  const std::string full = (root / deep).string();
  ASSERT_EQ(shots.size(), 4u);
  const ScreenMemory& m = shots[3];
  // The line beside the menu has 59 cells and keeps the last 56 characters after "..."; the title
  // keeps 55, so the two are cut at different places.
  EXPECT_EQ(rowText(m, 4, 20, 78), "..." + full.substr(full.size() - 56));
  EXPECT_EQ(rowText(m, 5, 4, 77), "\xB5 PICK LIST - ..." + full.substr(full.size() - 55) + " \xC6");
  EXPECT_EQ(storage::currentDirectory(), full);
}

}  // namespace
}  // namespace tavo::picker
