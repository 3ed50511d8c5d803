// The buffer engine: stored bytes, canaries and results for formats, sizes
// and arguments, the departures from ISO C, the 65,536-byte bound of sprintf,
// and the digit routine.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "harness.h"
#include "scripted_kernel.h"
#include "stdio/snbuf.h"

namespace {

constexpr uint8_t CANARY = 0xA5;
constexpr uint32_t BUF = 96;
constexpr uint32_t BIG = 64;  // room for every untruncated output below

// Expected stored bytes: the literal's text and its terminator.
#define STORED(text) text, sizeof(text)
// Nothing stored at all.
#define NOTHING "", 0

// Every argument is one 32-bit word; pointers are passed as their value.
uintptr_t P(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct Row {
  const char* format;
  uintptr_t args[4];
  uint32_t size;
  const char* stored;  // bytes expected at the destination's start
  uint32_t stored_len;
  int32_t result;
};

// Calls the engine on a canary-filled buffer and checks that exactly the
// expected bytes changed.
void check_row(const Row& r, bool null_dest) {
  harness::context(r.format ? r.format : "(null format)");
  uint8_t buf[BUF];
  for (uint8_t& b : buf) b = CANARY;
  char* dest = null_dest ? nullptr : reinterpret_cast<char*>(buf);
  int n = snprintf(dest, r.size, r.format, r.args[0], r.args[1], r.args[2], r.args[3]);
  CHECK_EQ(n, r.result);
  uint8_t want[BUF];
  for (uint32_t i = 0; i < BUF; ++i) want[i] = i < r.stored_len ? r.stored[i] : CANARY;
  CHECK_BYTES(buf, BUF, want, BUF);
}

void truncation() {
  const char* text = "abcdef";
  // clang-format off
  const Row rows[] = {
      {"hello", {}, 0, NOTHING, 5},
      {"hello", {}, 1, STORED(""), 5},
      {"hello", {}, 3, STORED("he"), 5},
      {"hello", {}, 5, STORED("hell"), 5},
      {"hello", {}, 6, STORED("hello"), 5},
      {"hello", {}, 7, STORED("hello"), 5},
      {"hello", {}, 0x80000000u, STORED("hello"), 5},
      {"hello", {}, 0xFFFFFFFFu, STORED("hello"), 5},
      {"%d", {static_cast<uintptr_t>(-12345)}, 4, STORED("-12"), 6},
      {"%d", {static_cast<uintptr_t>(-12345)}, 1, STORED(""), 6},
      {"%p", {0xabc}, 7, STORED("0xabc"), 5},
      {"%p", {0xabc}, 3, STORED("0x"), 5},
      {"%5d", {42}, 3, STORED("  "), 5},
      {"%-5d|", {42}, 4, STORED("42 "), 6},
      {"%05d", {42}, 4, STORED("000"), 5},
      {"%s", {P(text)}, 4, STORED("abc"), 6},
      {"%.2s", {P(text)}, 2, STORED("a"), 2},
      // The walk goes on when the destination is full.
      {"ab%s%d%c", {P(text), 1234, 'z'}, 3, STORED("ab"), 13},
      {"%20d", {7}, 8, STORED("       "), 20},
      // A character 0 is stored and counted like any other.
      {"a%cb", {0}, BIG, STORED("a\0b"), 3},
      {"a%cb", {0}, 3, STORED("a\0"), 3},
      {"%c", {0}, 1, STORED(""), 1},
      // A null or empty format gives an empty output, terminated when there is room.
      {nullptr, {}, 5, STORED(""), 0},
      {nullptr, {}, 1, STORED(""), 0},
      {nullptr, {}, 0, NOTHING, 0},
      {"", {}, 5, STORED(""), 0},
      {"", {}, 0, NOTHING, 0},
  };
  // clang-format on
  for (const Row& r : rows) check_row(r, false);
}

void null_destination() {
  // clang-format off
  const Row rows[] = {
      {"abc", {}, 10, NOTHING, 3},
      {"abc", {}, 0xFFFFFFFFu, NOTHING, 3},
      {"%5d%s", {1, P("xy")}, 1, NOTHING, 7},
      {nullptr, {}, 10, NOTHING, 0},
  };
  // clang-format on
  for (const Row& r : rows) check_row(r, true);
}

void conversions() {
  const char* ab = "ab";
  const char* abc = "abc";
  // clang-format off
  const Row rows[] = {
      // Width, '-', '0' and '+' on integers.
      {"%5d|", {42}, BIG, STORED("   42|"), 6},
      {"%-5d|", {42}, BIG, STORED("42   |"), 6},
      {"%05d|", {42}, BIG, STORED("00042|"), 6},
      {"%+d", {42}, BIG, STORED("+42"), 3},
      {"%+05d", {42}, BIG, STORED("+0042"), 5},
      {"%05d", {static_cast<uintptr_t>(-42)}, BIG, STORED("-0042"), 5},
      {"%-05d|", {42}, BIG, STORED("42   |"), 6},
      {"%0-5d|", {42}, BIG, STORED("42   |"), 6},
      {"%0*d", {5, 42}, BIG, STORED("00042"), 5},
      {"%+5d", {0}, BIG, STORED("   +0"), 5},
      {"%+i", {static_cast<uintptr_t>(-5)}, BIG, STORED("-5"), 2},
      {"%+-+6d|", {42}, BIG, STORED("+42   |"), 7},
      {"%0000+0006d", {42}, BIG, STORED("+00042"), 6},
      {"%10d", {1}, BIG, STORED("         1"), 10},
      {"%1d", {12345}, BIG, STORED("12345"), 5},
      // Precision: zeros before the digits, and it turns '0' off.
      {"%08.3d", {static_cast<uintptr_t>(-5)}, BIG, STORED("    -005"), 8},
      {"%-8.3d|", {static_cast<uintptr_t>(-5)}, BIG, STORED("-005    |"), 9},
      {"%.10d", {static_cast<uintptr_t>(-123)}, BIG, STORED("-0000000123"), 11},
      {"%5.3u", {7}, BIG, STORED("  007"), 5},
      {"%.3d", {12345}, BIG, STORED("12345"), 5},
      {"%.0d", {0}, BIG, STORED("0"), 1},
      {"%+.0d", {0}, BIG, STORED("+0"), 2},
      {"%5.0d", {0}, BIG, STORED("    0"), 5},
      {"%.x", {0}, BIG, STORED("0"), 1},
      {"%.d", {7}, BIG, STORED("7"), 1},
      {"%*.*d", {6, 3, static_cast<uintptr_t>(-7)}, BIG, STORED("  -007"), 6},
      {"%.*d", {static_cast<uintptr_t>(-1), 0}, BIG, STORED("0"), 1},
      {"%0*.*d", {6, static_cast<uintptr_t>(-1), 42}, BIG, STORED("000042"), 6},
      // A negative width from '*' fills nothing, with or without '-'.
      {"%*d|", {static_cast<uintptr_t>(-5), 42}, BIG, STORED("42|"), 3},
      {"%-*d|", {static_cast<uintptr_t>(-5), 42}, BIG, STORED("42|"), 3},
      // Width digits accumulate in 32 bits: 4294967298 wraps to 2.
      {"%4294967298d", {7}, BIG, STORED(" 7"), 2},
      // Unsigned and hexadecimal: '+' never adds a sign.
      {"%+u", {42}, BIG, STORED("42"), 2},
      {"%+x", {42}, BIG, STORED("2a"), 2},
      {"%+05u", {42}, BIG, STORED("00042"), 5},
      {"%05x", {0xab}, BIG, STORED("000ab"), 5},
      {"%8.4X", {0xab}, BIG, STORED("    00AB"), 8},
      {"%-+8.3X|", {0xab}, BIG, STORED("0AB     |"), 9},
      {"%X", {static_cast<uintptr_t>(-1)}, BIG, STORED("FFFFFFFF"), 8},
      {"%x", {0xdeadbeef}, BIG, STORED("deadbeef"), 8},
      {"%x|%X", {0, 0x1f}, BIG, STORED("0|1F"), 4},
      {"%u", {static_cast<uintptr_t>(-1)}, BIG, STORED("4294967295"), 10},
      {"%u", {0}, BIG, STORED("0"), 1},
      {"%i", {0x80000000u}, BIG, STORED("-2147483648"), 11},
      {"%d", {0x7FFFFFFF}, BIG, STORED("2147483647"), 10},
      // Length modifiers are ignored: each takes one 32-bit word.
      {"%lld|%d", {5, 7}, BIG, STORED("5|7"), 3},
      {"%zu|%lu|%lx", {1, 2, 0xff}, BIG, STORED("1|2|ff"), 6},
      // 'p' ignores flags, width and precision.
      {"%p", {0}, BIG, STORED("0x0"), 3},
      {"%10p", {0xab}, BIG, STORED("0xab"), 4},
      {"%-10p", {0xab}, BIG, STORED("0xab"), 4},
      {"%+010.6p", {0xab}, BIG, STORED("0xab"), 4},
      {"%p", {0xFFFFFFFFu}, BIG, STORED("0xffffffff"), 10},
      // 'c' and '%' ignore flags, width and precision.
      {"%5c|", {'A'}, BIG, STORED("A|"), 2},
      {"%-05.3c", {'A'}, BIG, STORED("A"), 1},
      {"%c", {0x141}, BIG, STORED("A"), 1},
      {"%5%", {}, BIG, STORED("%"), 1},
      {"%-05.3%|%d", {9}, BIG, STORED("%|9"), 3},
      // Strings: any non-null pointer is read; '0' and '+' do nothing.
      {"%s", {0}, BIG, STORED("(null)"), 6},
      {"%.3s", {0}, BIG, STORED("(nu"), 3},
      {"%5s", {P(ab)}, BIG, STORED("   ab"), 5},
      {"%05s", {P(ab)}, BIG, STORED("   ab"), 5},
      {"%+5s", {P(ab)}, BIG, STORED("   ab"), 5},
      {"%.1s", {P(ab)}, BIG, STORED("a"), 1},
      {"%5.0s", {P(ab)}, BIG, STORED("     "), 5},
      {"%.s|", {P(abc)}, BIG, STORED("|"), 1},
      {"%1s", {P(abc)}, BIG, STORED("abc"), 3},
      {"%*s", {static_cast<uintptr_t>(-5), P(ab)}, BIG, STORED("ab"), 2},
      {"%.*s", {static_cast<uintptr_t>(-1), P(abc)}, BIG, STORED("abc"), 3},
      {"%.*s", {2, P(abc)}, BIG, STORED("ab"), 2},
      // '-' left-justifies a text; a negative '*' width fills nothing.
      {"%-5s|", {P(ab)}, BIG, STORED("ab   |"), 6},
      {"%-05.1s|", {P(ab)}, BIG, STORED("a    |"), 6},
      {"%-*s|", {4, P(ab)}, BIG, STORED("ab  |"), 5},
      {"%-*s|", {static_cast<uintptr_t>(-5), P(ab)}, BIG, STORED("ab|"), 3},
      {"%-1s", {P(abc)}, BIG, STORED("abc"), 3},
      {"%s", {P("")}, BIG, STORED(""), 0},
      // Unsupported letters print '%' and the letter and take no argument
      // beyond the '*' ones: the trailing %d shows which argument is next.
      {"%q%d", {9}, BIG, STORED("%q9"), 3},
      {"%5q%d", {9}, BIG, STORED("%q9"), 3},
      {"%-05.2q%d", {9}, BIG, STORED("%q9"), 3},
      {"% d%d", {9}, BIG, STORED("% d9"), 4},
      {"%#x%d", {9}, BIG, STORED("%#x9"), 4},
      {"%hd%d", {9}, BIG, STORED("%hd9"), 4},
      {"%lzd%d", {9}, BIG, STORED("%zd9"), 4},
      {"%llld%d", {9}, BIG, STORED("%ld9"), 4},
      {"%*5d%d", {3, 9}, BIG, STORED("%5d9"), 4},
      {"%*.*q%d", {3, 4, 9}, BIG, STORED("%q9"), 3},
      {"%%%d", {9}, BIG, STORED("%9"), 2},
      // A format that ends inside a directive ends the output there.
      {"abc%", {}, BIG, STORED("abc"), 3},
      {"abc%-5", {}, BIG, STORED("abc"), 3},
      {"abc%.", {}, BIG, STORED("abc"), 3},
      {"abc%l", {}, BIG, STORED("abc"), 3},
      {"abc%ll", {}, BIG, STORED("abc"), 3},
      {"abc%+0-", {}, BIG, STORED("abc"), 3},
      {"abc%*.*", {1, 2}, BIG, STORED("abc"), 3},
      // Arguments are taken in order across directives.
      {"%s=%*d;%c", {P("k"), 4, 12, '!'}, BIG, STORED("k=  12;!"), 8},
  };
  // clang-format on
  for (const Row& r : rows) check_row(r, false);
}

// The engine writes to memory only: no system call at all.
void no_system_calls() {
  harness::context("no system calls");
  char buf[32];
  sk::begin();
  int n = snprintf(buf, sizeof buf, "%s %5d %x %p", "x", 1, 2u, buf);
  int m = snprintf(nullptr, 0, "%-8s|", "y");
  uint32_t calls = sk::count();
  sk::end();
  CHECK(n > 0);
  CHECK_EQ(m, 9);
  CHECK_EQ(calls, 0);
}

int call_vsprintf(char* dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsprintf(dest, format, args);
  va_end(args);
  return n;
}

// sprintf and vsprintf store at most 65,535 characters and a terminator.
char g_long_text[70001];
char g_out[70016];

void sprintf_bound() {
  for (uint32_t i = 0; i < 70000; ++i) g_long_text[i] = static_cast<char>('a' + i % 26);
  g_long_text[70000] = '\0';
  for (int pass = 0; pass < 2; ++pass) {
    harness::context(pass == 0 ? "sprintf 70000" : "vsprintf 70000");
    for (char& c : g_out) c = static_cast<char>(CANARY);
    int n = pass == 0 ? sprintf(g_out, "%s", g_long_text) : call_vsprintf(g_out, "%s", g_long_text);
    CHECK_EQ(n, 70000);
    bool prefix_ok = true;
    for (uint32_t i = 0; i < 65535; ++i) prefix_ok = prefix_ok && g_out[i] == g_long_text[i];
    CHECK(prefix_ok);
    CHECK_EQ(g_out[65535], 0);
    bool rest_untouched = true;
    for (uint32_t i = 65536; i < sizeof g_out; ++i) {
      rest_untouched = rest_untouched && static_cast<uint8_t>(g_out[i]) == CANARY;
    }
    CHECK(rest_untouched);
  }
  harness::context("sprintf short");
  char small[16];
  for (char& c : small) c = static_cast<char>(CANARY);
  CHECK_EQ(sprintf(small, "%-4d|%X", 42, 0xbeefu), 9);
  CHECK_BYTES(small, 10, "42  |BEEF", 10);
  CHECK_EQ(static_cast<uint8_t>(small[10]), CANARY);
  CHECK_EQ(sprintf(small, nullptr), 0);
  CHECK_EQ(small[0], 0);
}

void digit_routine() {
  struct DigitsRow {
    uint32_t value;
    uint32_t base;
    int uppercase;
    const char* digits;
  };
  // clang-format off
  const DigitsRow rows[] = {
      {0, 10, 0, "0"},          {0, 16, 1, "0"},          {9, 10, 0, "9"},
      {10, 10, 0, "10"},        {4294967295u, 10, 0, "4294967295"},
      {1000000000, 10, 0, "1000000000"},                  {15, 16, 0, "f"},
      {16, 16, 0, "10"},        {0xdeadbeef, 16, 0, "deadbeef"},
      {0xdeadbeef, 16, 1, "DEADBEEF"},                    {0xFFFFFFFFu, 16, 1, "FFFFFFFF"},
  };
  // clang-format on
  for (const DigitsRow& r : rows) {
    harness::context(r.digits);
    char area[SNBUF_MAX_DIGITS + 4];
    for (char& c : area) c = static_cast<char>(CANARY);
    uint32_t length = 0xDEAD;
    snbuf_render_unsigned(area, &length, r.value, r.base, r.uppercase);
    uint32_t want_len = 0;
    while (r.digits[want_len]) ++want_len;
    CHECK_EQ(length, want_len);
    char want[SNBUF_MAX_DIGITS + 4];
    for (uint32_t i = 0; i < sizeof want; ++i) {
      want[i] = i < want_len ? r.digits[i] : static_cast<char>(CANARY);
    }
    CHECK_BYTES(area, sizeof area, want, sizeof want);
  }
}

}  // namespace

int main() {
  truncation();
  null_destination();
  conversions();
  no_system_calls();
  sprintf_bound();
  digit_routine();
  harness::context(nullptr);
  return harness::finish();
}
