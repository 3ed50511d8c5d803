// memset: writes the low 8 bits of the character into count bytes.
//
// Every byte gets the same value, so the order of the stores does not matter
// and stores may overlap: small blocks take a fixed set of overlapping
// stores, larger ones rep stosl between two unaligned words at the ends.
#include <stdint.h>
#include <string.h>

#include "word_access.h"

using ozmos::store_word;

namespace {

// 16 bytes and more, out of line so the small sizes need not save the
// registers that rep and the loop use. The two unaligned end words cover the
// bytes around the aligned middle, which rep fills (rewriting a few of them).
__attribute__((noinline)) void* fill_large(void* dest, uint32_t pattern, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  store_word(d, pattern);
  store_word(d + count - 4, pattern);
  uint8_t* end = d + count;
  d += (0 - reinterpret_cast<uintptr_t>(d)) & 3;
  size_t words = static_cast<size_t>(end - d) >> 2;
  if (count < ozmos::REP_MIN_BYTES) {
    for (; words != 0; --words) {
      store_word(d, pattern);
      d += 4;
    }
  } else {
    asm volatile("rep stosl" : "+D"(d), "+c"(words) : "a"(pattern) : "memory");
  }
  return dest;
}

}  // namespace

// Aligned to a cache line so the few instructions of the small sizes never
// straddle one, wherever the linker places the function: a small call costs
// only a few cycles, and a straddle adds one or two.
extern "C" __attribute__((aligned(64))) void* memset(void* dest, int ch, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto byte = static_cast<uint8_t>(ch);
  if (__builtin_expect(count >= 4, 0)) {
    const uint32_t pattern = byte * 0x01010101u;
    if (count >= 16) return fill_large(dest, pattern, count);
    // 4..15 bytes: a word at each end, and from 8 bytes on one more inside
    // each; three registers suffice, so this function saves none.
    store_word(d, pattern);
    store_word(d + count - 4, pattern);
    if (count >= 8) {
      store_word(d + 4, pattern);
      store_word(d + count - 8, pattern);
    }
    return dest;
  }
  // 1..3 bytes without a branch, laid out to take no jump.
  if (count == 0) return dest;
  d[0] = byte;
  d[count - 1] = byte;
  d[count >> 1] = byte;  // the middle one of three
  return dest;
}
