// Terminal input bytes to key records. A pure class: the host feeds it the
// bytes it reads and asks for keys; a sequence that has only partly arrived
// waits for more, until the host says that the Esc timeout has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/host.h"

namespace tavo::terminal {

// Shift+Tab (not a key the program handles, but a PC key record).
// Ctrl+2 (the byte 00h): the PC gives character 0 with this scan code.
inline constexpr uint16_t SCAN_CTRL_2 = 3;

class KeyDecoder {
 public:
  // Meta mode: a byte with bit 7 set is Alt with the byte's lower seven bits
  // (for terminals set to send meta that way). Off by default, since such
  // bytes are UTF-8 text.
  void setMetaMode(bool on) { meta_ = on; }
  // UTF-8 input: non-ASCII characters become their code-page-437 byte. Off
  // (a terminal in another encoding), bytes above 7Fh are dropped.
  void setUtf8(bool on) { utf8_ = on; }
  // Meta where it cannot be text: with UTF-8 input, a byte with bit 7 set
  // that does not begin a well-formed UTF-8 sequence (F8h, or E1h followed
  // by a plain byte or by nothing within the Esc timeout) is Alt with its
  // lower seven bits, while UTF-8 text stays text. For terminals whose
  // entry says that they send meta, in a UTF-8 locale.
  void setMetaFallback(bool on) { metaFallback_ = on; }

  void feed(const uint8_t* bytes, size_t n);
  void feed(std::string_view bytes);

  // The next whole key, or nothing when the bytes held are not a whole key
  // yet (or there are none). With timedOut, the host says that no byte came
  // for the Esc timeout: what is held is complete, so a lone Esc is 27 and a
  // sequence cut short is dropped.
  std::optional<Key> next(bool timedOut = false);

  // True when bytes are held that wait for more (or for the timeout).
  bool pending() const { return pos_ < buf_.size(); }
  void clear();

 private:
  // Invalid: bytes that are not well-formed UTF-8 (decodeUtf8 only).
  enum class Kind { Key, Skip, NeedMore, Invalid };
  struct Step {
    Kind kind;
    size_t length;  // bytes consumed by a Key or Skip
    Key key;
  };

  Step decode(std::string_view s, bool timedOut) const;
  Step decodeEscape(std::string_view s, bool timedOut) const;
  Step decodeCsi(std::string_view s, bool timedOut) const;
  Step decodeSs3(std::string_view s, bool timedOut) const;
  Step decodeUtf8(std::string_view s, bool timedOut) const;
  static Step metaByte(uint8_t b);

  std::string buf_;
  size_t pos_ = 0;
  bool meta_ = false;
  bool utf8_ = true;
  bool metaFallback_ = false;
};

}  // namespace tavo::terminal
