// Editing a file in the real program: the Edit menu, Edit the file, a byte
// typed as hexadecimal digits and one as a character, PgDn and "Write it",
// F10 back to the bar; the file on disk then holds the change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/harness.h"
#include "e2e/tavo_screen.h"

namespace tavo::e2e {
namespace {

constexpr std::string_view BAR_WITH_FILE = "    setUp           View           Edit          Print";

bool barShown(const VirtualScreen& t) {
  return t.textAt(2, 3, BAR_WITH_FILE) && t.rowText(25).find(MAIN_HINTS) != std::string::npos;
}

TEST(Edit, TypedBytesAreWrittenBackWhenTheUserSaysSo) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-edit-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/SAMPLE.BIN";
  std::string content;
  for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
  std::ofstream(path, std::ios::binary) << content;
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "SAMPLE.BIN"};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();

    t.send("e");
    ASSERT_TRUE(t.waitForText(5, 34, " Edit the file")) << t.dump();
    t.send("e");
    ASSERT_TRUE(t.waitForText(4, 3, "      0 │61 62 63 64│")) << t.dump();
    ASSERT_TRUE(t.waitForText(25, 1, "F1►Help│F2►Hx/AS")) << t.dump();

    // 42h over the first byte on the hexadecimal side, then Z on the
    // character side over the second.
    t.send("42");
    ASSERT_TRUE(t.waitForText(4, 12, "42 62")) << t.dump();
    EXPECT_TRUE(t.textAt(4, 61, "Bbc")) << t.dump();
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(2)));
    t.send("Z");
    ASSERT_TRUE(t.waitForText(4, 12, "42 5A 63")) << t.dump();
    EXPECT_TRUE(t.textAt(4, 61, "BZc")) << t.dump();
    EXPECT_EQ(readFile(path), content) << "nothing is written before the question";

    t.sendKey(VTERM_KEY_PAGEDOWN);
    ASSERT_TRUE(t.waitFor([&] {
      return t.rowText(12).find("┤ This DISPLAY BLOCK MODIFIED ├") != std::string::npos;
    })) << t.dump();
    EXPECT_TRUE(t.textAt(13, 31, " Ignore changes")) << t.dump();
    EXPECT_TRUE(t.textAt(14, 31, " Write it")) << t.dump();
    t.send("w");
    ASSERT_TRUE(t.waitForText(4, 3, "    320 │")) << t.dump();

    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  std::string expected = content;
  expected[0] = 'B';
  expected[1] = 'Z';
  EXPECT_EQ(readFile(path), expected);
  std::filesystem::remove_all(dir);
}

// Right on the last byte moves past it; Ins there adds bytes at the end of
// the file.
TEST(Edit, InsAfterTheLastByteAppends) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavo-e2e-edit-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/SHORT.BIN";
  std::ofstream(path, std::ios::binary) << "ABCDEFGH";
  {
    Options o;
    o.workDir = dir;
    o.args = {"/G0", "SHORT.BIN"};
    Terminal t(o);
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();
    t.send("e");
    ASSERT_TRUE(t.waitForText(5, 34, " Edit the file")) << t.dump();
    t.send("e");
    ASSERT_TRUE(t.waitForText(4, 3, "      0 │41 42 43 44│45 46 47 48│")) << t.dump();
    t.sendKey(VTERM_KEY_END);
    t.sendKey(VTERM_KEY_RIGHT);
    t.sendKey(VTERM_KEY_INS);
    ASSERT_TRUE(t.waitFor([&] { return t.rowText(6).find("Position 8") != std::string::npos; }))
        << t.dump();
    t.send("3\r");
    ASSERT_TRUE(t.waitForText(4, 12, "41 42 43 44│45 46 47 48│00 00 00")) << t.dump();
    t.sendKey(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    ASSERT_TRUE(t.waitFor([&] { return barShown(t); })) << t.dump();
    t.send("x\r");
    EXPECT_EQ(t.waitExit(), 0) << t.dump();
  }
  EXPECT_EQ(readFile(path), std::string("ABCDEFGH\0\0\0", 11));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavo::e2e
