// The print engine on the headless host: listings compared byte for byte
// with the expected listings, the disk file question, Esc while printing,
// and the progress figures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "print/print.h"
#include "print/state.h"
#include "print_rig.h"
#include "screen/activity.h"
#include "screen/window.h"
#include "setup/file_state.h"
#include "setup/options.h"
#include "setup/print_settings.h"
#include "setup/state.h"
#include "storage/faults.h"

namespace tavo::print {
namespace {

using test::expectedListing;

// Keys waiting while the listing is written are read and dropped, so the
// key for the completion prompt comes later.
constexpr const char* COMPLETION_KEY = "<wait:100><Ret>";

struct PrintEngine : ::testing::Test, test::PrintRig {
  // Prints the range to the disk file and answers the completion prompt.
  void printRange(int64_t first, int64_t last) {
    setPrintRange(first, last);
    host.type(COMPLETION_KEY);
    printListing();
    EXPECT_EQ(host.keysLeft(), 0u);
  }
  std::string expected(const std::string& name) {
    return expectedListing(name, setup::fileState().fullPath);
  }
};

TEST_F(PrintEngine, ListingsMatchTheExpectedFiles) {
  struct Case {
    const char* listing;
    std::string content;
    int64_t first;
    int64_t last;  // -1: the file size
  };
  std::string sixty4;
  for (char c = 0x30; c < 0x70; ++c) sixty4 += c;
  std::string groups;
  for (int i = 0; i < 500; ++i) groups += static_cast<char>('a' + i % 26);
  const Case cases[] = {
      {"twenty.lst", "ABCDEFGHIJKLMNOPQRST", 0, -1},
      {"forty.lst", "The quick brown fox jumps over the lazy ", 0, -1},
      {"groups.lst", groups, 0, -1},
      {"range35_40.lst", sixty4, 32, 40},
      {"zero.lst", sixty4, 0, 0},
      {"last32.lst", sixty4, 0, 32},
      {"last33.lst", sixty4, 0, 33},
      {"control_no.lst", std::string("\x00\x1A\x41\x01\x42\x1F", 6), 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    openFile("DATA.BIN", c.content);
    std::remove(listingPath().c_str());
    printRange(c.first, c.last < 0 ? setup::fileState().fileSize : c.last);
    EXPECT_EQ(listing(), expected(c.listing));
  }
}

TEST_F(PrintEngine, ControlCharactersWithTheirStartAndEndTexts) {
  struct Case {
    const char* listing;
    const char* switches;
  };
  const Case cases[] = {{"control_yes.lst", "/CCY /CSS /CEE"},
                        {"control_yes_long.lst", "/CCY /CS<ESC>[1m /CE<ESC>[0"},
                        {"control_no.lst", "/CCN /CSS /CEE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    setup::parseOptionSwitches(c.switches);
    openFile("CTRL.BIN", std::string("\x00\x1A\x41\x01\x42\x1F", 6));
    std::remove(listingPath().c_str());
    printRange(0, 6);
    EXPECT_EQ(listing(), expected(c.listing));
  }
}

// In a UTF-8 locale the disk file is UTF-8 text with the screen's glyphs
// (═►, ¿ and the code page's letters), its CR LF line ends, raw control
// characters and form feed as they are; outside one it is the code page.
TEST_F(PrintEngine, InAUtf8LocaleTheDiskListingIsUtf8) {
  struct Case {
    const char* listing;
    const char* switches;
    std::string content;
  };
  std::string high;
  for (int b = 0x70; b < 0x100; ++b) high += static_cast<char>(b);
  const Case cases[] = {
      {"twenty.lst", "/CCN", "ABCDEFGHIJKLMNOPQRST"},
      {"control_no.lst", "/CCN", std::string("\x00\x1A\x41\x01\x42\x1F", 6)},
      {"control_yes.lst", "/CCY /CSS /CEE", std::string("\x00\x1A\x41\x01\x42\x1F", 6)},
      {"high.lst", "/CCN", high},
  };
  host.setUtf8Locale(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    setup::parseOptionSwitches(c.switches);
    openFile("DATA.BIN", c.content);
    std::remove(listingPath().c_str());
    printRange(0, setup::fileState().fileSize);
    EXPECT_EQ(listing(), test::expectedUtf8Listing(c.listing, setup::fileState().fullPath));
  }
  host.setUtf8Locale(false);
  std::remove(listingPath().c_str());
  printRange(0, setup::fileState().fileSize);
  EXPECT_EQ(listing(), expected("high.lst")) << "the code page outside a UTF-8 locale";
}

TEST_F(PrintEngine, OffsetsAboveSixteenAndTwentyFourBitsPrintInFull) {
  openSparseFile("SPARSE.BIN", 10000050, 65536, "HIGH");
  {
    storage::File f;
    ASSERT_EQ(f.open(dir.str() + "/SPARSE.BIN", storage::File::Mode::ReadWrite), 0);
    ASSERT_EQ(f.seek(10000000), 0);
    ASSERT_EQ(f.write("TOP!", 4), 0);
  }
  test::stampFile(dir.str() + "/SPARSE.BIN");
  printRange(65520, 65552);
  EXPECT_EQ(listing(), expected("high65536.lst"));
  std::remove(listingPath().c_str());
  printRange(9999984, 10000050);
  EXPECT_EQ(listing(), expected("high10m.lst"));
}

TEST_F(PrintEngine, ARangePastTheEndStopsAtTheEndOfTheFile) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  printRange(0, 1000000);
  std::string text = listing();
  // The same body as the whole file; only the header's End differs.
  std::string whole = expected("twenty.lst");
  EXPECT_EQ(text.substr(text.find("\r\n\r\n")), whole.substr(whole.find("\r\n\r\n")));
  EXPECT_NE(text.find("End\xCD\x10"
                      "1000000\r\n"),
            std::string::npos);
  std::remove(listingPath().c_str());
  printRange(48, 64);
  text = listing();
  const std::string end =
      "End\xCD\x10"
      "64\r\n\x0C";
  ASSERT_GT(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end)
      << "a start beyond the end gives the header and the form feed";
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

  // The largest Last a field can give (a hexadecimal one saturates there)
  // prints up to the end of the file.
  std::remove(listingPath().c_str());
  printRange(0, std::numeric_limits<int64_t>::max());
  text = listing();
  EXPECT_EQ(text.substr(text.find("\r\n\r\n")), whole.substr(whole.find("\r\n\r\n")));
}

TEST_F(PrintEngine, DiskFileExistsQuestion) {
  struct Case {
    const char* keys;
    const char* what;
    bool printed;
    bool keepsOld;
  };
  const Case cases[] = {{"<Ret>", "Erase", true, false},
                        {"<Down><Ret>", "Append", true, true},
                        {"a", "Append by its letter", true, true},
                        {"<Esc>", "Esc", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
    dir.write("TAVO-REX.PRN", "old contents\r\n");
    setPrintRange(0, 20);
    std::string title;
    host.onReadKey = [&] {
      const screen::MenuWindow& w = state().diskQuestion;
      if (w.isOpen && title.empty()) title = text(w.top, w.left, w.left + w.width + 1);
    };
    host.type(c.keys);
    if (c.printed) host.type(COMPLETION_KEY);
    printListing();
    EXPECT_EQ(host.keysLeft(), 0u);
    EXPECT_NE(title.find("\xB4 Disk File Exists. ...? \xC3"), std::string::npos) << title;
    EXPECT_FALSE(state().diskQuestion.isOpen);
    std::string want = (c.keepsOld ? "old contents\r\n" : "") +
                       (c.printed ? expected("twenty.lst") : std::string());
    EXPECT_EQ(listing(), want);
  }
}

// Printing to the disk file while it is the open file itself would erase
// (or grow) the user's data: it is refused before anything is asked, by
// its own name and through another name for the same file.
TEST_F(PrintEngine, TheDiskFileIsNeverTheOpenFile) {
  const std::string content = "the user's own data, not a listing\r\n";
  struct Case {
    const char* what;
    const char* opened;  // the name the file is opened by
  };
  const Case cases[] = {{"by its own name", "TAVO-REX.PRN"}, {"through a hard link", "MINE.TXT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(listingPath().c_str());
    std::remove((dir.str() + "/MINE.TXT").c_str());
    dir.write("TAVO-REX.PRN", content);
    if (std::string(c.opened) != "TAVO-REX.PRN") {
      ASSERT_EQ(::link(listingPath().c_str(), (dir.str() + "/" + c.opened).c_str()), 0);
      test::stampFile(listingPath());
      setup::FileState& f = setup::fileState();
      f.dataPath = dir.str();
      f.fileName = c.opened;
      setup::openSelectedFile();
    } else {
      openFile(c.opened, content);
    }
    ASSERT_TRUE(setup::fileState().file.isOpen());
    setPrintRange(0, setup::fileState().fileSize);
    messages.clear();
    // Erase, if the question came; then the message box (and spare keys
    // for a listing that should not have been written).
    host.type("<Ret><Esc><wait:100><Ret><wait:100><Ret>");
    printListing();
    EXPECT_EQ(listing(), content) << "the open file keeps its bytes";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("TAVO-REX.PRN is the open file itself."), std::string::npos)
        << messages[0];
    EXPECT_FALSE(state().diskQuestion.isOpen);
    EXPECT_EQ(screen::activityDepth(), 0);
  }
}

TEST_F(PrintEngine, AQuestionThatCannotOpenPrintsNothing) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  dir.write("TAVO-REX.PRN", "old contents\r\n");
  setPrintRange(0, 20);
  screen::failWindowSaveBuffers(1);
  host.type("<Ret>");  // the window engine's error line
  printListing();
  EXPECT_EQ(listing(), "old contents\r\n");
  EXPECT_EQ(screen::activityDepth(), 0);
  EXPECT_EQ(host.keysLeft(), 0u);
}

TEST_F(PrintEngine, EscThenEscStopsAndEscThenAnotherKeyGoesOn) {
  // Three chunks of the file; the keys wait from the start, so the first
  // look at the keyboard, after the first chunk, finds them.
  std::string content(3 * LISTING_CHUNK, 'q');
  openFile("BIG.BIN", content);
  setPrintRange(0, setup::fileState().fileSize);
  host.type("<Esc><Esc>");
  host.type(COMPLETION_KEY);
  printListing();
  EXPECT_EQ(host.keysLeft(), 0u);
  EXPECT_EQ(messages.size(), 1u);
  std::string text = listing();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\x0C') << "the form feed ends a stopped listing too";
  char lastLine[32];
  std::snprintf(lastLine, sizeof lastLine, "\r\n%7lld  ",
                static_cast<long long>(LISTING_CHUNK - 16));
  EXPECT_NE(text.find(lastLine), std::string::npos);
  EXPECT_EQ(text.find(std::to_string(LISTING_CHUNK) + "  "), std::string::npos)
      << "nothing after the first chunk";

  std::remove(listingPath().c_str());
  host.type("<Esc>x");
  host.type(COMPLETION_KEY);
  printListing();
  EXPECT_EQ(host.keysLeft(), 0u);
  std::snprintf(lastLine, sizeof lastLine, "\r\n%7lld  ",
                static_cast<long long>(3 * LISTING_CHUNK - 16));
  EXPECT_NE(listing().find(lastLine), std::string::npos) << "printed to the end";
}

TEST_F(PrintEngine, ProgressFiguresAndTheCompletionPrompt) {
  openFile("BIG.BIN", std::string(2 * LISTING_CHUNK + 20, 'q'));
  setPrintRange(0, setup::fileState().fileSize);
  std::string indicator;
  std::string hints;
  uint8_t figureAttr = 0;
  host.onReadKey = [&] {
    const screen::MenuWindow& w = screen::activityWindow();
    indicator = text(w.top + 1, w.left + 1, w.left + 22);
    figureAttr = attr(w.left + 8, w.top + 1);
    hints = text(25, 1, 32);
  };
  host.type(COMPLETION_KEY);
  printListing();
  EXPECT_EQ(indicator, " Print  131092/131092 ") << "offset of the last byte, and Last";
  EXPECT_EQ(figureAttr, screen::activityWindow().barColor);
  EXPECT_EQ(hints,
            "Printing Complete\x10Press\xFF"
            "any\xFF"
            "key\xB3");
  EXPECT_EQ(screen::activityDepth(), 0) << "the indicator is popped";
}

TEST_F(PrintEngine, WidePositionsAreShownInUnits) {
  openSparseFile("HUGE.BIN", 5000000000, 0, "x");
  setPrintRange(4999999984, 5000000000);
  std::string indicator;
  host.onReadKey = [&] {
    const screen::MenuWindow& w = screen::activityWindow();
    indicator = text(w.top + 1, w.left + 1, w.left + 22);
  };
  host.type(COMPLETION_KEY);
  printListing();
  EXPECT_EQ(indicator, " Print   4768M/4768M  ") << indicator;
  EXPECT_NE(listing().find("\r\n4999999984  00 "), std::string::npos);
}

TEST_F(PrintEngine, AnOutputThatCannotBeOpenedIsNamedAndNothingIsWritten) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  setup::state().startingDirectory = dir.str() + "/missing";
  setup::setOutputDevice(7);
  setPrintRange(0, 20);
  host.type("<Esc>");  // closes the message box
  printListing();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].substr(0, 16), " Unable to open ");
  EXPECT_NE(messages[0].find("/missing/TAVO-REX.PRN - No such file or directory."),
            std::string::npos)
      << messages[0];
  EXPECT_FALSE(storage::fileExists(dir.str() + "/missing"));
  EXPECT_EQ(screen::activityDepth(), 0);
}

