// The heap: one fixed arena, handed out by bumping a counter, never reused.
//
// Each block is a 4-byte size word (the size asked for, 1 for a request of 0)
// followed by the payload, and takes 4 + size bytes rounded up to a multiple
// of 8, so every size word sits 8-aligned from the arena's start. free() does
// nothing; realloc() always serves a fresh block and copies into it.
#include "heap.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace ozmos {

extern "C" {
alignas(8) uint8_t g_heap[HEAP_SIZE];
uint32_t g_heap_used;
}

namespace {

// Arena bytes a block of `size` payload bytes takes. Computed in 64 bits: in
// 32 bits a size near 2^32 would wrap to a tiny cost and hand out a block the
// caller believes is huge.
uint64_t block_cost(uint32_t size) { return (static_cast<uint64_t>(size) + 11) & ~uint64_t{7}; }

uint32_t& size_word(void* payload) {
  return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(payload) - 4);
}

void* bump(uint32_t size) {
  uint32_t s = size == 0 ? 1 : size;
  uint64_t need = block_cost(s);
  if (g_heap_used + need > HEAP_SIZE) {
    errno = ENOMEM;
    return nullptr;
  }
  uint8_t* block = g_heap + g_heap_used;
  *reinterpret_cast<uint32_t*>(block) = s;
  g_heap_used += static_cast<uint32_t>(need);
  return block + 4;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return bump(size); }

void* calloc(size_t count, size_t size) {
  if (count == 0 || size == 0) return bump(1);
  uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > 0xFFFFFFFFu) {
    errno = ENOMEM;
    return nullptr;
  }
  void* p = bump(static_cast<uint32_t>(total));
  if (p) memset(p, 0, static_cast<uint32_t>(total));
  return p;
}

void* realloc(void* old, size_t size) {
  void* fresh = bump(size);
  if (!fresh || !old) return fresh;
  uint32_t keep = size_word(old);
  uint32_t s = size_word(fresh);
  memcpy(fresh, old, keep < s ? keep : s);
  return fresh;
}

void free(void*) {}

}  // extern "C"

}  // namespace ozmos
