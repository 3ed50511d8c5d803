// The raw memory functions: memcpy, memmove, memset and memcmp.
//
// memcpy, memmove and memset take fast paths by size, alignment and overlap,
// so they are checked exhaustively over small sizes, both misalignments and
// overlaps at short distances in both directions, and at a few large sizes,
// against byte loops written here from the definitions:
// - memcpy copies one byte at a time from the lowest address upward, which
//   repeats the source's first bytes when the destination overlaps it from
//   above;
// - memmove gives what a copy through a separate buffer gives;
// - memset writes the character's low byte count times.
// Each check looks at a whole buffer, so bytes around the destination are
// canaries.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "harness.h"

namespace {

enum Op { MEMCPY, MEMMOVE };

// The references go through volatile pointers so the compiler cannot turn
// them into calls to the very functions they check.
void reference_copy_upward(uint8_t* dest, const uint8_t* src, uint32_t count) {
  volatile uint8_t* d = dest;
  const volatile uint8_t* s = src;
  for (uint32_t i = 0; i < count; ++i) d[i] = s[i];
}

void reference_move(uint8_t* dest, const uint8_t* src, uint32_t count) {
  static uint8_t separate[8192];
  reference_copy_upward(separate, src, count);
  reference_copy_upward(dest, separate, count);
}

void reference_fill(uint8_t* dest, int ch, uint32_t count) {
  volatile uint8_t* d = dest;
  for (uint32_t i = 0; i < count; ++i) d[i] = static_cast<uint8_t>(ch);
}

// Bytes without a short period, so a copy from the wrong place shows.
uint8_t pattern_byte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 24); }

void fill_pattern(uint8_t* buf, uint32_t len, uint32_t seed) {
  volatile uint8_t* b = buf;
  for (uint32_t i = 0; i < len; ++i) b[i] = pattern_byte(i + seed);
}

// A case's label, built only when it fails.
struct Label {
  char text[128];
  uint32_t len;
};

void add(Label& l, const char* s) {
  while (*s && l.len + 1 < sizeof l.text) l.text[l.len++] = *s++;
  l.text[l.len] = 0;
}

void add(Label& l, const char* name, int32_t value) {
  char digits[12];
  uint32_t n = 0;
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  add(l, " ");
  add(l, name);
  add(l, "=");
  if (value < 0) add(l, "-");
  while (n != 0 && l.len + 1 < sizeof l.text) l.text[l.len++] = digits[--n];
  l.text[l.len] = 0;
}

// Compares a whole buffer with its expected state. On a mismatch, shows 32
// bytes from the first difference under a label naming the case. Returns
// whether they matched, so a table can count its failures.
bool same_buffer(const uint8_t* got, const uint8_t* want, uint32_t len, const char* fn,
                 int32_t count, const char* what, int32_t value, int32_t dest_at) {
  uint32_t first = 0;
  while (first < len && got[first] == want[first]) ++first;
  if (first == len) return true;
  static Label l;
  l.len = 0;
  add(l, fn);
  add(l, "count", count);
  add(l, what, value);
  add(l, "dest", dest_at);
  add(l, "first difference", static_cast<int32_t>(first));
  harness::context(l.text);
  uint32_t shown = len - first < 32 ? len - first : 32;
  CHECK_BYTES(got + first, shown, want + first, shown);
  return false;
}

// Runs one copy in `buf` (and the reference in `want`, same layout); returns
// whether both the bytes and the result pointer came out right.
bool copy_case(Op fn, uint8_t* buf, uint8_t* want, uint32_t len, uint32_t src_at, uint32_t dest_at,
               uint32_t count) {
  fill_pattern(buf, len, 0);
  fill_pattern(want, len, 0);
  void* got;
  if (fn == MEMCPY) {
    got = memcpy(buf + dest_at, buf + src_at, count);
    reference_copy_upward(want + dest_at, want + src_at, count);
  } else {
    got = memmove(buf + dest_at, buf + src_at, count);
    reference_move(want + dest_at, want + src_at, count);
  }
  const char* name = fn == MEMCPY ? "memcpy" : "memmove";
  bool ok = same_buffer(buf, want, len, name, count, "src", src_at, dest_at);
  if (got != buf + dest_at) {
    harness::context(name);
    CHECK(got == buf + dest_at);
    ok = false;
  }
  return ok;
}

