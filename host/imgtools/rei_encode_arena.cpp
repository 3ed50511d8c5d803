#include "rei_encode_arena.h"

namespace imgtools {

namespace {

constexpr uint64_t FIRST_READ_BUFFER = 0x10000;

// What one block of `size` bytes takes: a size word and the payload, in
// 8-byte steps.
uint64_t block_cost(uint64_t size) { return ((size == 0 ? 1 : size) + 11) & ~uint64_t{7}; }

}  // namespace

uint64_t pelvane_arena_bytes(uint64_t file_size, uint32_t width, uint32_t height,
                             uint32_t channels) {
  uint64_t taken = 0;
  uint64_t buffer = FIRST_READ_BUFFER;
  for (;;) {
    taken += block_cost(buffer);
    if (buffer > file_size) break;  // a full buffer grows before the end is seen
    buffer *= 2;
  }
  const uint64_t pixels = uint64_t{width} * height;
  return taken + block_cost(pixels * channels) + block_cost(pixels * 2);
}

}  // namespace imgtools
