// Formatted input: the engine's letters, white-space sets, suppression,
// widths, 's' words and count (through sscanf and vsscanf alike), and
// fscanf's one token per call, one read of one byte at a time, with its
// effects on pos and eof, through the scripted kernel and on real files.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "harness.h"
#include "scripted_kernel.h"
#include "stdio/file.h"

namespace {

constexpr uint8_t CANARY = 0xA5;
constexpr uint32_t SLOT_SIZE = 24;
constexpr uint32_t NR_READ = 3;

// What one destination must hold after the call.
struct Expect {
  char kind;  // 0: untouched, 'i': int32, 'u': uint32, 'c': one byte, 's': text
  int64_t value;
  const char* text;
};

constexpr Expect UNTOUCHED{0, 0, nullptr};
constexpr Expect i32(int64_t v) { return {'i', v, nullptr}; }
constexpr Expect u32(int64_t v) { return {'u', v, nullptr}; }
constexpr Expect byte(char v) { return {'c', v, nullptr}; }
constexpr Expect text(const char* t) { return {'s', 0, t}; }

struct Slot {
  uint8_t bytes[SLOT_SIZE];
};

// The stored bytes, and canary in every byte after them.
void check_slot(const Slot& s, const Expect& e) {
  uint32_t used = 0;
  switch (e.kind) {
    case 'i': {
      int32_t v;
      memcpy(&v, s.bytes, 4);
      CHECK_EQ(v, e.value);
      used = 4;
      break;
    }
    case 'u': {
      uint32_t v;
      memcpy(&v, s.bytes, 4);
      CHECK_UEQ(v, e.value);
      used = 4;
      break;
    }
    case 'c':
      CHECK_EQ(static_cast<char>(s.bytes[0]), e.value);
      used = 1;
      break;
    case 's':
      used = static_cast<uint32_t>(strlen(e.text)) + 1;
      CHECK_BYTES(s.bytes, used, e.text, used);
      break;
    default: break;
  }
  bool canary_intact = true;
  for (uint32_t i = used; i < SLOT_SIZE; ++i) canary_intact = canary_intact && s.bytes[i] == CANARY;
  CHECK(canary_intact);
}

int through_vsscanf(const char* input, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int count = vsscanf(input, format, args);
  va_end(args);
  return count;
}

void engine() {
  struct Row {
    const char* input;
    const char* format;
    int count;
    Expect slots[3];
    bool null_first = false;  // pass a null pointer as the first destination
  };
  // clang-format off
  const Row rows[] = {
      // Integers: blanks, sign, bases, the byte that ends the number.
      {"  -17abc", "%d", 1, {i32(-17)}},
      {" \t-17", "%d", 1, {i32(-17)}},
      {"\n5", "%d", 0, {}},  // no newline is skipped before a field
      {"\n5", " %d", 1, {i32(5)}},
      {"+5", "%d", 1, {i32(5)}},
      {"--5", "%d", 0, {}},
      {"- 5", "%d", 0, {}},
      {"-", "%d", 0, {}},
      {"", "%d", 0, {}},
      {"12abc", "%d%c", 2, {i32(12), byte('a')}},
      {"12345", "%2d", 1, {i32(12345)}},  // the width is skipped, not used
      {"4294967296", "%d", 1, {i32(0)}},
      {"2147483648", "%d", 1, {i32(INT32_MIN)}},
      {"-2147483648", "%d", 1, {i32(INT32_MIN)}},
      {"ff", "%x", 1, {i32(255)}},
      {"FF", "%X", 1, {i32(255)}},
      {"aF", "%x", 1, {i32(175)}},
      {"-ff", "%x", 1, {i32(-255)}},
      {"0x1f", "%x%c", 2, {i32(0), byte('x')}},  // no prefix for 'x'
      {"0x1f", "%i", 1, {i32(31)}},
      {"0X1F", "%i", 1, {i32(31)}},
      {"017", "%i", 1, {i32(15)}},
      {"09", "%i%c", 2, {i32(0), byte('9')}},  // the '9' ends the octal number
      {"0", "%i", 1, {i32(0)}},
      {"12", "%i", 1, {i32(12)}},
      {"-0x10", "%i", 1, {i32(-16)}},
      {"0x", "%i", 0, {}},
      {"0xg", "%i", 0, {}},
      {"-5", "%u", 0, {}},
      {"+5", "%u", 0, {}},
      {"4294967295", "%u", 1, {u32(4294967295u)}},
      {"4294967296", "%u", 1, {u32(0)}},
      {"\t7", "%u", 1, {u32(7)}},
      {"\n7", "%u", 0, {}},
      {"12a", "%u%c", 2, {u32(12), byte('a')}},
      // 'c': nothing skipped, one byte whatever the width.
      {" a", "%c", 1, {byte(' ')}},
      {" a", " %c", 1, {byte('a')}},
      {"abc", "%3c", 1, {byte('a')}},
      {"abc", "%3c%c", 2, {byte('a'), byte('b')}},
      {"ab", "%*c%c", 1, {byte('b')}},
      {"", "%c", 0, {}},
      // 's': words end at NUL, space, tab, newline; the end byte stays.
      {"  hello world", "%s", 1, {text("hello")}},
      {"  hello world", "%s %s", 2, {text("hello"), text("world")}},
      {"ab cd", "%s%c", 2, {text("ab"), byte(' ')}},
      {"ab\tcd", "%s%c", 2, {text("ab"), byte('\t')}},
      {"ab\rcd", "%s", 1, {text("ab\rcd")}},  // a carriage return does not end a word
      {"x\xFFy z", "%s", 1, {text("x\xFFy")}},
      {"  \nx", "%s", 1, {text("")}},
      {"  \nx", "%s%c", 2, {text(""), byte('\n')}},
      {"  \nx", "%*s%c", 1, {byte('\n')}},
      {"", "%s", 0, {}},
      {"   ", "%s", 0, {}},
      {"abc", "%1s", 1, {text("abc")}},  // a width does not limit the copy
      {"abcdef gh", "%*3s %s", 1, {text("gh")}},
      {"word 7", "%s %d", 1, {UNTOUCHED, i32(7)}, true},  // null destination: consumed, not counted
      // Suppression and '%'.
      {"1 2", "%*d %d", 1, {i32(2)}},
      {"5%", "%d%%", 1, {i32(5)}},
      {"5%z", "%d%%%c", 2, {i32(5), byte('z')}},
      {"5x", "%d%%", 1, {i32(5)}},
      {"%5", "%%%d", 1, {i32(5)}},
      {" %5", "%%%d", 0, {}},  // nothing is skipped before '%'
      {"%7", "%*%%d", 1, {i32(7)}},
      {"%7", "%5%%d", 1, {i32(7)}},
      // Literals and format white space.
      {"x=5", "x=%d", 1, {i32(5)}},
      {"x=5", "X=%d", 0, {}},
      {"a   b5", "a b%d", 1, {i32(5)}},
      {"ab5", "a b%d", 1, {i32(5)}},
      {"1\t2", "%d%d", 2, {i32(1), i32(2)}},
      {"1\n2", "%d%d", 1, {i32(1)}},
      {"1\n\n 2", "%d %d", 2, {i32(1), i32(2)}},
      {"\n\t 3", "\t%d", 1, {i32(3)}},
      {"1 2", "%d  \t\n %d", 2, {i32(1), i32(2)}},
      {"1;2", "%d,%d", 1, {i32(1)}},
      {"5 x", "%d %d", 1, {i32(5)}},  // the stored value stays after the failure
      {"ab", "ab", 0, {}},
      {"a", "ab", 0, {}},
      // Unsupported letters and directives cut short.
      {"5", "%ld", 0, {}},
      {"5", "%hd", 0, {}},
      {"1.5", "%f", 0, {}},
      {"5", "%", 0, {}},
      {"5", "%*", 0, {}},
      {"5", "%12", 0, {}},
      {"5", "%d%", 1, {i32(5)}},
      {"5 6", "%d %q %d", 1, {i32(5)}},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.format);
    for (int entry = 0; entry < 2; ++entry) {
      Slot s[3];
      memset(s, CANARY, sizeof s);
      void* first = r.null_first ? nullptr : s[0].bytes;
      int count = entry == 0 ? sscanf(r.input, r.format, first, s[1].bytes, s[2].bytes)
                             : through_vsscanf(r.input, r.format, first, s[1].bytes, s[2].bytes);
      CHECK_EQ(count, r.count);
      for (int i = 0; i < 3; ++i) check_slot(s[i], r.slots[i]);
    }
  }
}

