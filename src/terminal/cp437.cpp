#include "terminal/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavo::terminal {

namespace {

// The glyphs of 00h-1Fh (control codes drawn as symbols) and 7Fh-0FFh.
constexpr char32_t LOW[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h ◘○◙♂♀♪♫☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h ↑↓→←∟↔▲▼
};

constexpr char32_t HIGH[129] = {
    0x2302,                                                          // 7Fh ⌂
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h êëèïîìÄÅ
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h ÿÖÜ¢£¥₧ƒ
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h ¿⌐¬½¼¡«»
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h ╕╣║╗╝╜╛┐
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h ╚╔╩╦╠═╬╧
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h ╪┘┌█▄▌▐▀
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h ΦΘΩδ∞φε∩
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h °∙·√ⁿ²■
};

// Characters people type for a code-page-437 glyph that is drawn otherwise.
constexpr std::pair<char32_t, uint8_t> LOOK_ALIKES[] = {
    {0x03B2, 0xE1},  // β Greek small beta for ß
    {0x03BC, 0xE6},  // μ Greek small mu for µ
    {0x2126, 0xEA},  // Ω ohm sign
    {0x2211, 0xE4},  // ∑ n-ary summation
    {0x2205, 0xED},  // ∅ empty set
    {0x03D5, 0xED},  // ϕ phi symbol
    {0x2208, 0xEE},  // ∈ element of
};

using ReverseTable = std::array<std::pair<char32_t, uint8_t>, 255 - 0x5F + std::size(LOOK_ALIKES)>;

// Every non-ASCII glyph with its byte, sorted by code point for lookup.
const ReverseTable& reverseTable() {
  static const ReverseTable table = [] {
    ReverseTable t{};
    size_t n = 0;
    for (int b = 1; b < 0x20; ++b) t[n++] = {LOW[b], static_cast<uint8_t>(b)};
    for (int b = 0x7F; b <= 0xFF; ++b) t[n++] = {HIGH[b - 0x7F], static_cast<uint8_t>(b)};
    for (const auto& a : LOOK_ALIKES) t[n++] = a;
    std::stable_sort(t.begin(), t.begin() + n,
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp437ToUnicode(uint8_t ch) {
  if (ch < 0x20) return LOW[ch];
  if (ch < 0x7F) return ch;
  return HIGH[ch - 0x7F];
}

std::optional<uint8_t> unicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<uint8_t>(cp);
  if (cp < 0x80) return std::nullopt;
  const ReverseTable& t = reverseTable();
  auto it = std::lower_bound(t.begin(), t.end(), cp,
                             [](const auto& e, char32_t v) { return e.first < v; });
  if (it == t.end() || it->first != cp) return std::nullopt;
  return it->second;
}

char cp437ToAscii(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  if (ch == 0x00 || ch == 0xFF) return ' ';
  // Vertical lines: │ ║.
  if (ch == 0xB3 || ch == 0xBA) return '|';
  // Horizontal lines: ─ ═.
  if (ch == 0xC4 || ch == 0xCD) return '-';
  // The rest of 0B4h-0DAh: corners, tees and crosses of both frame kinds.
  if (ch >= 0xB4 && ch <= 0xDA) return '+';
  return '.';
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace tavo::terminal