// Every size 0..70 and every pair of misalignments 0..7, with the source and
// destination 96 bytes apart (no overlap), and every distance 1..16 with the
// destination above and below the source: each overlap a block below 16
// bytes can have, and the first distance at which it no longer overlaps.
// Distance 0 (the same region) must leave the bytes as they are.
void small_copies(Op fn) {
  alignas(8) static uint8_t buf[256];
  alignas(8) static uint8_t want[256];
  uint32_t failures = 0;
  for (uint32_t count = 0; count <= 70 && failures <= 8; ++count) {
    for (uint32_t src_off = 0; src_off < 8; ++src_off) {
      for (uint32_t dest_off = 0; dest_off < 8; ++dest_off) {
        // Disjoint, each way round.
        if (!copy_case(fn, buf, want, sizeof buf, 16 + src_off, 112 + dest_off, count)) ++failures;
        if (!copy_case(fn, buf, want, sizeof buf, 112 + src_off, 16 + dest_off, count)) ++failures;
      }
      for (uint32_t distance = 0; distance <= 16; ++distance) {
        uint32_t src_at = 24 + src_off;
        if (!copy_case(fn, buf, want, sizeof buf, src_at, src_at + distance, count)) ++failures;
        if (!copy_case(fn, buf, want, sizeof buf, src_at, src_at - distance, count)) ++failures;
      }
      if (failures > 8) break;
    }
  }
  harness::context(fn == MEMCPY ? "memcpy small table" : "memmove small table");
  CHECK_EQ(failures, 0);
}

// Sizes where the bulk goes by rep or by the word loops, with overlaps at the
// distances where chunked copies could go wrong, and far apart.
void large_copies(Op fn) {
  alignas(8) static uint8_t buf[16384];
  alignas(8) static uint8_t want[16384];
  const uint32_t counts[] = {63, 64, 65, 67, 127, 128, 255, 1000, 4096, 4099, 6001};
  const uint32_t distances[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 63, 64, 65, 100, 4095, 7000};
  const uint32_t offsets[] = {0, 1, 3, 6};
  uint32_t failures = 0;
  for (uint32_t count : counts) {
    if (failures > 8) break;
    for (uint32_t distance : distances) {
      for (uint32_t off : offsets) {
        uint32_t low = 64 + off;
        if (!copy_case(fn, buf, want, sizeof buf, low, low + distance, count)) ++failures;
        if (!copy_case(fn, buf, want, sizeof buf, low + distance, low, count)) ++failures;
        // The destination misaligned on its own.
        if (!copy_case(fn, buf, want, sizeof buf, 64, low + 1 + distance, count)) ++failures;
      }
      if (failures > 8) break;
    }
  }
  harness::context(fn == MEMCPY ? "memcpy large table" : "memmove large table");
  CHECK_EQ(failures, 0);
}

void copy_examples() {
  struct Row {
    const char* name;
    Op fn;
    uint32_t from;
    uint32_t to;
    uint32_t count;
    const char* after;
  };
  const Row rows[] = {
      {"memmove down", MEMMOVE, 2, 0, 5, "cdefgfghij"},
      {"memmove up", MEMMOVE, 0, 2, 5, "ababcdehij"},
      {"memcpy up repeats", MEMCPY, 0, 2, 5, "abababahij"},
      {"memcpy down", MEMCPY, 2, 0, 5, "cdefgfghij"},
      {"memcpy up by 1", MEMCPY, 0, 1, 9, "aaaaaaaaaa"},
      {"memmove up by 1", MEMMOVE, 0, 1, 9, "aabcdefghi"},
      {"memcpy up by 3", MEMCPY, 0, 3, 7, "abcabcabca"},
      {"memmove up by 3", MEMMOVE, 0, 3, 7, "abcabcdefg"},
  };
  for (const Row& r : rows) {
    harness::context(r.name);
    char text[12] = "abcdefghij";
    void* got = r.fn == MEMCPY ? memcpy(text + r.to, text + r.from, r.count)
                               : memmove(text + r.to, text + r.from, r.count);
    CHECK(got == text + r.to);
    CHECK_BYTES(text, 11, r.after, 11);
  }
}

