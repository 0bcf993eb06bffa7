// Feeds arbitrary bytes to the key decoder in pieces, with and without the
// Esc timeout: it must never crash, never loop, and end with nothing held.
#include <cstddef>
#include <cstdint>

#include "terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  tavo::terminal::KeyDecoder d;
  d.setMetaMode(data[0] & 1);
  d.setUtf8(data[0] & 2);
  size_t i = 1;
  while (i < size) {
    size_t piece = 1 + data[i] % 7;
    if (i + piece > size) piece = size - i;
    d.feed(data + i, piece);
    i += piece;
    for (int k = 0; k < 64 && d.next(false); ++k) {
    }
  }
  for (int k = 0; k < 4096 && d.pending(); ++k) d.next(true);
  if (d.pending()) __builtin_trap();
  return 0;
}
