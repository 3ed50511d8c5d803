// memmove: copies as if through a separate buffer.
//
// When the destination lies below the source, or the regions do not overlap,
// memcpy's upward copy already gives that result. Otherwise the destination
// lies above the source and overlaps it: copy from the last byte downward.
// Going down, a chunk that reads all its bytes before writing any stays exact
// at every distance: its writes land above everything still to be read.
#include <stdint.h>
#include <string.h>

#include "word_access.h"

using ozmos::load_word;
using ozmos::store_word;

extern "C" void* memmove(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(src);
  const auto da = reinterpret_cast<uintptr_t>(d);
  const auto sa = reinterpret_cast<uintptr_t>(s);
  if (da == sa || count == 0) return dest;
  if (da < sa || da - sa >= count) return memcpy(dest, src, count);

  d += count;
  s += count;
  if (count >= 16) {
    // Align the destination's end, then move 16 bytes per step.
    while (reinterpret_cast<uintptr_t>(d) & 3) {
      *--d = *--s;
      --count;
    }
    for (; count >= 16; count -= 16) {
      d -= 16;
      s -= 16;
      uint32_t w3 = load_word(s + 12);
      uint32_t w2 = load_word(s + 8);
      uint32_t w1 = load_word(s + 4);
      uint32_t w0 = load_word(s);
      store_word(d + 12, w3);
      store_word(d + 8, w2);
      store_word(d + 4, w1);
      store_word(d, w0);
    }
    for (; count >= 4; count -= 4) {
      d -= 4;
      s -= 4;
      store_word(d, load_word(s));
    }
  }
  while (count-- != 0) *--d = *--s;
  return dest;
}
