// memchr, strspn, strcspn and strpbrk: tables of edges (empty and null
// texts and sets, bytes above 127, set members on either side of every
// 32-bit word of a byte set), then every text and set over a small
// alphabet against a byte-by-byte model written here.
#include <stdint.h>
#include <string.h>

#include "harness.h"

namespace {

void memchr_table() {
  const char area[] =
      "abc\0def\xff\x80"
      "A";  // 10 bytes
  struct Row {
    const char* name;
    const void* area;
    int ch;
    size_t count;
    int32_t found_at;  // -1 for null
  };
  // clang-format off
  const Row rows[] = {
      {"first byte", area, 'a', 10, 0},
      {"past a NUL", area, 'e', 10, 5},
      {"the NUL itself", area, 0, 10, 3},
      {"0xFF as -1", area, -1, 10, 7},
      {"0x80 as 0x180", area, 0x180, 10, 8},
      {"low 8 bits of 0x141", area, 0x141, 10, 9},
      {"byte just past count", area, 'A', 9, -1},
      {"byte at count - 1", area, 'A', 10, 9},
      {"absent", area, 'z', 10, -1},
      {"count 0", area, 'a', 0, -1},
      {"null area", nullptr, 'a', 10, -1},
  };
  // clang-format on
  for (const Row& t : rows) {
    harness::context(t.name);
    const void* r = memchr(t.area, t.ch, t.count);
    const void* want = t.found_at < 0 ? nullptr : area + t.found_at;
    CHECK(r == want);
  }
  harness::context(nullptr);
}

struct SpanRow {
  const char* name;
  const char* text;
  const char* set;
  size_t spn;   // strspn(text, set)
  size_t cspn;  // strcspn(text, set)
  int32_t brk;  // strpbrk offset, -1 for null
};

void span_table() {
  // clang-format off
  const SpanRow rows[] = {
      {"ordinary", "hello world", "leh", 4, 0, 0},
      {"run then stop", "aaab", "a", 3, 0, 0},
      {"reject late", "abc,def", ",", 0, 3, 3},
      {"empty text", "", "abc", 0, 0, -1},
      {"empty set", "abc", "", 0, 3, -1},
      {"null set counts as empty", "abc", nullptr, 0, 3, -1},
      {"null text", nullptr, "abc", 0, 0, -1},
      {"whole text in set", "abcabc", "cba", 6, 0, 0},
      {"high bytes", "\xff\x80\x7f" "a", "\x80\xff", 2, 0, 0},
      {"high byte rejects", "ab\xfe" "c", "\xfe", 0, 2, 2},
      {"word edges 31 and 32", "\x1f\x20\x3f\x40z", "\x1f\x20\x3f\x40", 4, 0, 0},
      {"word edges 63 and 64", "z\x3f\x40", "\x3f\x40", 0, 1, 1},
      {"bytes 127 and 128", "x\x7f\x80", "\x80\x7f", 0, 1, 1},
      {"set byte absent", "abc", "xyz", 0, 3, -1},
  };
  // clang-format on
  for (const SpanRow& t : rows) {
    harness::context(t.name);
    CHECK_EQ(strspn(t.text, t.set), t.spn);
    CHECK_EQ(strcspn(t.text, t.set), t.cspn);
    char* b = strpbrk(t.text, t.set);
    CHECK(b == (t.brk < 0 ? nullptr : t.text + t.brk));
  }
  harness::context(nullptr);
}

// The models: the definitions, one byte at a time.
bool in(char c, const char* set) {
  for (const char* p = set; *p; ++p)
    if (*p == c) return true;
  return false;
}

size_t model_span(const char* text, const char* set, bool inside) {
  size_t n = 0;
  while (text[n] && in(text[n], set) == inside) ++n;
  return n;
}

// Texts and sets are the 4^0 .. 4^4 strings over "ab\xffc".
void string_number(uint32_t k, char* out) {
  const char alphabet[] =
      "ab\xff"
      "c";
  uint32_t len = 0;
  uint32_t first_of_length = 1;
  uint32_t count_of_length = 1;
  while (k >= first_of_length - 1 + count_of_length) {
    first_of_length += count_of_length;
    count_of_length *= 4;
    ++len;
  }
  uint32_t index = k - (first_of_length - 1);
  for (uint32_t i = 0; i < len; ++i) {
    out[len - 1 - i] = alphabet[index % 4];
    index /= 4;
  }
  out[len] = 0;
}

void against_model() {
  harness::context("all small texts and sets");
  constexpr uint32_t STRINGS = 1 + 4 + 16 + 64 + 256;
  char text[8], set[8];
  int wrong = 0;
  for (uint32_t i = 0; i < STRINGS && wrong < 5; ++i) {
    string_number(i, text);
    for (uint32_t j = 0; j < 1 + 4 + 16 + 64 && wrong < 5; ++j) {
      string_number(j, set);
      size_t spn = model_span(text, set, true);
      size_t cspn = model_span(text, set, false);
      const char* brk = text[cspn] ? text + cspn : nullptr;
      bool ok = strspn(text, set) == spn && strcspn(text, set) == cspn && strpbrk(text, set) == brk;
      if (!ok) {
        ++wrong;
        CHECK_STR(text, set);  // shows the pair
      }
    }
  }
  CHECK_EQ(wrong, 0);
  harness::context(nullptr);
}

}  // namespace

int main() {
  memchr_table();
  span_table();
  against_model();
  return harness::finish();
}