// fscanf calls on one stream, in order.
struct Step {
  const char* format;
  int result;
  int32_t values[2];  // untouched_value where nothing may be stored
  int32_t pos;        // after the call
  int32_t eof;
  uint32_t reads;  // read calls made by this call
};

constexpr int32_t UNTOUCHED_VALUE = 0x5A5A5A5A;
constexpr int32_t U = UNTOUCHED_VALUE;  // short, for the tables below

struct Sequence {
  const char* name;
  const char* bytes;
  uint32_t len;
  Step steps[3];
  uint32_t nsteps;
};

// clang-format off
const Sequence SEQUENCES[] = {
    {"two tokens", "  12 34\n", 8,
     {{"%d %d", 1, {12, U}, 5, 0, 5}, {"%d", 1, {34, U}, 8, 0, 3}, {"%d", -1, {U, U}, 8, 1, 1}}, 3},
    {"token at end of file", "12", 2, {{"%d", 1, {12, U}, 2, 1, 3}}, 1},
    {"vertical tab in the token", "\v12", 3, {{"%d", 0, {U, U}, 3, 1, 4}}, 1},
    {"all four blanks", "\t\n\r 7\r8", 7,
     {{"%d", 1, {7, U}, 6, 0, 6}, {"%d", 1, {8, U}, 7, 1, 2}}, 2},
    {"two values in one token", "3,4 5", 5,
     {{"%d,%d", 2, {3, 4}, 4, 0, 4}, {"%d", 1, {5, U}, 5, 1, 2}}, 2},
    {"NUL starts the token", "\0" "5 ", 3, {{"%d", 0, {U, U}, 3, 0, 3}}, 1},
    {"empty", "", 0, {{"%d", -1, {U, U}, 0, 1, 1}}, 1},
    {"blanks only", "   ", 3, {{"%d", -1, {U, U}, 3, 1, 4}}, 1},
};
// clang-format on

