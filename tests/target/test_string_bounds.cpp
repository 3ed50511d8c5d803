// The counted string and memory functions read no byte beyond their count:
// every source here ends at the last mapped byte of the program, so a read
// one byte further kills the test with a segmentation fault.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "harness.h"

extern "C" char __ozmos_end[];

namespace {

// The last `n` bytes of the program's memory, filled with 'a', 'b', ...
// and no terminator.
char* text_at_memory_end(uint32_t n) {
  uintptr_t end = (reinterpret_cast<uintptr_t>(__ozmos_end) + 4095) & ~uintptr_t{4095};
  char* p = reinterpret_cast<char*>(end - n);
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<char>('a' + i % 26);
  return p;
}

const uint32_t SIZES[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257};

void counted_functions_stop_at_the_count() {
  static char copy[300], dest[600];
  for (uint32_t n : SIZES) {
    char* p = text_at_memory_end(n);
    for (uint32_t i = 0; i < n; ++i) copy[i] = p[i];
    copy[n] = '\0';

    CHECK_EQ(strnlen(p, n), n);
    CHECK_EQ(strncmp(p, copy, n), 0);
    CHECK_EQ(strncmp(copy, p, n), 0);
    CHECK_EQ(strncasecmp(p, copy, n), 0);
    CHECK_EQ(memcmp(p, copy, n), 0);
    CHECK_EQ(memcmp(copy, p, n), 0);

    memset(dest, '#', sizeof dest);
    CHECK(strncpy(dest, p, n) == dest);
    CHECK_BYTES(dest, n + 1, (copy[n] = '#', copy), n + 1);
    copy[n] = '\0';

    dest[0] = 'x';
    dest[1] = '\0';
    strncat(dest, p, n);
    CHECK_EQ(strlen(dest), n + 1);
    CHECK_BYTES(dest + 1, n + 1, copy, n + 1);

    char* dup = strndup(p, n);
    CHECK(dup != nullptr);
    if (dup) CHECK_STR(dup, copy);

    memset(dest, 0, sizeof dest);
    memcpy(dest, p, n);
    CHECK_BYTES(dest, n, copy, n);
    memmove(dest + 1, p, n);
    CHECK_BYTES(dest + 1, n, copy, n);

    // Writes that end at the last byte stay inside.
    memset(p, 'z', n);
    CHECK_EQ(p[0], 'z');
    CHECK_EQ(p[n - 1], 'z');
    memcpy(p, copy, n);
    CHECK_EQ(memcmp(p, copy, n), 0);
    memmove(p, p + (n > 1 ? 1 : 0), n > 1 ? n - 1 : 0);
  }
}

// Texts whose terminator is the last mapped byte.
void texts_ending_at_the_last_byte() {
  for (uint32_t n : SIZES) {
    char* p = text_at_memory_end(n + 1);
    p[n] = '\0';
    CHECK_EQ(strlen(p), n);
    CHECK(strchr(p, 0) == p + n);
    CHECK(strchr(p, '#') == nullptr);
    CHECK(strrchr(p, 'a') == p + (n - 1) / 26 * 26);
    CHECK(strstr(p, "#") == nullptr);
    CHECK(strcmp(p, p) == 0);
    char* dup = strdup(p);
    CHECK(dup != nullptr && strlen(dup) == n);
    char out[8];
    CHECK_EQ(snprintf(out, sizeof out, "%s", p), static_cast<int>(n));
  }
}

}  // namespace

int main() {
  counted_functions_stop_at_the_count();
  texts_ending_at_the_last_byte();
  return harness::finish();
}
