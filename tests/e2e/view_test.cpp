// Viewing a file named on the command line in the real program: View, PgDn,
// GoTo and F10 back to the bar, with control and high bytes drawn as their
// glyphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

constexpr std::string_view BAR_WITH_FILE = "    setUp           View           Edit          Print";

// The main bar offering View, waiting for a key.
bool barShown(const VirtualScreen& t) {
  return t.textAt(2, 3, BAR_WITH_FILE) && t.rowText(25).find(MAIN_HINTS) != std::string::npos;
}

// 00h and FFh are drawn blank, as a space or a no-break space.
bool blankGlyph(const std::string& glyph) { return glyph == " " || glyph == "\u00A0"; }

TEST(View, PagesThroughAFileNamedOnTheCommandLine) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-view-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  {
    std::string content("\x00\x01\x0D\x1A\xB0\xFF", 6);
    for (int i = 6; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    std::ofstream(dir + "/SAMPLE.BIN", std::ios::binary) << content;
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "SAMPLE.BIN"};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();
    ASSERT_TRUE(t.textAt(6, 19, "Size═►1000")) << t.dump();

    t.send("v");
    // The display block and its key hints may reach the terminal in more
    // than one read: the screen is looked at once its last row is there.
    ASSERT_TRUE(t.waitFor([&] {
      return t.textAt(4, 3, "      0 │00 01 0D 1A│B0 FF 67 68│") && t.textAt(23, 3, "    304 │") &&
             t.textAt(25, 1, "F1►Help│F3►GoTo");
    })) << t.dump();
    EXPECT_TRUE(t.textAt(3, 4, "┤ FILE═►")) << t.dump();
    EXPECT_TRUE(t.textAt(3, 12, std::filesystem::canonical(dir).string() + "/SAMPLE.BIN ├"))
        << t.dump();
    EXPECT_TRUE(blankGlyph(t.cellText(61, 4))) << t.dump();
    EXPECT_EQ(t.cellText(62, 4), "☺");
    EXPECT_EQ(t.cellText(63, 4), "♪");
    EXPECT_EQ(t.cellText(64, 4), "→");
    EXPECT_EQ(t.cellText(65, 4), "░");
    EXPECT_TRUE(blankGlyph(t.cellText(66, 4))) << t.dump();
    EXPECT_TRUE(t.textAt(4, 67, "ghijklmnop")) << t.dump();
    EXPECT_TRUE(t.textAt(23, 3, "    304 │")) << t.dump();
    // The marker: (0 + 320) x 19 / 1000 = 6.08, row 10.
    EXPECT_EQ(t.cellText(78, 10), "♦") << t.dump();
    EXPECT_TRUE(t.textAt(25, 1, "F1►Help│F3►GoTo")) << t.dump();

    // (320 + 320) x 19 / 1000 = 12.16: row 16.
    t.sendKey(VTERM_KEY_PAGEDOWN);
    ASSERT_TRUE(t.waitForText(4, 3, "    320 │")) << t.dump();
    EXPECT_EQ(t.cellText(78, 16), "♦") << t.dump();
    EXPECT_EQ(t.cellText(78, 10), "│") << t.dump();

    // GoTo: the digits of 320 are typed over with 960; the block there is
    // short, and the rows after its end are blank.
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(3)));
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│ESC►Cancel")) << t.dump();
    t.send("960\r");
    ASSERT_TRUE(t.waitForText(4, 3, "    960 │")) << t.dump();
    EXPECT_TRUE(t.textAt(6, 3, "    992 │")) << t.dump();
    EXPECT_TRUE(t.textAt(7, 3, std::string(75, ' '))) << t.dump();
    EXPECT_TRUE(t.textAt(23, 3, std::string(75, ' '))) << t.dump();

    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();
    EXPECT_FALSE(t.textAt(4, 3, "    960 │")) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::filesystem::remove_all(dir);
}

// GoTo reads "0x140" and "140h" as the hexadecimal 140h, 320; a text that
// is neither reads as decimal up to its first other character.
TEST(View, GoToTakesHexadecimalOffsets) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-view-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  {
    std::string content;
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    std::ofstream(dir + "/SAMPLE.BIN", std::ios::binary) << content;
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "SAMPLE.BIN"};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();
    t.send("v");
    ASSERT_TRUE(t.waitFor([&] {
      return t.textAt(4, 3, "      0 │") && t.textAt(25, 1, "F1►Help│F3►GoTo");
    })) << t.dump();
    struct Step {
      const char* typed;
      const char* first;  // the first row's offset afterwards
    };
    const Step steps[] = {{"0x140", "    320 │"},
                          {"12ab", "     12 │"},
                          {"140h", "    320 │"},
                          {"3C0H", "    960 │"},
                          {"0X10", "     16 │"}};
    for (const Step& s : steps) {
      SCOPED_TRACE(s.typed);
      t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(3)));
      ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│ESC►Cancel")) << t.dump();
      // Ctrl+End clears the field; then the text and Enter.
      t.sendKey(VTERM_KEY_END, VTERM_MOD_CTRL);
      t.send(std::string(s.typed) + "\r");
      ASSERT_TRUE(t.waitFor([&] {
        return t.textAt(4, 3, s.first) && t.textAt(25, 1, "F1►Help│F3►GoTo");
      })) << t.dump();
    }
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e