// Sizes 0..70 at every alignment, and large sizes, for characters whose
// high bits must be dropped.
void fills() {
  alignas(8) static uint8_t buf[8192];
  alignas(8) static uint8_t want[8192];
  const int chars[] = {0x141, -1, 0, 0x80, 0x7F, -0x100};
  const uint32_t large[] = {63, 64, 65, 127, 128, 1000, 4096, 4099, 6001};
  uint32_t failures = 0;
  for (int ch : chars) {
    for (uint32_t count = 0; count <= 70 + 9 && failures <= 8; ++count) {
      uint32_t n = count <= 70 ? count : large[count - 71];
      for (uint32_t off = 0; off < 8; ++off) {
        fill_pattern(buf, sizeof buf, 5);
        fill_pattern(want, sizeof want, 5);
        void* got = memset(buf + 64 + off, ch, n);
        reference_fill(want + 64 + off, ch, n);
        if (!same_buffer(buf, want, sizeof buf, "memset", static_cast<int32_t>(n), "char", ch,
                         static_cast<int32_t>(64 + off))) {
          ++failures;
        }
        if (got != buf + 64 + off) {
          harness::context("memset result");
          CHECK(got == buf + 64 + off);
          ++failures;
        }
      }
    }
  }
  harness::context("memset table");
  CHECK_EQ(failures, 0);
}

void comparisons() {
  struct Row {
    const char* name;
    const char* left;
    const char* right;
    uint32_t count;
    int result;
  };
  const Row rows[] = {
      {"0x80 0x01 (unsigned)", "\x80", "\x01", 1, 127},
      {"0x01 0xFF", "\x01", "\xFF", 1, -254},
      {"0 byte is ordinary", "a\0b", "a\0c", 3, -1},
      {"equal up to count", "a\0b", "a\0c", 2, 0},
      {"abc abd over 2", "abc", "abd", 2, 0},
      {"abc abd over 3", "abc", "abd", 3, -1},
      {"difference at the end", "abcdefghijklmnopqrs", "abcdefghijklmnopqrt", 19, -1},
      {"first difference decides", "azc", "bac", 3, -1},
      {"equal 19", "abcdefghijklmnopqrs", "abcdefghijklmnopqrs", 19, 0},
  };
  for (const Row& r : rows) {
    harness::context(r.name);
    CHECK_EQ(memcmp(r.left, r.right, r.count), r.result);
  }
}

// With nothing to do, no pointer is touched: these point into the unmapped
// null page, so a single access would end the program under ozrun.
void nothing_to_do() {
  void* five = reinterpret_cast<void*>(5);
  void* seven = reinterpret_cast<void*>(7);
  harness::context("count 0");
  CHECK(memcpy(five, seven, 0) == five);
  CHECK(memmove(five, seven, 0) == five);
  CHECK(memmove(seven, five, 0) == seven);
  CHECK(memset(five, 'x', 0) == five);
  CHECK_EQ(memcmp(five, seven, 0), 0);
  harness::context("memmove onto itself");
  CHECK(memmove(five, five, 100) == five);
}

}  // namespace

int main() {
  nothing_to_do();
  copy_examples();
  small_copies(MEMCPY);
  small_copies(MEMMOVE);
  large_copies(MEMCPY);
  large_copies(MEMMOVE);
  fills();
  comparisons();
  return harness::finish();
}
