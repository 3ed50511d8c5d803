// The heap arena's accounting: block sizes, exhaustion points, errno and the
// copies realloc makes.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "stdlib/heap.h"

using ozmos::g_heap_used;
using ozmos::HEAP_SIZE;

namespace {

// Every case starts from an empty arena; earlier blocks are abandoned.
void reset_arena() {
  g_heap_used = 0;
  errno = 0;
}

void block_costs() {
  struct Row {
    uint32_t size;
    uint32_t cost;
    uint32_t size_word;
  };
  const Row rows[] = {{0, 8, 1}, {1, 8, 1}, {4, 8, 4}, {5, 16, 5}, {12, 16, 12}, {13, 24, 13}};
  for (const Row& r : rows) {
    reset_arena();
    uint8_t* p = static_cast<uint8_t*>(malloc(r.size));
    CHECK(p != nullptr);
    CHECK_EQ(g_heap_used, r.cost);
    CHECK_EQ(*reinterpret_cast<uint32_t*>(p - 4), r.size_word);
    CHECK_EQ(reinterpret_cast<uintptr_t>(p) % 8, 4);
  }
}

void exhaustion_points() {
  struct Row {
    uint32_t size;
    bool fits;
    uint32_t used_after;
  };
  // clang-format off
  const Row rows[] = {
      {1048564, true, HEAP_SIZE - 8}, {1048565, true, HEAP_SIZE}, {1048572, true, HEAP_SIZE},
      {1048573, false, 0},            {0xFFFFFFF8u, false, 0},    {0xFFFFFFFFu, false, 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    reset_arena();
    void* p = malloc(r.size);
    CHECK_EQ(p != nullptr, r.fits);
    CHECK_EQ(g_heap_used, r.used_after);
    CHECK_EQ(errno, r.fits ? 0 : ENOMEM);
  }
  // A full arena refuses even the smallest block and stays as it was.
  reset_arena();
  CHECK(malloc(HEAP_SIZE - 4) != nullptr);
  CHECK_EQ(g_heap_used, HEAP_SIZE);
  CHECK(malloc(0) == nullptr);
  CHECK_EQ(errno, ENOMEM);
  CHECK_EQ(g_heap_used, HEAP_SIZE);
}

void calloc_rules() {
  // Each row starts with `free_bytes` left in an arena whose bytes are all
  // 0xAB, so a payload that calloc failed to clear shows.
  struct Row {
    const char* name;
    uint32_t count, size;
    uint32_t free_bytes;
    bool fits;
    uint32_t size_word;  // when it fits
    uint32_t cost;
  };
  // clang-format off
  const Row rows[] = {
      {"count 0", 0, 7, HEAP_SIZE, true, 1, 8},
      {"size 0", 7, 0, HEAP_SIZE, true, 1, 8},
      {"both 0 in the last 8", 0, 0, 8, true, 1, 8},
      {"count 0, arena full", 0, 5, 0, false, 0, 0},
      {"size 0, 4 left", 9, 0, 4, false, 0, 0},
      {"3 by 5", 3, 5, HEAP_SIZE, true, 15, 24},
      {"4 by 16", 4, 16, HEAP_SIZE, true, 64, 72},
      {"fills the arena", 2, 524286, HEAP_SIZE, true, 1048572, HEAP_SIZE},
      {"4 bytes too many", 1, 1048573, HEAP_SIZE, false, 0, 0},
      {"product fits 32 bits, not the arena", 0x10000, 0x11, HEAP_SIZE, false, 0, 0},
      {"product overflows", 0x10000, 0x10000, HEAP_SIZE, false, 0, 0},
      {"product overflows by a little", 0x80000000u, 2, HEAP_SIZE, false, 0, 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    memset(ozmos::g_heap, 0xAB, HEAP_SIZE);
    const uint32_t used = HEAP_SIZE - r.free_bytes;
    g_heap_used = used;
    errno = 0;
    uint8_t* p = static_cast<uint8_t*>(calloc(r.count, r.size));
    CHECK_EQ(p != nullptr, r.fits);
    CHECK_EQ(errno, r.fits ? 0 : ENOMEM);
    CHECK_EQ(g_heap_used, used + r.cost);
    if (!p) continue;
    CHECK(p == ozmos::g_heap + used + 4);
    CHECK_EQ(*reinterpret_cast<uint32_t*>(p - 4), r.size_word);
    uint32_t zero = 0;
    const uint32_t payload = r.count * r.size;
    while (zero < payload && p[zero] == 0) ++zero;
    CHECK_EQ(zero, payload);
  }
  harness::context(nullptr);
  reset_arena();
}

void realloc_copies() {
  reset_arena();
  char* old = static_cast<char*>(malloc(8));
  memcpy(old, "abcdefgh", 8);
  uint32_t used = g_heap_used;

  char* smaller = static_cast<char*>(realloc(old, 3));
  CHECK(smaller != old);
  CHECK_BYTES(smaller, 3, "abc", 3);
  CHECK_EQ(g_heap_used, used + 8);

  char* larger = static_cast<char*>(malloc(0));  // a gap so the next block is not zero
  (void)larger;
  char* grown = static_cast<char*>(realloc(old, 12));
  CHECK_BYTES(grown, 8, "abcdefgh", 8);
  CHECK_EQ(*reinterpret_cast<uint32_t*>(grown - 4), 12);
  CHECK_BYTES(old, 8, "abcdefgh", 8);  // the old block stays as it was

  char* one = static_cast<char*>(realloc(grown, 0));
  CHECK(one != nullptr);
  CHECK_EQ(*reinterpret_cast<uint32_t*>(one - 4), 1);

  // Without an old block nothing is copied: just a fresh block.
  uint32_t at = g_heap_used;
  char* fresh = static_cast<char*>(realloc(nullptr, 5));
  CHECK(fresh == reinterpret_cast<char*>(ozmos::g_heap + at + 4));
  CHECK_EQ(*reinterpret_cast<uint32_t*>(fresh - 4), 5);
  CHECK_EQ(g_heap_used, at + 16);

  // A refused realloc leaves the old block and the counter alone.
  uint32_t before = g_heap_used;
  CHECK(realloc(grown, HEAP_SIZE) == nullptr);
  CHECK_EQ(errno, ENOMEM);
  CHECK_EQ(g_heap_used, before);
  CHECK_BYTES(grown, 8, "abcdefgh", 8);
}

void free_does_nothing() {
  reset_arena();
  char* p = static_cast<char*>(malloc(4));
  memcpy(p, "wxyz", 4);
  uint32_t used = g_heap_used;
  free(p);
  free(nullptr);
  CHECK_BYTES(p, 4, "wxyz", 4);
  CHECK_EQ(g_heap_used, used);
}

// The converter's load buffer grows 64 KiB to 512 KiB, keeping what it holds
// at each step, and cannot reach 1 MiB.
void load_buffer_growth() {
  reset_arena();
  auto* b = static_cast<uint8_t*>(malloc(0x10000));
  for (uint32_t i = 0; i < 0x10000; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  for (uint32_t cap = 0x20000; cap <= 0x80000; cap *= 2) {
    b = static_cast<uint8_t*>(realloc(b, cap));
    CHECK(b != nullptr);
    if (!b) return;
    uint32_t same = 0;
    while (same < 0x10000 && b[same] == static_cast<uint8_t>(same * 7 + (same >> 8))) ++same;
    CHECK_EQ(same, 0x10000);
  }
  CHECK_EQ(g_heap_used, 983072);
  CHECK(realloc(b, 0x100000) == nullptr);
}

}  // namespace

int main() {
  block_costs();
  exhaustion_points();
  calloc_rules();
  realloc_copies();
  free_does_nothing();
  load_buffer_growth();
  return harness::finish();
}
