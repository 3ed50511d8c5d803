/*
 * Counts passing and failing checks and reports each failure on descriptor 1 as it happens. A
 * check that holds only raises a counter; one that does not goes through fail_header, which counts
 * it and prints the place, the current label and the expression, after which the check adds its
 * values. The counters and the label are file-wide state without locking, and finish() turns the
 * counters into the summary and the exit status. Output is unbuffered and formatted by local
 * helpers, so lines printed before a crash are already written.
 */
#include "harness.h"

// Built without the scripted gate: these are the real kernel's services.
#include "unistd/gate.h"

namespace harness {
namespace {

uint32_t g_passed, g_failed;
// Null means no label, and fail_header then leaves out the bracketed part.
const char* g_context;
char g_label[128];  // built by label_*; cut at its size
uint32_t g_label_length;

// Straight to the kernel, so the output never depends on the code under test.
void raw_write(const char* p, uint32_t n) {
  while (n > 0) {
    // A write may take fewer bytes than asked, so the loop advances by the result and tries again
    // with the rest. An error or a zero result drops the remainder silently, which also keeps the
    // loop from running forever.
    int32_t r = ozmos::gate3(ozmos::sys_write, 1, ozmos::word(p), n);
    if (r <= 0) return;
    p += r;
    n -= r;
  }
}

uint32_t text_length(const char* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

void put(const char* s) { raw_write(s, text_length(s)); }

void put_uint(uint64_t v) {
  char digits[24];
  int n = 0;
  // Digits come out lowest first and are reversed below. Testing after the body makes 0 print as
  // "0"; the largest 64-bit value has 20 digits, which fits in 24.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  char out[24];
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  raw_write(out, n);
}

void put_int(int64_t v) {
  if (v < 0) {
    put("-");
    // Negating as unsigned also works for the lowest int64_t, whose positive counterpart does not
    // fit the signed type. For -5 the cast gives 2^64 - 5, and subtracting that from 0 wraps to 5.
    put_uint(0 - static_cast<uint64_t>(v));
  } else {
    put_uint(static_cast<uint64_t>(v));
  }
}

void put_hex_bytes(const uint8_t* p, uint32_t n) {
  static const char hex[] = "0123456789abcdef";
  // Long buffers are cut to their first 64 bytes, and the dots below mark the cut.
  for (uint32_t i = 0; i < n && i < 64; ++i) {
    char pair[3] = {hex[p[i] >> 4], hex[p[i] & 15], ' '};
    raw_write(pair, 3);
  }
  if (n > 64) put("...");
}

void fail_header(const char* expr, const char* file, int line) {
  ++g_failed;
  put("FAIL ");
  put(file);
  put(":");
  put_int(line);
  if (g_context) {
    put(" [");
    put(g_context);
    put("]");
  }
  put(": ");
  put(expr);
}

}  // namespace

// Only the pointer is kept, so the text must stay valid until the label is replaced.
void context(const char* label) { g_context = label; }

void label_start() {
  g_label_length = 0;
  g_label[0] = 0;
  g_context = g_label;
}

void label_add(const char* text) {
  while (*text && g_label_length + 1 < sizeof g_label) g_label[g_label_length++] = *text++;
  // The loop leaves room for this terminator. The text grows in place, so after label_start() the
  // context already shows each added piece.
  g_label[g_label_length] = 0;
}

void label_add_number(uint32_t v) {
  // A uint32_t has at most 10 digits, so 12 bytes also hold the terminator added to the copy
  // below.
  char digits[12];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  char text[12];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = 0;
  label_add(text);
}

void print(const char* text) {
  put(text);
  put("\n");
}

void check(bool ok, const char* expr, const char* file, int line) {
  if (ok) {
    ++g_passed;
    return;
  }
  fail_header(expr, file, line);
  put("\n");
}

void check_int(int64_t got, int64_t want, const char* expr, const char* file, int line) {
  if (got == want) {
    ++g_passed;
    return;
  }
  fail_header(expr, file, line);
  put(": got ");
  put_int(got);
  put(", want ");
  put_int(want);
  put("\n");
}

void check_uint(uint64_t got, uint64_t want, const char* expr, const char* file, int line) {
  if (got == want) {
    ++g_passed;
    return;
  }
  fail_header(expr, file, line);
  put(": got ");
  put_uint(got);
  put(", want ");
  put_uint(want);
  put("\n");
}

void check_str(const char* got, const char* want, const char* expr, const char* file, int line) {
  // Two null pointers count as equal; a null against a string stays unequal and is printed as
  // "(null)".
  bool same = (got == want);
  if (got && want) {
    uint32_t i = 0;
    while (got[i] && got[i] == want[i]) ++i;
    // The loop stops at the first difference or at the end of got, so "ab" against "abc" compares
    // the terminator with 'c' and fails.
    same = got[i] == want[i];
  }
  if (same) {
    ++g_passed;
    return;
  }
  fail_header(expr, file, line);
  put(": got '");
  put(got ? got : "(null)");
  put("', want '");
  put(want ? want : "(null)");
  put("'\n");
}

void check_bytes(const void* got, uint32_t got_len, const void* want, uint32_t want_len,
                 const char* expr, const char* file, int line) {
  const uint8_t* g = static_cast<const uint8_t*>(got);
  const uint8_t* w = static_cast<const uint8_t*>(want);
  bool same = got_len == want_len;
  // Unequal lengths make same false beforehand, so no byte is read past the shorter buffer.
  for (uint32_t i = 0; same && i < got_len; ++i) same = g[i] == w[i];
  if (same) {
    ++g_passed;
    return;
  }
  fail_header(expr, file, line);
  put(": got ");
  put_uint(got_len);
  put(" bytes [ ");
  put_hex_bytes(g, got_len);
  put("], want ");
  put_uint(want_len);
  put(" bytes [ ");
  put_hex_bytes(w, want_len);
  put("]\n");
}

int finish() {
  put_uint(g_passed);
  put(" passed, ");
  put_uint(g_failed);
  put(" failed\n");
  // A run without any checks also returns 0.
  return g_failed == 0 ? 0 : 1;
}

}  // namespace harness
