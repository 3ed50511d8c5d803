// A small test harness for ozmos test programs. Checks count passes and
// failures; failures print the expression, the values and the place, and
// finish() prints the closing "N passed, N failed" line. The harness writes
// through its own direct gate, so it never depends on the code under test.
#pragma once

#include <stdint.h>

namespace harness {

void check(bool ok, const char* expr, const char* file, int line);
void check_int(int64_t got, int64_t want, const char* expr, const char* file, int line);
void check_uint(uint64_t got, uint64_t want, const char* expr, const char* file, int line);
void check_str(const char* got, const char* want, const char* expr, const char* file, int line);
void check_bytes(const void* got, uint32_t got_len, const void* want, uint32_t want_len,
                 const char* expr, const char* file, int line);
// A label printed with every failure until the next call (a table row's name).
void context(const char* label);
// The same for a label built from pieces, for generated rows: label_start()
// makes an empty one the context, label_add*() extend it (cut at 127 bytes).
void label_start();
void label_add(const char* text);
void label_add_number(uint32_t value);
void print(const char* text);
int finish();

}  // namespace harness

#define CHECK(cond) harness::check((cond), #cond, __FILE__, __LINE__)
#define CHECK_EQ(got, want) \
  harness::check_int((int64_t)(got), (int64_t)(want), #got " == " #want, __FILE__, __LINE__)
#define CHECK_UEQ(got, want) \
  harness::check_uint((uint64_t)(got), (uint64_t)(want), #got " == " #want, __FILE__, __LINE__)
#define CHECK_STR(got, want) \
  harness::check_str((got), (want), #got " == " #want, __FILE__, __LINE__)
#define CHECK_BYTES(got, got_len, want, want_len) \
  harness::check_bytes((got), (got_len), (want), (want_len), #got " == " #want, __FILE__, __LINE__)
