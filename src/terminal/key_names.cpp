/*
 * Translates both ways between text with names in angle brackets and key records that carry a
 * character code or a scan code. parseKeys walks the text and hands each bracketed name to
 * parseName, which tries the two name tables before the prefixed forms. keyName searches the same
 * tables in the other direction, so a new row serves both.
 */
#include "terminal/key_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tavo::terminal {

namespace {

// Alt-letter scan codes, indexed by letter - 'a' (the PC keyboard rows).
constexpr uint16_t ALT_SCANS[26] = {
    SCAN_ALT_A, SCAN_ALT_B, SCAN_ALT_C, SCAN_ALT_D, SCAN_ALT_E, SCAN_ALT_F, SCAN_ALT_G,
    SCAN_ALT_H, SCAN_ALT_I, SCAN_ALT_J, SCAN_ALT_K, SCAN_ALT_L, SCAN_ALT_M, SCAN_ALT_N,
    SCAN_ALT_O, SCAN_ALT_P, SCAN_ALT_Q, SCAN_ALT_R, SCAN_ALT_S, SCAN_ALT_T, SCAN_ALT_U,
    SCAN_ALT_V, SCAN_ALT_W, SCAN_ALT_X, SCAN_ALT_Y, SCAN_ALT_Z};

struct ScanName {
  const char* name;
  uint16_t scan;
};

// Names match case-sensitively. A scan code with no row here still has a notation: F11 (0x85) is
// written <scan:133> and read back through the scan: form.
constexpr ScanName SCAN_NAMES[] = {
    {"F1", SCAN_F1},          {"F2", SCAN_F2},
    {"F3", SCAN_F3},          {"F4", SCAN_F4},
    {"F5", SCAN_F5},          {"F6", SCAN_F6},
    {"F7", SCAN_F7},          {"F8", SCAN_F8},
    {"F9", SCAN_F9},          {"F10", SCAN_F10},
    {"Home", SCAN_HOME},      {"Up", SCAN_UP},
    {"PgUp", SCAN_PGUP},      {"Left", SCAN_LEFT},
    {"Right", SCAN_RIGHT},    {"End", SCAN_END},
    {"Down", SCAN_DOWN},      {"PgDn", SCAN_PGDN},
    {"Ins", SCAN_INS},        {"Del", SCAN_DEL},
    {"C-End", SCAN_CTRL_END}, {"C-Home", SCAN_CTRL_HOME},
    {"C-Ins", SCAN_CTRL_INS},
};

struct CharName {
  const char* name;
  uint16_t ch;
};

constexpr CharName CHAR_NAMES[] = {
    {"Esc", KEY_ESC},      {"Ret", KEY_ENTER}, {"Tab", KEY_TAB},
    {"BS", KEY_BACKSPACE}, {"lt", '<'},        {"Space", KEY_SPACE},
};

bool parseName(std::string_view name, NamedKey& out) {
  for (const auto& s : SCAN_NAMES) {
    if (name == s.name) {
      out.key = {0, s.scan};
      return true;
    }
  }
  for (const auto& c : CHAR_NAMES) {
    if (name == c.name) {
      out.key = {c.ch, 0};
      return true;
    }
  }
  if (name.size() == 3 && name.substr(0, 2) == "A-" &&
      std::isalpha(static_cast<unsigned char>(name[2]))) {
    out.key = {0, altLetterScan(name[2])};
    return true;
  }
  // Exactly two characters follow the prefix, read in base 16: x:1B gives 27. A non-hex character
  // stops strtol before the terminator, so the name stays unknown.
  if (name.size() == 4 && name.substr(0, 2) == "x:") {
    std::string hex(name.substr(2));
    char* end = nullptr;
    long v = std::strtol(hex.c_str(), &end, 16);
    if (*end == '\0') {
      out.key = {static_cast<uint16_t>(v), 0};
      return true;
    }
  }
  // A pause that is zero, negative or without leading digits returns false, and parseKeys then
  // takes the text literally.
  if (name.size() > 5 && name.substr(0, 5) == "wait:") {
    std::string ms(name.substr(5));
    out.waitMs = std::atoi(ms.c_str());
    return out.waitMs > 0;
  }
  if (name.size() > 5 && name.substr(0, 5) == "scan:") {
    std::string n(name.substr(5));
    out.key = {0, static_cast<uint16_t>(std::atoi(n.c_str()))};
    return true;
  }
  return false;
}

}  // namespace

uint16_t altLetterScan(char letter) {
  int c = std::tolower(static_cast<unsigned char>(letter));
  if (c < 'a' || c > 'z') return 0;
  return ALT_SCANS[c - 'a'];
}

char altScanLetter(uint16_t scan) {
  for (int i = 0; i < 26; ++i) {
    if (ALT_SCANS[i] == scan) return static_cast<char>('a' + i);
  }
  return 0;
}

std::vector<NamedKey> parseKeys(std::string_view text) {
  std::vector<NamedKey> keys;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '<') {
      size_t close = text.find('>', i + 1);
      if (close != std::string_view::npos) {
        NamedKey k;
        if (parseName(text.substr(i + 1, close - i - 1), k)) {
          keys.push_back(k);
          i = close + 1;
          continue;
        }
      }
    }
    // An unclosed or unknown name gives up only its '<' here and reading resumes at the next
    // character, so <<Up> becomes a plain '<' and then the Up key.
    keys.push_back({Key{static_cast<uint8_t>(text[i]), 0}, 0});
    ++i;
  }
  return keys;
}

std::string keyName(Key k) {
  if (k.ch != 0) {
    // The table goes before the printable range so that '<' comes out as <lt>; a bare one could
    // open a name when read back.
    for (const auto& c : CHAR_NAMES) {
      if (c.ch == k.ch) return std::string("<") + c.name + ">";
    }
    if (k.ch >= 0x20 && k.ch < 0x7F) return std::string(1, static_cast<char>(k.ch));
    char buf[16];
    // Two digits are needed because parseName accepts only that length: code 3 becomes <x:03>.
    std::snprintf(buf, sizeof buf, "<x:%02X>", k.ch & 0xFF);
    return buf;
  }
  for (const auto& s : SCAN_NAMES) {
    if (s.scan == k.scan) return std::string("<") + s.name + ">";
  }
  if (char l = altScanLetter(k.scan)) return std::string("<A-") + l + ">";
  return "<scan:" + std::to_string(k.scan) + ">";
}

}  // namespace tavo::terminal
