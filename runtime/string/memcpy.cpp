// memcpy: copies count bytes one at a time from the lowest address upward.
//
// That definition fixes the result of an overlapping copy too: when the
// destination lies above the source by a distance smaller than the count,
// bytes already written are read again, so the first `distance` bytes repeat
// ('abcdefghij', 5 bytes from offset 0 to 2, gives 'abababahij'). The fast
// paths keep exactly that effect:
// - Moving a chunk of k bytes at once (all k read, then all k written) equals
//   k single byte steps unless one of the chunk's reads hits a byte the same
//   chunk writes, which needs the destination above the source by 1..k-1.
//   Chunks done one after another in upward order, like bytes, stay exact.
// - So word steps and rep movsl (architecturally one 4-byte step after
//   another, upward, since the ABI keeps the direction flag clear) are used
//   unless the destination lies 1 to 3 bytes above the source.
// - Below 16 bytes, words are used only when the regions are disjoint, and
//   then in any order; overlapping small blocks take the byte steps.
// The compiler must not turn the byte loops here into calls to memcpy; the
// runtime is built with -fno-tree-loop-distribute-patterns for that.
#include <stdint.h>
#include <string.h>

#include "word_access.h"

using ozmos::load_word;
using ozmos::store_word;

namespace {

void copy_bytes_upward(uint8_t* d, const uint8_t* s, size_t count) {
  for (size_t i = 0; i < count; ++i) d[i] = s[i];
}

// 16 bytes and more. Kept out of line so the small sizes, the common case,
// run without saving the registers that rep and the word loop need.
__attribute__((noinline)) void* copy_large(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(src);
  const auto da = reinterpret_cast<uintptr_t>(d);
  const auto sa = reinterpret_cast<uintptr_t>(s);
  if (da > sa && da - sa < 4) {
    // A pattern shorter than a word repeats: only byte steps give it.
    copy_bytes_upward(d, s, count);
    return dest;
  }

  // Align the destination so the word stores do not straddle words.
  size_t head = (0 - da) & 3;
  copy_bytes_upward(d, s, head);
  d += head;
  s += head;
  count -= head;

  size_t words = count >> 2;
  if (count < ozmos::REP_MIN_BYTES) {
    for (; words != 0; --words) {
      store_word(d, load_word(s));
      d += 4;
      s += 4;
    }
  } else {
    asm volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(words) : : "memory");
  }
  copy_bytes_upward(d, s, count & 3);
  return dest;
}

// The overlapping small blocks: the definition itself, out of line.
__attribute__((noinline)) void* copy_small_overlapping(void* dest, const void* src, size_t count) {
  copy_bytes_upward(static_cast<uint8_t*>(dest), static_cast<const uint8_t*>(src), count);
  return dest;
}

// Whether [d, d+N) and [s, s+N) share a byte: the distance between them, in
// either direction, is below N (the sum below wraps exactly for s above d).
template <uint32_t N>
bool overlapping(const uint8_t* d, const uint8_t* s) {
  return reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s) + (N - 1) < 2 * N - 1;
}

// A disjoint or overlapping block of 4 <= N < 16 bytes, N known at compile
// time, so no register holds the count. Disjoint blocks go by words (their
// order then does not matter, so a last word that overlaps the one before
// covers the odd bytes); overlapping ones byte by byte.
template <uint32_t N>
void* copy_fixed(void* dest, const void* src) {
  static_assert(N >= 4 && N < 16);
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(src);
  if (overlapping<N>(d, s)) return copy_small_overlapping(dest, src, N);
  for (uint32_t at = 0; at + 4 <= N; at += 4) store_word(d + at, load_word(s + at));
  if constexpr (N % 4 != 0) store_word(d + N - 4, load_word(s + N - 4));
  return dest;
}

}  // namespace

// Aligned to a cache line so the few instructions of the small sizes never
// straddle one, wherever the linker places the function: a small call costs
// only a few cycles, and a straddle adds one or two.
extern "C" __attribute__((aligned(64))) void* memcpy(void* dest, const void* src, size_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(src);
  // One case per size below 16 (a jump table), so none needs the count and
  // this function saves no register. Up to 3 bytes go in order, each read
  // after the one before is written: exact for any overlap.
  switch (count) {
    case 0: return dest;
    case 1: d[0] = s[0]; return dest;
    case 2:
      d[0] = s[0];
      d[1] = s[1];
      return dest;
    case 3:
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      return dest;
    case 4: return copy_fixed<4>(dest, src);
    case 5: return copy_fixed<5>(dest, src);
    case 6: return copy_fixed<6>(dest, src);
    case 7: return copy_fixed<7>(dest, src);
    case 8: return copy_fixed<8>(dest, src);
    case 9: return copy_fixed<9>(dest, src);
    case 10: return copy_fixed<10>(dest, src);
    case 11: return copy_fixed<11>(dest, src);
    case 12: return copy_fixed<12>(dest, src);
    case 13: return copy_fixed<13>(dest, src);
    case 14: return copy_fixed<14>(dest, src);
    case 15: return copy_fixed<15>(dest, src);
    default: return copy_large(dest, src, count);
  }
}
