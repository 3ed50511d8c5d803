// The runtime's bit-counting helpers, which 80386 code calls for population
// counts, 64-bit trailing zeros and first set bits, and redundant sign bits:
// known counts at the ends of the range, single bits in each half, and
// patterns that cross the 16- and 32-bit boundaries.
#include <stdint.h>

#include "harness.h"

extern "C" {
int __popcountsi2(uint32_t);
int __popcountdi2(uint64_t);
int __ctzdi2(uint64_t);
int __ffsdi2(uint64_t);
int __clrsbsi2(int32_t);
int __clrsbdi2(int64_t);
}

namespace {

void counts_of_32_bit_values() {
  struct Row {
    uint32_t x;
    int popcount, clrsb;
  };
  const Row rows[] = {
      {0, 0, 31},
      {1, 1, 30},
      {0x80000000u, 1, 0},    // INT32_MIN: no bit after the sign equals it
      {0xFFFFFFFFu, 32, 31},  // -1
      {0x7FFFFFFFu, 31, 0},
      {0x0000FFFFu, 16, 15},
      {0xFFFF0000u, 16, 15},  // -65536
      {0x00010000u, 1, 14},
      {0xFFFF8000u, 17, 16},  // -32768
      {0x55555555u, 16, 0},
      {0xAAAAAAAAu, 16, 0},
      {0x12345678u, 13, 2},
      {0xF0F0F0F0u, 16, 3},
      {0x00000100u, 1, 22},
  };
  for (const Row& r : rows) {
    CHECK_EQ(__popcountsi2(r.x), r.popcount);
    CHECK_EQ(__clrsbsi2(static_cast<int32_t>(r.x)), r.clrsb);
  }
}

void counts_of_64_bit_values() {
  struct Row {
    uint64_t x;
    int popcount, ctz, ffs, clrsb;
  };
  const Row rows[] = {
      {0, 0, 64, 0, 63},
      {1, 1, 0, 1, 62},
      {0x8000000000000000ull, 1, 63, 64, 0},  // INT64_MIN
      {0xFFFFFFFFFFFFFFFFull, 64, 0, 1, 63},  // -1
      {0x7FFFFFFFFFFFFFFFull, 63, 0, 1, 0},
      {0x0000000100000000ull, 1, 32, 33, 30},  // the high half's lowest bit
      {0x0000000080000000ull, 1, 31, 32, 31},  // the low half's highest bit
      {0x00000000FFFFFFFFull, 32, 0, 1, 31},
      {0xFFFFFFFF00000000ull, 32, 32, 33, 31},
      {0xFFFFFFFF80000000ull, 33, 31, 32, 32},
      {0x0000F00000000000ull, 4, 44, 45, 15},
      {0x0123456789ABCDEFull, 32, 0, 1, 6},
      {0xFEDCBA9876543210ull, 32, 4, 5, 6},
      {0x0000000000010000ull, 1, 16, 17, 46},
      {0xAAAAAAAAAAAAAAAAull, 32, 1, 2, 0},
  };
  for (const Row& r : rows) {
    CHECK_EQ(__popcountdi2(r.x), r.popcount);
    CHECK_EQ(__ctzdi2(r.x), r.ctz);
    CHECK_EQ(__ffsdi2(r.x), r.ffs);
    CHECK_EQ(__clrsbdi2(static_cast<int64_t>(r.x)), r.clrsb);
  }
}

}  // namespace

int main() {
  counts_of_32_bit_values();
  counts_of_64_bit_values();
  return harness::finish();
}
