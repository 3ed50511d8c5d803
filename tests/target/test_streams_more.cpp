// The stream functions beside the original set, through the scripted
// kernel: ungetc's one pushed-back byte (taken first by every reader,
// dropped by a seek), fgets over lines longer than the buffer, at end of
// file and on an empty input, getc and putc, vprintf on the current stdout,
// perror's line and remove's unlink.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "harness.h"
#include "scripted_kernel.h"
#include "stdio/file.h"
#include "unistd/gate.h"

using ozmos::sys_lseek;
using ozmos::sys_read;
using ozmos::sys_unlink;
using ozmos::sys_write;

namespace {

uint32_t w(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

FILE fd3_stream() { return {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0}; }

uint32_t reads_made() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < sk::count(); ++i) n += sk::at(i).nr == sys_read;
  return n;
}

// One fgets call on a fresh stream over the input.
void fgets_table() {
  struct Row {
    const char* name;
    const char* input;
    uint32_t input_len;
    int size;
    bool returns_dest;
    const char* stored;  // the bytes stored, terminator included
    uint32_t stored_len;
    uint32_t reads;
    int32_t eof;
  };
  // clang-format off
  const Row rows[] = {
      {"line shorter than the buffer", "ab\ncd", 5, 8, true, "ab\n", 4, 3, 0},
      {"line longer than the buffer", "abcdefgh\n", 9, 4, true, "abc", 4, 3, 0},
      {"line exactly fills the buffer", "abc\n", 4, 4, true, "abc", 4, 3, 0},
      {"newline fills the buffer", "ab\nz", 4, 4, true, "ab\n", 4, 3, 0},
      {"end of file within a line", "xy", 2, 8, true, "xy", 3, 3, 1},
      {"empty input", "", 0, 8, false, "", 0, 1, 1},
      {"size 1 stores only a terminator", "abc", 3, 1, true, "", 1, 0, 0},
      {"size 0", "abc", 3, 0, false, "", 0, 0, 0},
      {"negative size", "abc", 3, -5, false, "", 0, 0, 0},
      {"NUL and CR are ordinary bytes", "a\0\r\nb", 5, 8, true, "a\0\r\n", 5, 4, 0},
      {"a lone newline", "\n\n", 2, 8, true, "\n", 2, 1, 0},
  };
  // clang-format on
  for (const Row& t : rows) {
    harness::context(t.name);
    FILE s = fd3_stream();
    char dest[12];
    memset(dest, '#', sizeof dest);
    sk::begin();
    sk::input(t.input, t.input_len);
    char* r = fgets(dest, t.size, &s);
    sk::end();
    CHECK(r == (t.returns_dest ? dest : nullptr));
    CHECK_BYTES(dest, t.stored_len, t.stored, t.stored_len);
    CHECK_EQ(dest[t.stored_len], '#');
    CHECK_EQ(reads_made(), t.reads);
    CHECK_EQ(s.pos, t.reads - t.eof);
    CHECK_EQ(s.eof, t.eof);
  }

  harness::context("fgets refused");
  FILE s = fd3_stream();
  FILE mem = {STREAM_MEMORY, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  char dest[4] = "##";
  sk::begin();
  CHECK(fgets(dest, 4, nullptr) == nullptr);
  CHECK(fgets(nullptr, 4, &s) == nullptr);
  CHECK(fgets(dest, 4, &mem) == nullptr);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK_STR(dest, "##");

  // A long line comes out piece by piece; once it is all read, end of file
  // gives null and leaves the buffer as the last call left it.
  harness::context("fgets across calls");
  const char text[] = "0123456789\nend";
  sk::begin();
  sk::input(text, sizeof text - 1);
  char buf[5];
  CHECK_STR(fgets(buf, sizeof buf, &s), "0123");
  CHECK_STR(fgets(buf, sizeof buf, &s), "4567");
  CHECK_STR(fgets(buf, sizeof buf, &s), "89\n");
  CHECK_STR(fgets(buf, sizeof buf, &s), "end");
  CHECK(fgets(buf, sizeof buf, &s) == nullptr);
  sk::end();
  CHECK_STR(buf, "end");
  CHECK_EQ(s.eof, 1);
  harness::context(nullptr);
}

void ungetc_cases() {
  harness::context("ungetc then fgetc: no read, eof kept, pos kept");
  FILE s = fd3_stream();
  s.pos = 10;
  s.eof = 1;
  sk::begin();
  CHECK_EQ(ungetc('Q', &s), 'Q');
  CHECK_EQ(s.eof, 1);  // only fseek and rewind clear it
  CHECK_EQ(s.pos, 9);
  CHECK_EQ(fgetc(&s), 'Q');
  CHECK_EQ(s.pos, 10);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  // The record's other fields are as they were.
  CHECK(s.kind == STREAM_FD && s.fd == 3 && !s.path && !s.buf && s.cap == 0 && !s.mem_out &&
        !s.mem_size && s.err == 0 && s.len == 0);

  harness::context("ungetc refusals");
  s = fd3_stream();
  FILE mem = {STREAM_MEMORY, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  CHECK_EQ(ungetc(EOF, &s), EOF);
  CHECK_EQ(ungetc('a', nullptr), EOF);
  CHECK_EQ(ungetc('a', &mem), EOF);
  CHECK_EQ(mem.len, 0);
  CHECK_EQ(ungetc(0x141, &s), 0x41);  // the byte, as unsigned char
  CHECK_EQ(ungetc('b', &s), EOF);     // one byte only
  CHECK_EQ(ungetc(0xFF, &g_stdin), 0xFF);
  CHECK_EQ(getchar(), 0xFF);  // stdin keeps its own byte
  sk::begin();
  sk::input("z", 1);
  CHECK_EQ(getc(&s), 0x41);
  CHECK_EQ(getc(&s), 'z');
  sk::end();
  CHECK_EQ(reads_made(), 1);

  harness::context("fread takes the byte first, then one read for the rest");
  s = fd3_stream();
  char dest[8];
  memset(dest, '#', sizeof dest);
  sk::begin();
  sk::input("bcdef", 5);
  ungetc('a', &s);
  CHECK_EQ(fread(dest, 2, 3, &s), 3);
  sk::end();
  CHECK_EQ(reads_made(), 1);
  CHECK_EQ(sk::at(0).reg[1], w(dest + 1));
  CHECK_EQ(sk::at(0).reg[2], 5);
  CHECK_BYTES(dest, 7, "abcdef#", 7);
  // ungetc took one from pos and the byte gave it back: 5 bytes came in.
  CHECK_EQ(s.pos, 5);
  CHECK_EQ(s.eof, 0);

  harness::context("fread of one byte after ungetc reads nothing");
  s = fd3_stream();
  sk::begin();
  ungetc('a', &s);
  CHECK_EQ(fread(dest, 1, 1, &s), 1);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK_EQ(dest[0], 'a');

  harness::context("fread after ungetc at end of input");
  s = fd3_stream();
  sk::begin();
  ungetc('a', &s);
  CHECK_EQ(fread(dest, 1, 4, &s), 1);
  sk::end();
  CHECK_EQ(s.eof, 1);
  CHECK_EQ(s.pos, 0);

  harness::context("fscanf and fgets see the pushed-back byte");
  s = fd3_stream();
  int value = 0;
  sk::begin();
  sk::input("2 rest\n", 7);
  ungetc('4', &s);
  CHECK_EQ(fscanf(&s, "%d", &value), 1);
  CHECK_EQ(value, 42);
  ungetc('>', &s);
  char line[16];
  CHECK_STR(fgets(line, sizeof line, &s), ">rest\n");
  sk::end();

  harness::context("a seek drops the byte");
  for (int use_rewind = 0; use_rewind < 2; ++use_rewind) {
    s = fd3_stream();
    sk::begin();
    sk::input("xyz", 3);
    sk::push(5);  // lseek's answer
    ungetc('a', &s);
    if (use_rewind)
      rewind(&s);
    else
      CHECK_EQ(fseek(&s, 5, SEEK_SET), 0);
    CHECK_EQ(fgetc(&s), 'x');
    sk::end();
    CHECK_EQ(sk::at(0).nr, sys_lseek);
    CHECK_EQ(reads_made(), 1);
  }

  // Relative to the current position, which a pushed-back byte moved one
  // back; a seek that fails keeps the byte.
  harness::context("seek from the current position after ungetc");
  s = fd3_stream();
  sk::begin();
  sk::input("ab", 2);
  CHECK_EQ(fgetc(&s), 'a');
  ungetc('a', &s);
  sk::push(-22);
  CHECK_EQ(fseek(&s, 10, SEEK_CUR), -1);
  CHECK_EQ(fgetc(&s), 'a');
  ungetc('a', &s);
  sk::push(10);
  CHECK_EQ(fseek(&s, 10, SEEK_CUR), 0);
  sk::end();
  CHECK_EQ(sk::at(2).nr, sys_lseek);
  CHECK_EQ(sk::at(2).reg[1], 9);
  CHECK_EQ(sk::at(2).reg[2], SEEK_CUR);
  CHECK_EQ(s.len, 0);

  // The image reader's skip: seek, read a byte to learn whether one is
  // there, push it back, then read on.
  harness::context("seek, peek, read");
  s = fd3_stream();
  sk::begin();
  sk::push(100);
  sk::input("PQRS", 4);
  CHECK_EQ(fseek(&s, 100, SEEK_SET), 0);
  int c = fgetc(&s);
  CHECK_EQ(ungetc(c, &s), 'P');
  CHECK_EQ(ftell(&s), 100);
  CHECK_EQ(fread(dest, 1, 4, &s), 4);
  sk::end();
  CHECK_BYTES(dest, 4, "PQRS", 4);
  CHECK_EQ(ftell(&s), 104);
  harness::context(nullptr);
}

int call_vprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vprintf(format, args);
  va_end(args);
  return r;
}

// The output additions, each on a memory stream stored in stdout or
// stderr, or through the scripted kernel.
void output_additions() {
  harness::context("putc");
  sk::begin();
  CHECK_EQ(putc(0x141, stdout), 0x141);
  CHECK_EQ(putc('x', &g_stdin), -1);
  sk::end();
  CHECK_EQ(sk::count(), 1);
  CHECK_EQ(sk::at(0).nr, sys_write);
  CHECK_BYTES(sk::data(0), sk::at(0).data_len, "A", 1);

  harness::context("vprintf on the current stdout");
  char* out = nullptr;
  size_t size = 0;
  FILE* saved_stdout = stdout;
  stdout = open_memstream(&out, &size);
  CHECK_EQ(call_vprintf("%d|%s|%5x", -42, "ok", 255u), 12);
  stdout = saved_stdout;
  CHECK_STR(out, "-42|ok|   ff");

  harness::context("perror");
  struct Row {
    const char* text;
    int number;
    const char* line;
  };
  const Row rows[] = {
      {"open", ENOENT, "open: no such file\n"},
      {"open", ENOMEM, "open: error\n"},
      {"", EINVAL, "invalid argument\n"},
      {nullptr, 0, "ok\n"},
  };
  for (const Row& t : rows) {
    sk::begin();
    errno = t.number;
    perror(t.text);
    sk::end();
    CHECK_EQ(errno, t.number);
    // One write, on descriptor 1.
    CHECK_EQ(sk::count(), 1);
    CHECK_EQ(sk::at(0).reg[0], 1);
    CHECK_BYTES(sk::data(0), sk::at(0).data_len, t.line, strlen(t.line));
  }
  FILE* saved_stderr = stderr;
  stderr = open_memstream(&out, &size);
  errno = ENOENT;
  perror("x");
  stderr = saved_stderr;
  CHECK_STR(out, "x: no such file\n");
  errno = 0;

  harness::context("remove");
  sk::begin();
  sk::push(-2);
  CHECK_EQ(remove("gone.txt"), -2);
  CHECK_EQ(remove("here.txt"), 0);
  sk::end();
  CHECK_EQ(sk::count(), 2);
  CHECK_EQ(sk::at(0).nr, sys_unlink);
  CHECK_STR(reinterpret_cast<const char*>(sk::at(1).reg[0]), "here.txt");
  harness::context(nullptr);
}

}  // namespace

int main() {
  fgets_table();
  ungetc_cases();
  output_additions();
  return harness::finish();
}
