#include "terminal/key_decoder.h"

#include <cassert>

#include "terminal/cp437.h"
#include "terminal/key_names.h"

namespace tavo::terminal {

namespace {

constexpr uint8_t ESC = 0x1B;
// A control sequence longer than this is garbage: it is dropped rather than
// held for ever.
constexpr size_t MAX_SEQUENCE = 64;

bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool isParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }

// The numbers of a parameter text such as "1;5" (sub-parameters after ':'
// ignored); a missing number is 0.
struct Params {
  int value[4] = {0, 0, 0, 0};
  int count = 0;
};

Params parseParams(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  p.count = 1;
  bool inSub = false;
  for (char c : text) {
    if (c == ';') {
      if (p.count == 4) break;
      ++p.count;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9' && !inSub) {
      int& v = p.value[p.count - 1];
      if (v < 100000) v = v * 10 + (c - '0');
    }
  }
  return p;
}

// The modifier bits of an xterm modifier number (1 + shift 1, alt 2, ctrl
// 4, meta 8); meta counts as Alt.
int modifierBits(int modifier) {
  if (modifier < 2) return 0;
  int bits = modifier - 1;
  return (bits & 7) | ((bits & 8) != 0 ? 2 : 0);
}

// The keys whose final letter is the same after "Esc [" and "Esc O": the
// arrows (lower case: rxvt's shifted forms), Home, End and F1-F4; 0 for
// other letters.
uint16_t cursorOrFunctionScan(char final) {
  switch (final) {
    case 'A':
    case 'a': return SCAN_UP;
    case 'B':
    case 'b': return SCAN_DOWN;
    case 'C':
    case 'c': return SCAN_RIGHT;
    case 'D':
    case 'd': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return static_cast<uint16_t>(SCAN_F1 + final - 'P');
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::feed(const uint8_t* bytes, size_t n) {
  buf_.append(reinterpret_cast<const char*>(bytes), n);
}

void KeyDecoder::feed(std::string_view bytes) { buf_.append(bytes); }

void KeyDecoder::clear() {
  buf_.clear();
  pos_ = 0;
}

std::optional<Key> KeyDecoder::next(bool timedOut) {
  std::optional<Key> result;
  while (pos_ < buf_.size()) {
    Step st = decode(std::string_view(buf_).substr(pos_), timedOut);
    if (st.kind == Kind::NeedMore) break;
    assert(st.length > 0);
    pos_ += st.length;
    if (st.kind == Kind::Key) {
      result = st.key;
      break;
    }
  }
  if (pos_ == buf_.size()) {
    clear();
  } else if (pos_ > 4096) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  return result;
}

KeyDecoder::Step KeyDecoder::decode(std::string_view s, bool timedOut) const {
  auto b = static_cast<uint8_t>(s[0]);
  if (b == ESC) return decodeEscape(s, timedOut);
  if (b < 0x20 || b == 0x7F) {
    switch (b) {
      case 0x00: return {Kind::Key, 1, {0, SCAN_CTRL_2}};
      case 0x7F: return {Kind::Key, 1, {KEY_BACKSPACE, 0}};  // Backspace as DEL
      case '\n': return {Kind::Key, 1, {KEY_ENTER, 0}};
      default: return {Kind::Key, 1, {b, 0}};
    }
  }
  if (b < 0x80) return {Kind::Key, 1, {b, 0}};
  if (meta_) return metaByte(b);
  if (utf8_) {
    Step step = decodeUtf8(s, timedOut);
    if (step.kind != Kind::Invalid) return step;
    // A byte that cannot begin UTF-8 text here is the meta bit, if the
    // terminal sends it; else it is dropped with what it spoiled.
    return metaFallback_ ? metaByte(b) : Step{Kind::Skip, step.length, {}};
  }
  return {Kind::Skip, 1, {}};
}

KeyDecoder::Step KeyDecoder::metaByte(uint8_t b) {
  auto c = static_cast<uint8_t>(b & 0x7F);
  if (isLetter(c)) return {Kind::Key, 1, {0, altLetterScan(static_cast<char>(c))}};
  return {Kind::Skip, 1, {}};
}

KeyDecoder::Step KeyDecoder::decodeEscape(std::string_view s, bool timedOut) const {
  const Step loneEsc{Kind::Key, 1, {KEY_ESC, 0}};
  if (s.size() == 1) return timedOut ? loneEsc : Step{Kind::NeedMore, 0, {}};
  auto c = static_cast<uint8_t>(s[1]);
  if (c == '[') return decodeCsi(s, timedOut);
  if (c == 'O') return decodeSs3(s, timedOut);
  if (c == ESC) {
    // Esc Esc: two Esc keys, or (rxvt) Alt with a cursor or function key,
    // which is read as the plain key.
    if (s.size() == 2) return timedOut ? loneEsc : Step{Kind::NeedMore, 0, {}};
    if (s[2] != '[' && s[2] != 'O') return loneEsc;
    Step inner = decodeEscape(s.substr(1), timedOut);
    if (inner.kind == Kind::NeedMore) return inner;
    if (inner.length < 3) return loneEsc;
    return {inner.kind, inner.length + 1, inner.key};
  }
  if (isLetter(c)) return {Kind::Key, 2, {0, altLetterScan(static_cast<char>(c))}};
  // Alt with a key that has no Alt record of its own: dropped whole.
  Step inner = decode(s.substr(1), timedOut);
  if (inner.kind == Kind::NeedMore) return inner;
  return {Kind::Skip, inner.length + 1, {}};
}

KeyDecoder::Step KeyDecoder::decodeCsi(std::string_view s, bool timedOut) const {
  const Step more{Kind::NeedMore, 0, {}};
  const Step skipAll{Kind::Skip, s.size(), {}};
  // A lone "Esc [" after the timeout is Esc followed by a typed '['.
  if (s.size() == 2) return timedOut ? Step{Kind::Key, 1, {KEY_ESC, 0}} : more;
  if (s[2] == '[') {
    // Linux console F1-F5: Esc [ [ A .. Esc [ [ E.
    if (s.size() == 3) return timedOut ? skipAll : more;
    auto f = static_cast<uint8_t>(s[3]);
    if (!isFinal(f)) return {Kind::Skip, 3, {}};
    if (f >= 'A' && f <= 'E') return {Kind::Key, 4, {0, static_cast<uint16_t>(SCAN_F1 + f - 'A')}};
    return {Kind::Skip, 4, {}};
  }
  if (s[2] == 'M') {
    // A mouse report: three raw bytes follow.
    if (s.size() < 6) return timedOut ? skipAll : more;
    return {Kind::Skip, 6, {}};
  }
  size_t i = 2;
  while (i < s.size() && isParameter(static_cast<uint8_t>(s[i]))) ++i;
  size_t paramEnd = i;
  // Intermediates; '$' is not one here, as rxvt ends Shift forms with it.
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F && s[i] != '$') ++i;
  if (i == s.size()) {
    if (i >= MAX_SEQUENCE) return skipAll;
    return timedOut ? skipAll : more;
  }
  auto final = static_cast<uint8_t>(s[i]);
  if (!isFinal(final) && final != '$') return {Kind::Skip, i, {}};
  const size_t length = i + 1;
  const Step skip{Kind::Skip, length, {}};
  std::string_view paramText = s.substr(2, paramEnd - 2);
  if (paramEnd != i) return skip;
  if (!paramText.empty() && paramText[0] >= '<') return skip;  // private forms
  Params p = parseParams(paramText);
  // rxvt ends Ctrl forms with '^', Ctrl+Shift ones with '@' and Shift ones
  // with '$'; xterm puts the modifier in the second number.
  int mods = modifierBits(p.count >= 2 ? p.value[1] : 1);
  if (final == '^' || final == '@') mods |= 4;
  if (final == '$' || final == '@') mods |= 1;
  auto key = [length, mods](uint16_t scan) {
    return Step{Kind::Key, length, {0, modifiedScan(scan, mods)}};
  };
  if (uint16_t scan = cursorOrFunctionScan(final)) return key(scan);
  switch (final) {
    case 'Z': return key(SCAN_SHIFT_TAB);
    case '~':
    case '^':
    case '$':
    case '@': break;
    default: return skip;
  }
  // The "number ~" keys.
  const int n = p.value[0];
  if (n >= 11 && n <= 15) return key(static_cast<uint16_t>(SCAN_F1 + n - 11));
  if (n >= 17 && n <= 21) return key(static_cast<uint16_t>(SCAN_F1 + 5 + n - 17));
  switch (n) {
    case 1:
    case 7: return key(SCAN_HOME);
    case 4:
    case 8: return key(SCAN_END);
    case 2: return key(SCAN_INS);
    case 3: return key(SCAN_DEL);
    case 5: return key(SCAN_PGUP);
    case 6: return key(SCAN_PGDN);
    case 23: return key(SCAN_F11);
    case 24: return key(SCAN_F12);
    default: return skip;
  }
}

KeyDecoder::Step KeyDecoder::decodeSs3(std::string_view s, bool timedOut) const {
  const Step altO{Kind::Key, 2, {0, altLetterScan('o')}};
  if (s.size() == 2) return timedOut ? altO : Step{Kind::NeedMore, 0, {}};
  size_t i = 2;
  while (i < s.size() && isParameter(static_cast<uint8_t>(s[i]))) ++i;
  if (i == s.size()) {
    if (i >= MAX_SEQUENCE || timedOut) return {Kind::Skip, s.size(), {}};
    return {Kind::NeedMore, 0, {}};
  }
  auto final = static_cast<uint8_t>(s[i]);
  if (!isFinal(final) && final != ' ') return i == 2 ? altO : Step{Kind::Skip, i, {}};
  const size_t length = i + 1;
  // Old xterms put the modifier alone: Esc O 5 H.
  Params p = parseParams(s.substr(2, i - 2));
  const int mods = modifierBits(p.count == 1 ? p.value[0] : p.count >= 2 ? p.value[1] : 1);
  auto key = [length, mods](uint16_t scan) {
    return Step{Kind::Key, length, {0, modifiedScan(scan, mods)}};
  };
  auto ch = [length](uint16_t c) { return Step{Kind::Key, length, {c, 0}}; };
  if (uint16_t scan = cursorOrFunctionScan(final)) return key(scan);
  switch (final) {
    // The keypad in application mode.
    case 'M': return ch(KEY_ENTER);
    case 'I': return ch(9);
    case 'X': return ch('=');
    case ' ': return ch(' ');
    default: break;
  }
  if (final >= 'j' && final <= 'y')
    return ch(static_cast<uint16_t>("*+,-./0123456789"[final - 'j']));
  return {Kind::Skip, length, {}};
}

KeyDecoder::Step KeyDecoder::decodeUtf8(std::string_view s, bool timedOut) const {
  auto b = static_cast<uint8_t>(s[0]);
  size_t need;
  char32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    cp = b & 0x07;
  } else {
    return {Kind::Invalid, 1, {}};
  }
  for (size_t k = 1; k < need; ++k) {
    if (k >= s.size())
      return timedOut ? Step{Kind::Invalid, s.size(), {}} : Step{Kind::NeedMore, 0, {}};
    auto c = static_cast<uint8_t>(s[k]);
    uint8_t lo = 0x80;
    uint8_t hi = 0xBF;
    // Second-byte limits that rule out overlong forms, surrogates and code
    // points above U+10FFFF.
    if (k == 1) {
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (c < lo || c > hi) return {Kind::Invalid, k, {}};
    cp = cp << 6 | (c & 0x3F);
  }
  std::optional<uint8_t> ch = unicodeToCp437(cp);
  if (!ch) return {Kind::Skip, need, {}};
  return {Kind::Key, need, {*ch, 0}};
}

}  // namespace tavo::terminal