FILE descriptor_stream(int32_t fd) {
  FILE f;
  memset(&f, 0, sizeof f);
  f.kind = STREAM_FD;
  f.fd = fd;
  return f;
}

// Runs one step; with `scripted` (a script running), also checks that every
// call was read(fd, address, 1). The harness prints through its own gate, so
// checking while a script runs is safe.
void run_step(FILE* f, const Step& s, bool scripted) {
  int32_t v[2] = {UNTOUCHED_VALUE, UNTOUCHED_VALUE};
  uint32_t calls_before = scripted ? sk::count() : 0;
  int result = fscanf(f, s.format, &v[0], &v[1]);
  uint32_t calls = scripted ? sk::count() - calls_before : 0;
  bool reads_ok = true;
  for (uint32_t i = calls_before; i < calls_before + calls; ++i) {
    const sk::Call& c = sk::at(i);
    reads_ok = reads_ok && c.nr == NR_READ && c.reg[0] == static_cast<uint32_t>(f->fd) &&
               c.reg[1] != 0 && c.reg[2] == 1;
  }
  CHECK_EQ(result, s.result);
  CHECK_EQ(v[0], s.values[0]);
  CHECK_EQ(v[1], s.values[1]);
  CHECK_EQ(f->pos, s.pos);
  CHECK_EQ(f->eof, s.eof);
  CHECK_EQ(f->err, 0);
  if (scripted) {
    CHECK_EQ(calls, s.reads);
    CHECK(reads_ok);
  }
}

void fscanf_scripted_sequences() {
  for (const Sequence& q : SEQUENCES) {
    harness::context(q.name);
    FILE f = descriptor_stream(7);
    sk::begin();
    sk::input(q.bytes, q.len);
    for (uint32_t i = 0; i < q.nsteps; ++i) run_step(&f, q.steps[i], true);
    sk::end();
  }
}

// Results a kernel may give besides 1 and 0: failures, and a count above
// the one byte asked for (added to pos, delivering no byte).
void fscanf_odd_read_results() {
  struct Row {
    const char* name;
    int32_t results[2];
    uint32_t nresults;
    Step expected;
  };
  // clang-format off
  const Row rows[] = {
      {"failure before the token", {-5}, 1, {"%d", -1, {U, U}, 0, 1, 1}},
      {"2 before the token", {2}, 1, {"%d", -1, {U, U}, 2, 0, 1}},
      {"2 ends the token", {1, 2}, 2, {"%d", 1, {7, U}, 3, 0, 2}},
      {"failure ends the token", {1, -1}, 2, {"%d", 1, {7, U}, 1, 1, 2}},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    FILE f = descriptor_stream(4);
    sk::begin();
    sk::input("7x9", 3);
    for (uint32_t i = 0; i < r.nresults; ++i) sk::push(r.results[i]);
    run_step(&f, r.expected, true);
    sk::end();
  }
}

