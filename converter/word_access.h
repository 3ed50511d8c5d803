// Word access for the decoder and the conversion: the same sources build for
// ozmos (i386) and for the host (fuzzing), and both processors load and
// store 32-bit words at any address. The may_alias type tells the
// compiler that these words overlap the byte buffers around them.
#pragma once

#include <stdint.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixel words are stored in the processor's order, which must be the files' order");

namespace pelvane {

typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedWord;
typedef uint16_t __attribute__((may_alias, aligned(1))) UnalignedHalf;

inline uint32_t load_word(const uint8_t* p) { return *reinterpret_cast<const UnalignedWord*>(p); }
inline void store_word(uint8_t* p, uint32_t v) { *reinterpret_cast<UnalignedWord*>(p) = v; }

// The word with its low half replaced by the 16 bits at p: on x86 one 16-bit
// load into the word's register.
inline uint32_t with_low_half(uint32_t word, const uint8_t* p) {
  *reinterpret_cast<UnalignedHalf*>(&word) = *reinterpret_cast<const UnalignedHalf*>(p);
  return word;
}

}  // namespace pelvane
