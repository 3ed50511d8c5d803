// Whole-word access for the memory functions.
//
// Their pointers need no alignment and may point into any object, so words
// are read and written through a type that may be unaligned and may alias
// anything; the compiler then keeps every access in the order written, which
// the overlap reasoning in memcpy and memmove relies on.
#pragma once

#include <stdint.h>

namespace ozmos {

typedef uint32_t __attribute__((may_alias, aligned(1))) AnyWord;

inline uint32_t load_word(const uint8_t* p) { return *reinterpret_cast<const AnyWord*>(p); }
inline void store_word(uint8_t* p, uint32_t value) { *reinterpret_cast<AnyWord*>(p) = value; }

// From 16 bytes up to this many, a loop of word steps beats the start-up
// cost of a rep string instruction; from here on rep moves or stores words.
constexpr uint32_t REP_MIN_BYTES = 64;

}  // namespace ozmos
