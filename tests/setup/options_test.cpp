/*
 * Exercises the slash switches, the saved options file, the search for companion files, and the
 * paths and names derived from an opened file. Most tests use the shared rig: `fresh()` begins a
 * new run in the same temporary directory, `start()` brings the program up, and `messages`
 * collects what the user would have been shown. Settings live in global state, so switches, saving
 * and reading meet only there, and a test must set up files, environment and queued keys before
 * the call that uses them. The last tests need no rig, because they only turn one path into a
 * backup name or a title.
 */
#include "setup/options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "options_rig.h"
#include "screen/messages.h"
#include "screen/state.h"
#include "setup/companion.h"
#include "setup/display.h"
#include "setup/file_state.h"
#include "setup/state.h"
#include "storage/files.h"

namespace tavo::setup {
namespace {

using test::ChangeDir;
using Options = test::SetupOptionsRig;

// Each text is parsed against the same known state, so a refused switch shows up as an unchanged
// value. The output device counts from zero: 0 is LPT1 and 2 is LPT3.
TEST_F(Options, SwitchesTakeTheirValues) {
  struct Case {
    const char* text;
    // Reads the global state when called, so it must run after its own text is parsed and before
    // the next `fresh()`.
    std::function<bool()> holds;
    const char* what;
  };
  // A number that is absent reads as 0, so "/G" gives 0 and "/L3/T4" blanks colour 3. In "/L" the
  // first digit picks the colour and the rest is its value.
  const Case cases[] = {
      {"/mc/t2",
       [] {
         return state().display.monitorType == MONITOR_CGA && state().options.outputName == "LPT3";
       },
       "lower case"},
      {"/MC/T2",
       [] {
         return state().display.monitorType == MONITOR_CGA && state().options.outputDevice == 2;
       },
       "upper case"},
      {"/G*", [] { return state().logoDelay == 25; }, "/G*"},
      {"/G", [] { return state().logoDelay == 0; }, "/G alone"},
      {"/G-1", [] { return state().logoDelay == -1; }, "/G-1"},
      {"/G 40x", [] { return state().logoDelay == 40; }, "leading blank"},
      {"/G99999", [] { return state().logoDelay == 32767; }, "kept within 16 bits"},
      {"/L3/T4",
       [] { return state().display.workingColours[3] == 0 && state().options.outputDevice == 4; },
       "/L3 then a switch"},
      {"/L9 200",
       [] {
         // There is no colour 9, so the whole table is compared to show that 200 landed nowhere.
         return state().display.workingColours ==
                std::array<uint8_t, 8>{0x9F, 0xF9, 0x8F, 0x17, 0x4B, 0x1B, 0x2E, 0x4F};
       },
       "/L9"},
      {"/L0300/L1 17",
       [] {
         // 300 does not fit a colour byte, so colour 0 keeps 0x9F, yet parsing goes on and "/L1
         // 17" still takes effect.
         return state().display.workingColours[0] == 0x9F &&
                state().display.workingColours[1] == 17;
       },
       "/L beyond 255 refused"},
      {"/CSabc/CExyz",
       [] { return state().options.controlStart == "abc" && state().options.controlEnd == "xyz"; },
       "/CS /CE"},
      {"/CS abc /CE",
       [] { return state().options.controlStart == " abc" && state().options.controlEnd.empty(); },
       "blanks"},
      {"/CS0123456789AB", [] { return state().options.controlStart == "012345678"; },
       "nine characters"},
      {"/CCY", [] { return state().options.printControlChars; }, "/CCY"},
      {"/CCY/CCQ", [] { return state().options.printControlChars; }, "/CCQ changes nothing"},
      {"/SN", [] { return !state().options.caseSensitive; }, "/SN"},
      {"/T9",
       [] { return state().options.outputDevice == 0 && state().options.outputName == "LPT1"; },
       "/T9 refused"},
      {"/T-1", [] { return state().options.outputDevice == 0; }, "/T-1 refused"},
      {"/T7",
       [] { return state().options.outputName == state().startingDirectory + "/TAVO-REX.PRN"; },
       "/T7"},
      {"/Me", [] { return state().display.monitorType == MONITOR_EGA; }, "/Me"},
      {"/MM/MX", [] { return state().display.monitorType == MONITOR_MONO; }, "/MX changes nothing"},
      {"junk /Z/Q /", [] { return state().logoDelay == 25; }, "unknown letters"},
      {"/C", [] { return !state().options.printControlChars; }, "/C at the end"},
      {"/L", [] { return state().display.workingColours[0] == 0x9F; }, "/L at the end"},
  };
  for (const Case& c : cases) {
    fresh();
    state().logoDelay = 25;
    // Sets number and name together to LPT1, the values that the refused "/T9" and "/T-1" must
    // leave in place.
    setOutputDevice(0);
    parseOptionSwitches(c.text);
    EXPECT_TRUE(c.holds()) << c.what << ": " << c.text;
  }
}

TEST_F(Options, SavedFileHasFifteenLinesAndReadsBack) {
  start();
  // "<ESC>" is stored as these five literal characters, not turned into a control code.
  parseOptionSwitches("/CCY/CS<ESC>/CE>]/G-7/L2 5/L7255/MC/SN/T6");
  applyDisplaySettings();
  saveOptionsFile();
  // No options file was found: the first save goes to the configuration
  // directory, even though the program's directory may be written.
  const std::string saved = "home/.config/tavo-rex/TAVO-REX.TRO";
  // The assertion stops the test here when no message came, so the indexing below stays in range.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ends_with("/" + saved + " option file updated.")) << messages[0];
  EXPECT_FALSE(std::filesystem::exists(dir.str() + "/bin/TAVO-REX.TRO"));
  std::string text = dir.read(saved);
  // In each "/L" line the colour's index is directly followed by its decimal value: "/L0159" is
  // colour 0 at 159 (0x9F), "/L25" is colour 2 at 5 and "/L7255" is colour 7 at 255. All eight
  // colours are written, including those never changed.
  EXPECT_EQ(text,
            "/CCY\r\n/CS<ESC>\r\n/CE>]\r\n/G-7\r\n/L0159\r\n/L1249\r\n/L25\r\n/L323\r\n/L475\r\n"
            "/L527\r\n/L646\r\n/L7255\r\n/MC\r\n/SN\r\n/T6\r\n");

  // A new run finds it in the configuration directory, the search list's
  // own place for it.
  fresh();
  start();
  const OptionSettings& o = state().options;
  EXPECT_TRUE(o.printControlChars);
  EXPECT_EQ(o.controlStart, "<ESC>");
  EXPECT_EQ(o.controlEnd, ">]");
  EXPECT_EQ(state().logoDelay, -7);
  EXPECT_EQ(state().display.workingColours[2], 5);
  EXPECT_EQ(state().display.workingColours[7], 255);
  EXPECT_EQ(state().display.monitorType, MONITOR_CGA);
  EXPECT_FALSE(o.caseSensitive);
  EXPECT_EQ(o.outputName, "COM4");
  // Builds the text again from the loaded state, so a setting without its own check above is
  // covered too.
  EXPECT_EQ(optionsFileText(), text) << "every setting came back";

  // Saving again rewrites the file where it was found.
  messages.clear();
  parseOptionSwitches("/T3");
  saveOptionsFile();
  EXPECT_NE(dir.read(saved).find("/T3\r\n"), std::string::npos);
}

// The monochrome scheme is fixed; the file keeps the user's own colours,
// so that a later run on a colour monitor shows them again.
TEST_F(Options, MonochromeSaveKeepsTheUserColours) {
  start();
  // "/L2 5" changes the user's colour 2, while "/MM" changes only what the screen shows, so the
  // two tables now differ.
  parseOptionSwitches("/L2 5/MM");
  EXPECT_EQ(screen::colourScheme()[2], 0x2F) << "MONO shows its fixed colours";
  saveOptionsFile();
  std::string text = dir.read("home/.config/tavo-rex/TAVO-REX.TRO");
  // The search text runs from the first colour to "/MM", so it also proves that the lines are
  // adjacent and in order.
  EXPECT_NE(text.find("/L0159\r\n/L1249\r\n/L25\r\n/L323\r\n/L475\r\n/L527\r\n/L646\r\n/L779\r\n"
                      "/MM\r\n"),
            std::string::npos)
      << text;

  fresh();
  start();
  EXPECT_EQ(state().display.monitorType, MONITOR_MONO);
  parseOptionSwitches("/MV");
  // The default colours with entry 2 replaced: 5 instead of 0x8F.
  const std::array<uint8_t, 8> expected{0x9F, 0xF9, 5, 0x17, 0x4B, 0x1B, 0x2E, 0x4F};
  EXPECT_EQ(state().display.workingColours, expected);
  EXPECT_EQ(screen::colourScheme(), expected) << "back on EGA+ the menus have their colours";
}

TEST_F(Options, OddOptionFilesAreReadSafely) {
  struct Case {
    std::string content;
    std::function<bool()> holds;
    const char* what;
  };
  // The blanks alone exceed the limit, so "/G44" lies beyond what is read and the delay stays at
  // 33. Were the whole file read, it would be 44.
  std::string huge = "/G33";
  huge += std::string(OPTIONS_FILE_LIMIT + 1000, ' ');
  huge += "/G44";
  // The binary case gives its length explicitly, because a string built from a plain literal would
  // end at the leading zero byte.
  const Case cases[] = {
      {"/G30\r\n\r\n/T3\r\n",
       [] { return state().logoDelay == 30 && state().options.outputDevice == 3; }, "empty line"},
      {"/G30\n   \n/T3",
       [] { return state().logoDelay == 30 && state().options.outputDevice == 3; },
       "blank line, no final line end"},
      {"/G31/T2\x1A", [] { return state().logoDelay == 31 && state().options.outputDevice == 2; },
       "end-of-file mark"},
      {"/CS ab  \r\n/CExy",
       [] { return state().options.controlStart == " ab" && state().options.controlEnd == "xy"; },
       "trailing blanks"},
      {std::string("\x00\xFF/G12\x01\x02\xFE", 8), [] { return state().logoDelay == 12; },
       "binary"},
      {"/CS", [] { return state().options.controlStart.empty(); },
       "ends in the middle of a switch"},
      {"/", [] { return state().logoDelay == 0; }, "a lone slash"},
      {huge, [] { return state().logoDelay == 33; }, "too long: the rest is not read"},
  };
  for (const Case& c : cases) {
    fresh();
    dir.write("start/TAVO-REX.TRO", c.content);
    EXPECT_EQ(readOptionsFile(), 1) << c.what;
    EXPECT_TRUE(c.holds()) << c.what;
  }
}

TEST_F(Options, SaveFailureNamesThePathAndTheReason) {
  std::string path = dir.write("start/TAVO-REX.TRO", "/T1\r\n");
  start();
  messages.clear();
  // Refused where it was found, and in the configuration directory too.
  storage::armFault(storage::Fault::Open, EACCES, 2);
  // Queued before the save, so that a key is ready when the error message asks for one.
  t->host.type(" ");
  saveOptionsFile();
  ASSERT_EQ(messages.size(), 1u);
  // The fixed words take 17 characters, which leaves the first 5 of the path. Only the start and
  // end of the path are compared, so the check also holds for a path shortened in the middle.
  EXPECT_EQ(messages[0].substr(0, 22), " Unable to write " + path.substr(0, 5));
  // The bar separates the lines of one message: the place where the file was found comes first,
  // the configuration directory second.
  size_t bar = messages[0].find('|');
  ASSERT_NE(bar, std::string::npos) << messages[0];
  EXPECT_TRUE(messages[0].substr(0, bar).ends_with("/TAVO-REX.TRO - Permission denied."))
      << messages[0];
  EXPECT_TRUE(messages[0].ends_with("/tavo-rex/TAVO-REX.TRO - Permission denied.")) << messages[0];
  EXPECT_EQ(dir.read("start/TAVO-REX.TRO"), "/T1\r\n") << "the file is left as it was";

  messages.clear();
  storage::armFault(storage::Fault::Write, ENOSPC);
  t->host.type(" ");
  saveOptionsFile();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ends_with("/TAVO-REX.TRO - No space left on device.")) << messages[0];
  EXPECT_EQ(dir.read("start/TAVO-REX.TRO"), "/T1\r\n")
      << "a failed write leaves the old file whole";
  // Lists the whole directory, so a leftover temporary file is noticed whatever its name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() / "start"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"TAVO-REX.TRO"}) << "no temporary file is left";
}

TEST_F(Options, NoWritableProgramDirectoryUsesTheConfigDirectory) {
  state().programPath = dir.str() + "/gone/tavo-rex";  // no such directory
  // Takes the place of "home/.config" as the base of the configuration directory, and has to be
  // set before `start()`.
  t->host.setEnv("XDG_CONFIG_HOME", dir.str() + "/cfg");
  start();
  saveOptionsFile();
  EXPECT_EQ(dir.read("cfg/tavo-rex/TAVO-REX.TRO").substr(0, 6), "/CCN\r\n");
}

// The result is the one-based position in the search list, or 0 when nothing matches. Here that is
// 1 for the start-up directory, 2 to 5 for the PATH entries, 6 for the configuration directory and
// 7 for the program's directory.
TEST_F(Options, SearchListOrderAndPositions) {
  dir.write("p1/x/KEEP", "");
  dir.write("p2/TAVO-REX.TRO", "");
  dir.mkdir("p1/TAVO-REX.TRO");  // a directory of that name does not count
  // The empty entry between the two colons still takes position 3, which puts "p2" at 4. The slash
  // after "p2" is not doubled in the path found.
  t->host.setEnv("PATH", dir.str() + "/p1::" + dir.str() + "/p2/:relative");
  std::string found;
  EXPECT_EQ(locateCompanionFile("TAVO-REX.TRO", found), 4);
  EXPECT_EQ(found, dir.str() + "/p2/TAVO-REX.TRO");
  dir.write("start/TAVO-REX.TRO", "");
  EXPECT_EQ(locateCompanionFile("TAVO-REX.TRO", found), 1) << "the start-up directory first";
  EXPECT_EQ(found, dir.str() + "/start/TAVO-REX.TRO");
  dir.write("start/relative/OTHER.HLP", "");
  EXPECT_EQ(locateCompanionFile("OTHER.HLP", found), 5)
      << "relative entries from the start-up directory";
  EXPECT_EQ(locateCompanionFile("NONE.HLP", found), 0);
  // On failure the output holds the bare name, not the path left from the previous search.
  EXPECT_EQ(found, "NONE.HLP");
  dir.write("home/.config/tavo-rex/CFG.HLP", "");
  EXPECT_EQ(locateCompanionFile("CFG.HLP", found), 6);
  dir.write("bin/BIN.HLP", "");
  EXPECT_EQ(locateCompanionFile("BIN.HLP", found), 7);
  // The list was built once: a new PATH or current directory changes nothing.
  t->host.setEnv("PATH", "/nowhere");
  ChangeDir elsewhere(dir.str() + "/p2");
  EXPECT_EQ(locateCompanionFile("TAVO-REX.TRO", found), 1);
}

TEST_F(Options, DataPathAndFileSwitchesRefuseBadInput) {
  dir.write("start/data/REPORT.TXT", "hello");
  dir.write("start/data/data", "a file");
  dir.mkdir("start/data/sub");
  ::mkfifo((dir.str() + "/start/data/fifo").c_str(), 0600);
  start();
  struct Case {
    const char* text;
    const char* message;
    bool open;
  };
  std::string data = dir.str() + "/start/data";
  // Kept in a named string because the table below stores only a pointer into it.
  const std::string absolute = "/D" + data + "/sub/../ /FREPORT.TXT";
  // In "/D./FREPORT.TXT" no blank ends the first value, so all of "./FREPORT.TXT" is taken as a
  // directory and refused. An "@" in a message stands for the data path.
  const Case cases[] = {
      // A path may hold "/": /D and /F values end at a blank before the
      // next switch, or at the end of the text.
      {"/D. /FREPORT.TXT", "", true},
      {absolute.c_str(), "", true},
      {"/Fsub/../REPORT.TXT", "", true},
      {"/D./FREPORT.TXT", " Unable to find the requested drive-directory.", false},
      {"/D data", " Unable to find the requested drive-directory.", false},
      {"/Dnowhere", " Unable to find the requested drive-directory.", false},
      {"/Fmissing.bin", " Invalid File Name! - @/missing.bin| No such file or directory", false},
      {"/Fsub", " Invalid File Name! - @/sub| is a directory", false},
      {"/Ffifo", " Invalid File Name! - @/fifo| is a FIFO", false},
      {"/Ddata", " Unable to find the requested drive-directory.",
       false},  // a file, not a directory
  };
  for (const Case& c : cases) {
    messages.clear();
    // Closing the file and resetting the path keeps one case's success from passing for the next
    // one's.
    fileState().file.close();
    setDataPath(data);
    t->host.type(" ");
    parseOptionSwitches(c.text);
    std::string expected = c.message;
    // For example "@/sub| is a directory" becomes the full data path followed by "/sub| is a
    // directory".
    if (size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, data);
    if (expected.empty()) {
      EXPECT_TRUE(messages.empty()) << c.text;
    } else {
      ASSERT_EQ(messages.size(), 1u) << c.text;
      EXPECT_EQ(messages[0], expected) << c.text;
    }
    EXPECT_EQ(fileState().file.isOpen(), c.open) << c.text;
    // Holds for accepted cases as well, since "." and "sub/.." both resolve back to the same
    // directory.
    EXPECT_EQ(fileState().dataPath, data) << c.text;
    t->host.type("");
  }
}

TEST_F(Options, OverlongPathsAreRefusedWithAMessage) {
  start();
  std::string data = fileState().dataPath;
  std::string longName(5000, 'n');
  // One key for each of the two messages that follow.
  t->host.type("  ");
  parseOptionSwitches("/D" + longName);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Unable to find the requested drive-directory.");
  EXPECT_EQ(fileState().dataPath, data);
  messages.clear();
  parseOptionSwitches("/F" + longName);
  ASSERT_EQ(messages.size(), 1u);
  std::string pathLine = messages[0].substr(0, messages[0].find('|'));
  EXPECT_EQ(pathLine.substr(0, 22), " Invalid File Name! - ");
  EXPECT_TRUE(pathLine.ends_with("nnnn")) << "the end of the path is kept";
  // The fixed words take 22 of these characters, so at most 55 are left for the path.
  EXPECT_LE(pathLine.size(), 77u);
  EXPECT_EQ(messages[0].substr(pathLine.size()), "| File name too long");
  EXPECT_FALSE(fileState().file.isOpen());

  std::string found;
  t->host.setEnv("PATH", "/" + longName + "::" + dir.str() + "/bin");
  dir.write("bin/LONG.HLP", "");
  // Forces the search list to be built again. It is otherwise kept from its first use, and the new
  // PATH would be ignored.
  state().companion.built = false;
  // The start-up directory is 1, the long entry 2, the empty entry 3 and "bin" 4. Skipped entries
  // keep their numbers.
  EXPECT_EQ(locateCompanionFile("LONG.HLP", found), 4) << "a very long entry is passed over";
}

TEST_F(Options, CommandLinePathsOpenFilesAndSetTheDataPath) {
  std::string file = dir.write("start/d1/My File.bin", std::string(987, 'x'));
  dir.mkdir("start/d2");
  // The file's own directory ends up as the data path, not "d2", and the blank in the name does
  // not split the argument.
  start({"d2", "d1/My File.bin", "/G7"});
  const FileState& f = fileState();
  EXPECT_EQ(f.dataPath, dir.str() + "/start/d1");
  EXPECT_EQ(f.fileName, "My File.bin");
  EXPECT_EQ(f.fullPath, file);
  EXPECT_TRUE(f.file.isOpen());
  EXPECT_EQ(f.fileSize, 987);
  EXPECT_EQ(state().logoDelay, 7);
  EXPECT_EQ(f.backupName, dir.str() + "/start/d1/My File.BK!");
}

TEST(FileNames, BackupNamesStayBesideTheFile) {
  struct Case {
    const char* path;
    const char* backup;
  };
  // Only a dot inside the file's own name starts an extension, and the last one counts: "a.tar.gz"
  // gives "a.tar.BK!". A dot in a directory name or at the start of the name does not, so the
  // suffix is appended there.
  const Case cases[] = {
      {"/data/FOO.BIN", "/data/FOO.BK!"},       {"/data/README", "/data/README.BK!"},
      {"/my.dir/README", "/my.dir/README.BK!"}, {"/data/.bashrc", "/data/.bashrc.BK!"},
      {"/data/a.tar.gz", "/data/a.tar.BK!"},    {"/FOO.", "/FOO.BK!"},
  };
  for (const Case& c : cases) EXPECT_EQ(backupNameFor(c.path), c.backup) << c.path;
}

TEST(FileNames, ViewTitleAlways73Characters) {
  std::string t = viewTitleFor("/data/FOO.BIN");
  EXPECT_EQ(t.size(), 73u);
  // Eight characters come before the path, so it starts at offset 8. With 13 characters of path, a
  // blank and three frame characters, that makes 25.
  EXPECT_EQ(t.substr(0, 25), "\xB4 FILE\xCD\x10/data/FOO.BIN \xC3\xC4\xC4");
  std::string longPath = "/" + std::string(100, 'a') + "/end.bin";
  std::string l = viewTitleFor(longPath);
  EXPECT_EQ(l.size(), 73u);
  // The last two positions are taken by a blank and the frame character, which leaves 63 for the
  // path: three dots and its last 60 characters.
  EXPECT_EQ(l.substr(8, 3), "...");
  EXPECT_EQ(l.substr(71), " \xC3");
  EXPECT_NE(l.find("/end.bin \xC3"), std::string::npos);
}

TEST(FileNames, ViewTitleShowsThePathThroughTheDisplayFunction) {
  // "é" (UTF-8) is 82h in the code page, "~" shows as "≈" and a stray byte
  // as "?"; the title keeps its 73 characters.
  std::string t = viewTitleFor("/data/caf\xC3\xA9~\xFF.bin");
  EXPECT_EQ(t.size(), 73u);
  EXPECT_EQ(t.substr(0, 27), "\xB4 FILE\xCD\x10/data/caf\x82\xF7?.bin \xC3\xC4");
  // A long path is cut after the conversion, by the characters shown.
  std::string accents;
  // Thirty accents are 60 bytes but only 30 characters on the screen.
  for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";
  std::string l = viewTitleFor("/" + std::string(40, 'a') + "/" + accents + ".bin");
  EXPECT_EQ(l.size(), 73u);
  EXPECT_EQ(l.substr(8, 3), "...");
  // The path shows as 76 characters, so its last 60 are kept: 25 letters, a slash, 30 accents and
  // ".bin". The accents begin at offset 37, so 26 of them remain from offset 41.
  EXPECT_EQ(l.substr(41, 32), std::string(26, '\x82') + ".bin \xC3");
}

}  // namespace
}  // namespace tavo::setup
