// The stream printf engine: the bytes, result and number of write calls of
// each format (one call per piece), the console control packet, 'll'
// argument words, stop at the first refused piece, and the streams it
// writes to (stdin refuses, memory streams get characters, stdout may be
// redirected).
#include <stdio.h>
#include <string.h>

#include "harness.h"
#include "scripted_kernel.h"
#include "stdio/file.h"
#include "unistd/gate.h"

using ozmos::sys_write;

namespace {

uint32_t w(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Every argument travels as a 32-bit word; a 64-bit one as two, low first.
struct Row {
  const char* fmt;
  uint32_t a[6];
  const char* out;
  uint32_t out_len;
  int32_t result;
  uint32_t writes;  // write calls on descriptor 1, the packet included
  bool packet;
};
#define OUT(s) s, sizeof(s) - 1

int fprint6(FILE* f, const char* fmt, const uint32_t* a) {
  return fprintf(f, fmt, a[0], a[1], a[2], a[3], a[4], a[5]);
}

void format_table() {
  const uint32_t m1 = 0xFFFFFFFFu;
  // clang-format off
  const Row rows[] = {
      // Width and precision; no flags.
      {"%5d|", {42}, OUT("   42|"), 6, 5, false},
      {"%05d|", {42}, OUT("   42|"), 6, 5, false},
      {"%.3d", {5}, OUT("005"), 3, 3, false},
      {"%8.3d", {(uint32_t)-5}, OUT("    -005"), 8, 8, false},
      {"%4d", {(uint32_t)-1}, OUT("  -1"), 4, 4, false},
      {"%4294967298d", {5}, OUT(" 5"), 2, 2, false},  // width wraps to 2
      {"%.4294967299d", {5}, OUT("005"), 3, 3, false},
      // Unsupported letters: '%' and the letter; what lies between is dropped.
      {"%-5d%d", {42}, OUT("%-5d42"), 6, 5, false},
      {"%+d", {1}, OUT("%+d"), 3, 3, false},
      {"%X", {}, OUT("%X"), 2, 2, false},
      {"%lX", {}, OUT("%X"), 2, 2, false},
      {"% d", {}, OUT("% d"), 3, 3, false},
      {"%#x", {}, OUT("%#x"), 3, 3, false},
      {"%hd", {}, OUT("%hd"), 3, 3, false},
      {"%5-d", {}, OUT("%-d"), 3, 3, false},
      {"%lll", {}, OUT("%l"), 2, 2, false},
      {"%*z%d", {9, 4}, OUT("%z4"), 3, 3, false},
      // Integer extremes.
      {"%d", {0x80000000u}, OUT("-2147483648"), 11, 2, false},
      {"%lld", {0, 0x80000000u}, OUT("-9223372036854775808"), 20, 2, false},
      {"%llu", {m1, m1}, OUT("18446744073709551615"), 20, 1, false},
      {"%u", {m1}, OUT("4294967295"), 10, 1, false},
      {"%x", {m1}, OUT("ffffffff"), 8, 1, false},
      {"%llx", {m1, m1}, OUT("ffffffffffffffff"), 16, 1, false},
      {"%x", {0xDEADBEEFu}, OUT("deadbeef"), 8, 1, false},
      {"%lli", {m1, m1}, OUT("-1"), 2, 2, false},
      {"%d%i%u", {1, (uint32_t)-2, 3}, OUT("1-23"), 4, 4, false},
      // Argument words: 'l' takes one, 'll' two (low first), 'llc'/'lls' one.
      {"%ld|%d", {5, 6}, OUT("5|6"), 3, 3, false},
      {"%lld|%d", {1, 2, 3}, OUT("8589934593|3"), 12, 3, false},
      {"%llc%d", {'A', 7}, OUT("A7"), 2, 2, false},
      {"%lls%d", {w("hi"), 7}, OUT("hi7"), 3, 2, false},
      // Pointers: the width counts "0x".
      {"%p", {0}, OUT("0x0"), 3, 3, false},
      {"%10p", {0xab}, OUT("      0xab"), 10, 9, false},
      {"%.4p", {0xab}, OUT("0x00ab"), 6, 5, false},
      {"%llp", {1, 1}, OUT("0x100000001"), 11, 3, false},
      {"%p", {m1}, OUT("0xffffffff"), 10, 3, false},
      // Zero values and precision 0.
      {"%.0d", {0}, OUT("0"), 1, 1, false},
      {"%3.0x", {0}, OUT("  0"), 3, 3, false},
      {"%.d", {7}, OUT("7"), 1, 1, false},
      // '*' arguments.
      {"%*d", {(uint32_t)-5, 42}, OUT("42"), 2, 1, false},
      {"%*d", {4, 42}, OUT("  42"), 4, 3, false},
      {"%.*s", {(uint32_t)-1, w("abc")}, OUT("abc"), 3, 1, false},
      {"%.*d", {(uint32_t)-1, 0}, OUT("0"), 1, 1, false},
      {"%*.*d", {6, 3, (uint32_t)-7}, OUT("  -007"), 6, 6, false},
      // Strings.
      {"%s", {0}, OUT("(null)"), 6, 1, false},
      {"%.3s", {0}, OUT("(nu"), 3, 1, false},
      {"%5s", {4095}, OUT("     "), 5, 5, false},
      {"%2s", {w("abcd")}, OUT("abcd"), 4, 1, false},
      {"%.0s", {w("abc")}, OUT(""), 0, 0, false},
      {"%.s", {w("abc")}, OUT(""), 0, 0, false},
      {"%5.s", {w("abc")}, OUT("     "), 5, 5, false},
      {"%6.2s|", {w("abc")}, OUT("    ab|"), 7, 6, false},
      {"%s", {w("")}, OUT(""), 0, 0, false},
      {"%3s", {w("")}, OUT("   "), 3, 3, false},
      // Characters and '%'.
      {"%5c", {'A'}, OUT("A"), 1, 1, false},
      {"%lc", {'A'}, OUT("A"), 1, 1, false},
      {"x%c", {0}, OUT("x\0"), 2, 2, false},
      {"x%5c", {0x142}, OUT("xB"), 2, 2, false},
      {"%5%", {}, OUT("%"), 1, 1, false},
      {"%*%%d", {9, 4}, OUT("%4"), 2, 2, false},
      {"%%c", {}, OUT("%c"), 2, 2, false},
      // Formats that end early.
      {"", {}, OUT(""), 0, 0, false},
      {"%", {}, OUT(""), 0, 0, false},
      {"abc%", {}, OUT("abc"), 3, 3, false},
      {"abc%5", {}, OUT("abc"), 3, 3, false},
      {"abc%.", {}, OUT("abc"), 3, 3, false},
      {"abc%.*", {1}, OUT("abc"), 3, 3, false},
      {"abc%l", {}, OUT("abc"), 3, 3, false},
      {"abc%ll", {}, OUT("abc"), 3, 3, false},
      {"abc%5.2ll", {}, OUT("abc"), 3, 3, false},
      // The console control packet: exactly "%c" at the start.
      {"%cxy", {1, 2, 3}, OUT("\xff\x01\x02\x03xy"), 2, 3, true},
      {"%cxy", {0x141, 0x242, 0x343}, OUT("\xff\x41\x42\x43xy"), 2, 3, true},
      {"%c", {1, 2, 3}, OUT("\xff\x01\x02\x03"), 0, 1, true},
      {"%c%d", {1, 2, 3, 9}, OUT("\xff\x01\x02\x03" "9"), 1, 2, true},
      {"%c%c", {1, 2, 3, 'Z'}, OUT("\xff\x01\x02\x03Z"), 1, 2, true},
  };
  // clang-format on
  uint8_t got[64];
  for (const Row& t : rows) {
    harness::context(t.fmt);
    sk::begin();
    int32_t r = printf(t.fmt, t.a[0], t.a[1], t.a[2], t.a[3], t.a[4], t.a[5]);
    sk::end();
    CHECK_EQ(r, t.result);
    CHECK_EQ(sk::count(), t.writes);
    for (uint32_t i = 0; i < sk::count(); ++i) {
      CHECK_EQ(sk::at(i).nr, sys_write);
      CHECK_EQ(sk::at(i).reg[0], 1);
    }
    if (t.packet && sk::count() > 0) CHECK_EQ(sk::at(0).reg[2], 4);
    uint32_t n = sk::collect(sys_write, got, sizeof got);
    CHECK_BYTES(got, n, t.out, t.out_len);

    // A memory stream gets the same bytes and result, and never a packet.
    if (!t.packet) {
      char* buf = nullptr;
      size_t size = 0;
      FILE* m = open_memstream(&buf, &size);
      CHECK_EQ(fprint6(m, t.fmt, t.a), t.result);
      CHECK_BYTES(buf, size, t.out, t.out_len);
      fclose(m);
    }
  }
  harness::context(nullptr);
}

// The first refused piece ends the call with -1; earlier pieces stay out.
void refused_pieces() {
  struct FailRow {
    const char* name;
    const char* fmt;
    uint32_t a[3];
    uint32_t fail_from;
    uint32_t accept_max;
    int32_t result;
    uint32_t calls;
    const char* out;
    uint32_t out_len;
  };
  // clang-format off
  const FailRow rows[] = {
      {"third piece refused", "ab%5dcd", {42}, 3, 0, -1, 3, OUT("ab")},
      {"packet refused", "%cxy", {1, 2, 3}, 1, 0, -1, 1, OUT("")},
      {"sign refused", "%4d", {(uint32_t)-1}, 3, 0, -1, 3, OUT("  ")},
      {"precision zero refused", "%.2d", {5}, 1, 0, -1, 1, OUT("")},
      {"digit run refused", "%.2d", {5}, 2, 0, -1, 2, OUT("0")},
      {"'x' of %p refused", "%p", {5}, 2, 0, -1, 2, OUT("0")},
      {"second byte of unsupported", "%q", {}, 2, 0, -1, 2, OUT("%")},
      {"partial pieces complete", "%s!", {w("hello")}, 0, 2, 6, 4, OUT("hello!")},
  };
  // clang-format on
  uint8_t got[64];
  for (const FailRow& t : rows) {
    harness::context(t.name);
    sk::begin();
    if (t.fail_from) sk::fail_from(t.fail_from, 0);
    sk::accept_at_most(t.accept_max);
    int32_t r = printf(t.fmt, t.a[0], t.a[1], t.a[2]);
    sk::end();
    CHECK_EQ(r, t.result);
    CHECK_EQ(sk::count(), t.calls);
    uint32_t n = sk::collect(sys_write, got, sizeof got);
    CHECK_BYTES(got, n, t.out, t.out_len);
  }
  harness::context(nullptr);
}

void other_streams() {
  // stdin refuses every byte; formats that produce none still succeed.
  struct StdinRow {
    const char* fmt;
    uint32_t a[3];
    int32_t result;
  };
  // clang-format off
  const StdinRow rows[] = {
      {"x", {}, -1},          {"", {}, 0},        {"%", {}, 0},
      {"%s", {w("")}, 0},     {"%.0s", {w("abc")}, 0}, {"%3s", {w("")}, -1},
      {"%c", {1, 2, 3}, -1},  {"%d", {5}, -1},    {"abc%", {}, -1},
  };
  // clang-format on
  for (const StdinRow& t : rows) {
    harness::context(t.fmt);
    sk::begin();
    CHECK_EQ(fprintf(stdin, t.fmt, t.a[0], t.a[1], t.a[2]), t.result);
    sk::end();
    CHECK_EQ(sk::count(), 0);
  }

  harness::context("null stream or format");
  sk::begin();
  CHECK_EQ(fprintf(nullptr, "x"), -1);
  CHECK_EQ(fprintf(stdout, nullptr), -1);
  CHECK_EQ(printf(nullptr), -1);
  sk::end();
  CHECK_EQ(sk::count(), 0);

  // Standard error is descriptor 1, so it gets the packet too.
  harness::context("packet on stderr");
  uint8_t got[16];
  sk::begin();
  CHECK_EQ(fprintf(stderr, "%cab", 7, 8, 9), 2);
  sk::end();
  CHECK_EQ(sk::count(), 3);
  CHECK_BYTES(got, sk::collect(sys_write, got, sizeof got),
              "\xff\x07\x08\x09"
              "ab",
              6);

  // No other descriptor stream gets one: '%c' is an ordinary refused byte.
  harness::context("no packet on fd 3");
  FILE fd3 = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  sk::begin();
  CHECK_EQ(fprintf(&fd3, "%c", 1, 2, 3), -1);
  sk::end();
  CHECK_EQ(sk::count(), 0);

  harness::context("memory stream gets the character");
  char* buf = nullptr;
  size_t size = 0;
  FILE* m = open_memstream(&buf, &size);
  sk::begin();
  CHECK_EQ(fprintf(m, "%cxy", 'A', 'B', 'C'), 3);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK_BYTES(buf, size, "Axy", 3);

  // printf follows whatever stdout holds at the call.
  harness::context("printf redirected");
  FILE* saved = stdout;
  stdout = m;
  sk::begin();
  CHECK_EQ(printf("n=%d;", 5), 4);
  CHECK_EQ(printf("%c", 'Q'), 1);
  stdout = &fd3;
  CHECK_EQ(printf("z"), -1);
  stdout = saved;
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK_BYTES(buf, size, "Axyn=5;Q", 8);
  fclose(m);
  harness::context(nullptr);
}

}  // namespace

int main() {
  format_table();
  refused_pieces();
  other_streams();
  return harness::finish();
}