// A FIFO planted under the disk file's name holds nothing up: with no
// reader and with one, it is refused as a FIFO and nothing is written to it.
TEST_F(PrintEngine, AFifoUnderTheDiskFileNameIsRefused) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  const std::string fifo = dir.str() + "/TAVO-REX.PRN";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  setup::state().startingDirectory = dir.str();
  setup::setOutputDevice(7);
  setPrintRange(0, 20);
  host.type("a<Esc>");  // Append, then the message box
  printListing();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("TAVO-REX.PRN - is a FIFO."), std::string::npos) << messages[0];
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  host.type("a<Esc>");
  printListing();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("is a FIFO."), std::string::npos) << messages[1];
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing written into the FIFO";
  ::close(reader);
}

TEST_F(PrintEngine, AFailedWriteIsReported) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  setPrintRange(0, 20);
  storage::armFault(storage::Fault::Write, ENOSPC);
  host.type("<Esc>");
  printListing();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].substr(0, 17), " Unable to write ");
  EXPECT_NE(messages[0].find("/TAVO-REX.PRN - No space left on device."), std::string::npos)
      << messages[0];
  EXPECT_EQ(host.keysLeft(), 0u) << "no completion prompt after a failure";
}

TEST_F(PrintEngine, AFailedReadIsReported) {
  openFile("TWENTY.BIN", "ABCDEFGHIJKLMNOPQRST");
  setPrintRange(0, 20);
  storage::armFault(storage::Fault::Read, EIO);
  host.type("<Esc>");
  printListing();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].substr(0, 16), " Unable to read ");
  EXPECT_NE(messages[0].find("TWENTY.BIN - Input/output error."), std::string::npos) << messages[0];
  EXPECT_EQ(listing().find("ABCDEFGH"), std::string::npos) << "no line of the file listed";
  EXPECT_EQ(host.keysLeft(), 0u) << "no completion prompt after a failure";
}

}  // namespace
}  // namespace tavo::print