// A token keeps its first 255 bytes; the rest, and the blank after it, are
// consumed.
void fscanf_long_tokens() {
  const uint32_t lengths[] = {254, 255, 256, 300};
  static char input[320];
  static char token[320];
  for (uint32_t len : lengths) {
    harness::context("long token");
    for (uint32_t i = 0; i < len; ++i) input[i] = static_cast<char>('A' + i % 26);
    input[len] = ' ';
    input[len + 1] = '9';
    memset(token, CANARY, sizeof token);
    FILE f = descriptor_stream(3);
    sk::begin();
    sk::input(input, len + 2);
    int result = fscanf(&f, "%s", token);
    uint32_t calls = sk::count();
    int32_t nine = 0;
    int second = fscanf(&f, "%d", &nine);
    sk::end();
    uint32_t kept = len < 255 ? len : 255;
    CHECK_EQ(result, 1);
    CHECK_EQ(calls, len + 1);
    CHECK_BYTES(token, kept, input, kept);
    CHECK_EQ(token[kept], 0);
    bool canary_intact = true;
    for (uint32_t i = kept + 1; i < sizeof token; ++i)
      canary_intact = canary_intact && static_cast<uint8_t>(token[i]) == CANARY;
    CHECK(canary_intact);
    CHECK_EQ(second, 1);
    CHECK_EQ(nine, 9);
    CHECK_EQ(f.pos, static_cast<int32_t>(len + 2));
  }
}

// Refused before anything is read; a set eof does not stop reading and is
// never cleared; pos counts on from where it stood.
void fscanf_refusals_and_flags() {
  struct Row {
    const char* name;
    uint32_t kind;
    bool null_stream;
    bool null_format;
  };
  // clang-format off
  const Row rows[] = {
      {"memory stream", STREAM_MEMORY, false, false},
      {"file-write stream", STREAM_FILE_WRITE, false, false},
      {"kind 0", 0, false, false},
      {"null stream", STREAM_FD, true, false},
      {"null format", STREAM_FD, false, true},
  };
  // clang-format on
  for (const Row& r : rows) {
    harness::context(r.name);
    FILE f = descriptor_stream(5);
    f.kind = r.kind;
    int32_t v = UNTOUCHED_VALUE;
    sk::begin();
    sk::input("5 ", 2);
    int result = fscanf(r.null_stream ? nullptr : &f, r.null_format ? nullptr : "%d", &v);
    uint32_t calls = sk::count();
    sk::end();
    CHECK_EQ(result, -1);
    CHECK_EQ(calls, 0);
    CHECK_EQ(v, UNTOUCHED_VALUE);
    CHECK_EQ(f.pos, 0);
    CHECK_EQ(f.eof, 0);
  }

  harness::context("eof already set");
  FILE f = descriptor_stream(5);
  f.eof = 1;
  f.pos = 100;
  int32_t v = UNTOUCHED_VALUE;
  sk::begin();
  sk::input("5 ", 2);
  int result = fscanf(&f, "%d", &v);
  uint32_t calls = sk::count();
  sk::end();
  CHECK_EQ(result, 1);
  CHECK_EQ(v, 5);
  CHECK_EQ(calls, 2);
  CHECK_EQ(f.pos, 102);
  CHECK_EQ(f.eof, 1);
}

// The same sequences on real files, opened with fopen and read by the kernel.
void fscanf_real_files() {
  const char* path = "test_scanf_input.txt";
  for (const Sequence& q : SEQUENCES) {
    harness::context(q.name);
    CHECK(writefile(path, q.bytes, q.len) >= 0);
    FILE* f = fopen(path, "r");
    CHECK(f != nullptr);
    if (!f) continue;
    CHECK_EQ(f->kind, STREAM_FD);
    for (uint32_t i = 0; i < q.nsteps; ++i) run_step(f, q.steps[i], false);
    fclose(f);
  }
  unlink(path);
}

}  // namespace

int main() {
  engine();
  fscanf_scripted_sequences();
  fscanf_odd_read_results();
  fscanf_long_tokens();
  fscanf_refusals_and_flags();
  fscanf_real_files();
  return harness::finish();
}
