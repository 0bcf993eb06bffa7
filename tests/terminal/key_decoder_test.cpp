/*
 * Checks how terminal input bytes become PC keys. A test feeds bytes to a KeyDecoder and calls
 * next() until it has no key to give; next(false) leaves an unfinished sequence waiting, while
 * next(true) says that the Esc timeout has passed and settles it. Keys are compared as text,
 * through keyName. One large table covers the default settings, and the tests after it cover the
 * held state and the meta and UTF-8 settings.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/key_names.h"

namespace tavo::terminal {
namespace {

// One run of the decoder. The split into pieces is part of the test, since a sequence may be cut
// at any read.
struct Case {
  const char* what;
  std::vector<std::string> pieces;  // bytes as they arrive, read by read
  bool timeout;                     // the Esc timeout passes after the last piece
  const char* keys;                 // expected keys in named-key notation
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Feeds the pieces one by one, taking every whole key after each, then lets
// the timeout pass if asked.
std::string decodeAll(KeyDecoder& d, const Case& c) {
  std::string got;
  // Taking the keys after each piece, not once at the end, makes the decoder face a partial
  // sequence as it would in use. With "\x1b" and then "[A", the first round must give nothing, or
  // Esc would appear before the Up key.
  for (const std::string& piece : c.pieces) {
    d.feed(piece);
    while (auto k = d.next(false)) got += keyName(*k);
  }
  // Without the timeout, whatever is still held stays in the decoder and is missing from the
  // result, which is how a row shows that a lone Esc waits.
  if (c.timeout) {
    while (auto k = d.next(true)) got += keyName(*k);
  }
  return got;
}

// Passing the expected keys through parseKeys and keyName gives them the same spelling as the
// decoded ones, so a row may use any notation that parseKeys accepts.
std::string names(const char* keys) {
  std::string s;
  for (const NamedKey& k : parseKeys(keys)) s += keyName(k.key);
  return s;
}

// In the xterm forms the modifier number is 1 plus Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl, 6
// Ctrl+Shift and 7 Ctrl+Alt. An X10 mouse report is followed by three raw bytes, so of "\x1b[M
// !!z" only z is text. Some literals are split, as in "\x1b" "a", because a hex escape would
// otherwise take the following letter as a digit. The row for character 0 gives a length, since a
// plain literal would end at the zero byte.
const Case CASES[] = {
    // xterm and VTE (gnome-terminal).
    {"xterm F1-F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, false, "<F1><F2><F3><F4>"},
    {"xterm F5-F10",
     {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
     false,
     "<F5><F6><F7><F8><F9><F10>"},
    {"cursor keys, normal mode", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, false, "<Up><Down><Right><Left>"},
    {"cursor keys, application mode",
     {"\x1bOA\x1bOB\x1bOC\x1bOD"},
     false,
     "<Up><Down><Right><Left>"},
    {"xterm Home End", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, false, "<Home><End><Home><End>"},
    {"editing keypad", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, false, "<Ins><Del><PgUp><PgDn>"},
    {"xterm Ctrl+Home Ctrl+End Ctrl+Ins",
     {"\x1b[1;5H\x1b[1;5F\x1b[2;5~"},
     false,
     "<C-Home><C-End><C-Ins>"},
    {"Ctrl+Shift and Ctrl+Alt count as Ctrl",
     {"\x1b[1;6H\x1b[1;7F\x1b[2;6~"},
     false,
     "<C-Home><C-End><C-Ins>"},
    {"old xterm modifier alone", {"\x1bO5H\x1bO5F"}, false, "<C-Home><C-End>"},
    // Shift leaves a cursor key plain; Ctrl and Alt, and Shift on a function
    // key, give the PC's own codes, so that Shift+F5 is not F5.
    {"modified keys give their own codes",
     {"\x1b[1;2A\x1b[1;5C\x1b[1;3H\x1b[1;2F\x1b[3;5~\x1b[5;5~\x1b[1;2P\x1b[15;2~\x1b[2;2~"
      "\x1b[1;5D\x1b[6;5~\x1b[1;3B\x1b[13;5~\x1b[15;3~"},
     false,
     "<Up><scan:116><scan:151><End><scan:147><scan:132><scan:84><scan:88><Ins>"
     "<scan:115><scan:118><scan:160><scan:96><scan:108>"},
    // tmux and screen.
    {"screen Home End", {"\x1b[1~\x1b[4~"}, false, "<Home><End>"},
    // rxvt and urxvt.
    {"rxvt F1-F4", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}, false, "<F1><F2><F3><F4>"},
    {"rxvt Home End", {"\x1b[7~\x1b[8~"}, false, "<Home><End>"},
    {"rxvt Ctrl forms", {"\x1b[7^\x1b[8^\x1b[2^"}, false, "<C-Home><C-End><C-Ins>"},
    {"rxvt Ctrl+Shift forms", {"\x1b[7@\x1b[8@"}, false, "<C-Home><C-End>"},
    {"rxvt Shift forms", {"\x1b[7$\x1b[2$\x1b[3$"}, false, "<Home><Ins><Del>"},
    {"rxvt Shift and Ctrl cursor keys",
     {"\x1b[a\x1b[d\x1bOb\x1bOc"},
     false,
     "<Up><Left><Down><Right>"},
    {"rxvt Alt with a cursor key", {"\x1b\x1b[A\x1b\x1bOP"}, false, "<Up><F1>"},
    // The Linux console.
    {"linux F1-F5", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}, false, "<F1><F2><F3><F4><F5>"},
    {"linux F6 and Home End", {"\x1b[17~\x1b[1~\x1b[4~"}, false, "<F6><Home><End>"},
    // Sequences that arrive in pieces.
    {"Esc, then the rest", {"\x1b", "[A"}, false, "<Up>"},
    {"byte by byte", {"\x1b", "[", "1", ";", "5", "H"}, false, "<C-Home>"},
    {"SS3 in pieces", {"\x1b", "O", "P"}, false, "<F1>"},
    {"linux F-key in pieces", {"\x1b[", "[", "C"}, false, "<F3>"},
    {"text around a sequence", {"ab\x1b[", "Ac"}, false, "ab<Up>c"},
    // Esc and Alt.
    {"lone Esc after the timeout", {"\x1b"}, true, "<Esc>"},
    {"lone Esc waits without the timeout", {"\x1b"}, false, ""},
    {"two Esc keys", {"\x1b\x1b"}, true, "<Esc><Esc>"},
    {"Esc [ cut short is Esc and [", {"\x1b["}, true, "<Esc>["},
    {"Esc O cut short is Alt+O", {"\x1bO"}, true, "<A-o>"},
    {"a cut-off sequence is dropped", {"\x1b[1;5"}, true, ""},
    {"Alt+letter",
     {"\x1bx\x1bQ\x1b"
      "a"},
     false,
     "<A-x><A-q><A-a>"},
    {"Alt+O followed by Enter", {"\x1bO\r"}, false, "<A-o><Ret>"},
    {"Alt with a non-letter is dropped", {"\x1b!\x1b\r\x1b\x7f\x1b\xc3\xa9z"}, false, "z"},
    {"meta bit is text while meta mode is off", {"\xe1"}, true, ""},
    // Control keys.
    {"Enter as CR or LF", {"\r\n"}, false, "<Ret><Ret>"},
    {"Backspace as DEL or ^H", {"\x7f\x08"}, false, "<BS><BS>"},
    {"Tab and Ctrl letters as typed", {"\t\x03\x01\x1a"}, false, "<Tab><x:03><x:01><x:1A>"},
    {"Ctrl+2 is character 0 with scan 3", {std::string("\0", 1)}, false, "<scan:3>"},
    {"keypad in application mode", {"\x1bOM\x1bOk\x1bOp\x1bOy"}, false, "<Ret>+09"},
    // Sequences without a key are swallowed whole.
    {"unknown number", {"\x1b[99~x"}, false, "x"},
    {"unknown final", {"\x1b[1;5Ex\x1bOzy"}, false, "xy"},
    {"private reply", {"\x1b[?1;2c"}, false, ""},
    {"SGR mouse report", {"\x1b[<0;10;5M"}, false, ""},
    {"X10 mouse report", {"\x1b[M !!z"}, false, "z"},
    {"focus and paste marks", {"\x1b[I\x1b[O\x1b[200~q\x1b[201~"}, false, "q"},
    {"intermediate bytes", {"\x1b[1 q"}, false, ""},
    {"linux unknown", {"\x1b[[Zk"}, false, "k"},
    {"huge parameters still parse", {"\x1b[" + std::string(100, '1') + "A"}, false, "<Up>"},
    {"a sequence broken by a control byte", {"\x1b[1;\r"}, false, "<Ret>"},
    // UTF-8 text becomes code page 437.
    {"e acute and pound", {"\xc3\xa9\xc2\xa3"}, false, "<x:82><x:9C>"},
    {"box drawing and Greek", {"\xe2\x95\x94\xce\xb1"}, false, "<x:C9><x:E0>"},
    {"look-alike beta", {"\xce\xb2"}, false, "<x:E1>"},
    {"character split over reads", {"\xc3", "\xa9", "\xe2\x96", "\x91"}, false, "<x:82><x:B0>"},
    {"no code-page-437 byte: dropped",
     {"\xe2\x82\xac"
      "a\xf0\x9f\x98\x80"
      "b"},
     false,
     "ab"},
    {"cut-off character dropped after the timeout", {"\xc3"}, true, ""},
    {"lead byte without continuation", {"\xc3("}, false, "("},
    {"overlong form", {"\xc0\xaf\xe0\x80\xafz"}, false, "z"},
    {"surrogate and beyond U+10FFFF", {"\xed\xa0\x80\xf4\x90\x80\x80z"}, false, "z"},
    {"stray continuation bytes", {"\x80\xbfz"}, false, "z"},
};

// Empty on purpose: it ties the table's row type to the test below.
class KeyDecoderCase : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderCase, DecodesToKeys) {
  const Case& c = GetParam();
  KeyDecoder d;
  EXPECT_EQ(decodeAll(d, c), names(c.keys)) << c.what;
  // The timeout must leave nothing held. Without it the check would be wrong, because a row such
  // as the lone Esc rightly ends with a byte still waiting.
  if (c.timeout) {
    EXPECT_FALSE(d.pending()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderCase, ::testing::ValuesIn(CASES));

// The bytes "\x1b[1;5" could still become several keys, so next(false) gives none and pending()
// stays true, telling the caller that a timeout is needed. The final F then decides on Ctrl+End,
// and the held bytes are gone.
TEST(KeyDecoder, PartialSequenceIsHeldUntilComplete) {
  KeyDecoder d;
  d.feed("\x1b[1;5");
  EXPECT_FALSE(d.next(false).has_value());
  EXPECT_TRUE(d.pending());
  d.feed("F");
  EXPECT_EQ(d.next(false), (Key{0, SCAN_CTRL_END}));
  EXPECT_FALSE(d.pending());
}

// The held Esc must not delay the x typed before it. The same Esc then gives no key until
// next(true) reports the timeout, and comes out as character 27.
TEST(KeyDecoder, KeysBeforeAPartialSequenceComeOutFirst) {
  KeyDecoder d;
  d.feed("x\x1b");
  EXPECT_EQ(d.next(false), (Key{'x', 0}));
  EXPECT_FALSE(d.next(false).has_value());
  EXPECT_EQ(d.next(true), (Key{27, 0}));
}

TEST(KeyDecoder, EndlessSequenceIsNotHeldForEver) {
  KeyDecoder d;
  // There is no final byte here, so waiting for one would swallow all later typing. The decoder
  // gives up on these 202 bytes, whereas the table's row with 100 digits and a final A, 103 bytes
  // in all, must still parse. The z that follows is then plain text again.
  d.feed("\x1b[" + std::string(200, '1'));
  EXPECT_FALSE(d.next(false).has_value());
  EXPECT_FALSE(d.pending());
  d.feed("z");
  EXPECT_EQ(d.next(false), (Key{'z', 0}));
}

// In meta mode a high byte is 80h plus the character typed with Alt, and a byte gives a key here
// only if that character is a letter. C3h A9h shows the difference: as UTF-8 it is é, byte 82h,
// but in meta mode C3h is 80h + 'C' and gives Alt+C, while A9h is 80h + ')' and gives nothing.
TEST(KeyDecoder, MetaModeMakesHighBytesAlt) {
  struct MetaCase {
    std::string bytes;
    bool meta;
    const char* keys;
  };
  const MetaCase cases[] = {
      {"\xe1", true, "<A-a>"},        // 80h | 'a'
      {"\xd8", true, "<A-x>"},        // 80h | 'X'
      {"\xa1", true, ""},             // 80h | '!': no Alt record
      {"\xc3\xa9", false, "<x:82>"},  // without meta mode, UTF-8 text
      {"\xc3\xa9", true, "<A-c>"},    // with it, no longer text
  };
  for (const MetaCase& c : cases) {
    // A new decoder for each row, so that neither the mode nor held bytes carry over.
    KeyDecoder d;
    d.setMetaMode(c.meta);
    d.feed(c.bytes);
    std::string got;
    while (auto k = d.next(true)) got += keyName(*k);
    EXPECT_EQ(got, names(c.keys)) << c.bytes;
  }
}

// With the meta fallback (a terminal that sends meta, in a UTF-8 locale),
// UTF-8 text stays text and only the bytes that cannot be UTF-8 are Alt.
TEST(KeyDecoder, MetaFallbackLeavesUtf8TextAlone) {
  // F8h and C1h can never start valid UTF-8, so they are Alt at once. E1h can start a three-byte
  // character, so it has to wait: a following x or the timeout proves that it was 80h + 'a'. In
  // the cut sequence F0h becomes Alt+P, 9Fh is dropped and the q is kept as text.
  const Case cases[] = {
      {"F8h is Alt-x", {"\xf8"}, false, "<A-x>"},
      {"C1h is Alt-A, not the start of a character", {"\xc1q"}, false, "<A-a>q"},
      {"UTF-8 text stays text", {"\xc3\xa9z"}, false, "<x:82>z"},
      {"text split between reads", {"\xc3", "\xa9"}, false, "<x:82>"},
      {"a lead byte then a plain byte", {"\xe1x"}, false, "<A-a>x"},
      {"a lead byte alone until the timeout", {"\xe1"}, true, "<A-a>"},
      {"a lead byte waits for the rest", {"\xe1"}, false, ""},
      {"a cut sequence: its lead is Alt, the rest dropped", {"\xf0\x9fq"}, true, "<A-p>q"},
      {"a meta byte without a letter is dropped", {"\xa1z"}, false, "z"},
  };
  for (const Case& c : cases) {
    // The row that ends with a waiting lead byte would spoil the next one if they shared a
    // decoder.
    KeyDecoder d;
    d.setMetaFallback(true);
    EXPECT_EQ(decodeAll(d, c), names(c.keys)) << c.what;
  }
  // Without it, the same bytes are dropped as before.
  KeyDecoder d;
  d.feed("\xf8\xe1x");
  std::string got;
  while (auto k = d.next(true)) got += keyName(*k);
  EXPECT_EQ(got, "x");
}

// With UTF-8 off, C3h A9h is not joined into é, and as neither meta setting is on, the two bytes
// are not Alt keys either. The q shows that dropping them does not take the plain byte after them.
TEST(KeyDecoder, WithoutUtf8HighBytesAreDropped) {
  KeyDecoder d;
  d.setUtf8(false);
  d.feed("\xc3\xa9q");
  std::string got;
  while (auto k = d.next(true)) got += keyName(*k);
  EXPECT_EQ(got, "q");
}

}  // namespace
}  // namespace tavo::terminal
