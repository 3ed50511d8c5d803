// Descriptor streams through the scripted kernel: the exact write calls of
// every output operation (only descriptor 1 takes bytes), partial and
// refused writes, one read per input operation with its pos/eof effects,
// positioning, fopen/fclose of descriptor streams and the status queries.
// The last section writes to the real standard output, without a script.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "scripted_kernel.h"
#include "stdio/file.h"
#include "stdlib/heap.h"
#include "unistd/gate.h"

using ozmos::sys_close;
using ozmos::sys_lseek;
using ozmos::sys_open;
using ozmos::sys_read;
using ozmos::sys_write;

namespace {

uint32_t w(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

struct Piece {
  const char* bytes;
  uint32_t len;
};
#define PIECE(s) \
  Piece { s, sizeof(s) - 1 }

// The calls recorded since sk::begin() are exactly these writes to
// descriptor 1, each asking for its whole piece and taking it.
void check_writes(const Piece* want, uint32_t n) {
  CHECK_EQ(sk::count(), n);
  for (uint32_t i = 0; i < n && i < sk::count(); ++i) {
    const sk::Call& c = sk::at(i);
    CHECK_EQ(c.nr, sys_write);
    CHECK_EQ(c.reg[0], 1);
    CHECK_EQ(c.reg[2], want[i].len);
    CHECK_BYTES(sk::data(i), c.data_len, want[i].bytes, want[i].len);
  }
}

FILE g_fd2 = {STREAM_FD, 2, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
FILE g_fd3 = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};

struct OutputCase {
  const char* name;
  int32_t (*op)();
  int32_t result;
  Piece writes[3];
  uint32_t nwrites;
};

// clang-format off
const OutputCase OUTPUTS[] = {
    {"fputc", [] { return fputc('A', stdout); }, 'A', {PIECE("A")}, 1},
    {"fputc keeps high bits in result", [] { return fputc(0x141, stdout); }, 0x141, {PIECE("A")}, 1},
    {"fputc -1 writes 0xff", [] { return fputc(-1, stdout); }, -1, {PIECE("\xff")}, 1},
    {"fputc 0 byte", [] { return fputc(0x100, stdout); }, 0x100, {PIECE("\0")}, 1},
    {"fputc stderr on fd 1", [] { return fputc('e', stderr); }, 'e', {PIECE("e")}, 1},
    {"fputc stdin refused", [] { return fputc('A', stdin); }, -1, {}, 0},
    {"fputc fd 2 refused", [] { return fputc('A', &g_fd2); }, -1, {}, 0},
    {"fputc fd 3 refused", [] { return fputc('A', &g_fd3); }, -1, {}, 0},
    {"fputc null stream", [] { return fputc('A', nullptr); }, -1, {}, 0},
    {"putchar", [] { return putchar('z'); }, 'z', {PIECE("z")}, 1},
    {"fputs", [] { return fputs("hello", stdout); }, 5, {PIECE("hello")}, 1},
    {"fputs no newline", [] { return fputs("a\n", stderr); }, 2, {PIECE("a\n")}, 1},
    {"fputs empty", [] { return fputs("", stdout); }, 0, {}, 0},
    {"fputs empty to stdin", [] { return fputs("", stdin); }, 0, {}, 0},
    {"fputs to stdin", [] { return fputs("x", stdin); }, -1, {}, 0},
    {"fputs null text", [] { return fputs(nullptr, stdout); }, -1, {}, 0},
    {"fputs null-page text", [] { return fputs(reinterpret_cast<const char*>(4095), stdout); }, 0, {}, 0},
    {"fputs null stream", [] { return fputs("abc", nullptr); }, -1, {}, 0},
    {"puts", [] { return puts("hi"); }, 0, {PIECE("hi"), PIECE("\n")}, 2},
    {"puts empty", [] { return puts(""); }, 0, {PIECE("\n")}, 1},
    {"puts null", [] { return puts(nullptr); }, -1, {}, 0},
    {"fwrite", [] { return (int32_t)fwrite("abcdefg", 2, 3, stdout); }, 3, {PIECE("abcdef")}, 1},
    {"fwrite size 0", [] { return (int32_t)fwrite("abc", 0, 3, stdout); }, 0, {}, 0},
    {"fwrite count 0", [] { return (int32_t)fwrite("abc", 1, 0, stdout); }, 0, {}, 0},
    {"fwrite overflow", [] { return (int32_t)fwrite("abc", 0x10000, 0x10000, stdout); }, 0, {}, 0},
    {"fwrite null source", [] { return (int32_t)fwrite(nullptr, 1, 1, stdout); }, 0, {}, 0},
    {"fwrite to stdin", [] { return (int32_t)fwrite("abc", 1, 3, stdin); }, 0, {}, 0},
    {"fwrite null stream", [] { return (int32_t)fwrite("abc", 1, 3, nullptr); }, 0, {}, 0},
    {"raw null source", [] { return file_write_bytes(stdout, nullptr, 0); }, -1, {}, 0},
    {"raw null stream", [] { return file_write_bytes(nullptr, "a", 0); }, -1, {}, 0},
    {"raw empty on refusing stream", [] { return file_write_bytes(stdin, "a", 0); }, 0, {}, 0},
};
// clang-format on

void output_operations() {
  for (const OutputCase& t : OUTPUTS) {
    harness::context(t.name);
    sk::begin();
    int32_t r = t.op();
    sk::end();
    CHECK_EQ(r, t.result);
    check_writes(t.writes, t.nwrites);
  }
  harness::context(nullptr);
}

// Kernel answers to a write loop: each call asks for what is still
// outstanding, from where the last call stopped; 0 or less ends it.
void partial_and_refused_writes() {
  static const char text[] = "abcdefgh";
  struct Row {
    const char* name;
    uint32_t accept_max;
    uint32_t fail_from;
    int32_t fail_ret;
    int32_t result;
    uint32_t calls;
    uint32_t asked[4];
  };
  // clang-format off
  const Row rows[] = {
      {"three at a time", 3, 0, 0, 8, 3, {8, 5, 2}},
      {"one at a time", 1, 0, 0, 8, 8, {8, 7, 6, 5}},
      {"zero ends the loop", 3, 2, 0, -1, 2, {8, 5}},
      {"negative ends the loop", 3, 3, -5, -1, 3, {8, 5, 2}},
      {"first call refused", 0, 1, -1, -1, 1, {8}},
  };
  // clang-format on
  for (const Row& t : rows) {
    harness::context(t.name);
    sk::begin();
    sk::accept_at_most(t.accept_max);
    if (t.fail_from) sk::fail_from(t.fail_from, t.fail_ret);
    int32_t r = fputs(text, stdout);
    sk::end();
    CHECK_EQ(r, t.result);
    CHECK_EQ(sk::count(), t.calls);
    uint32_t done = 0;
    for (uint32_t i = 0; i < t.calls && i < sk::count(); ++i) {
      CHECK_EQ(sk::at(i).reg[1], w(text) + done);
      if (i < 4) CHECK_EQ(sk::at(i).reg[2], t.asked[i]);
      if (sk::at(i).ret > 0) done += sk::at(i).ret;
    }
  }

  // puts: a refused text sends no newline; a refused newline fails too.
  harness::context("puts text refused");
  sk::begin();
  sk::fail_from(1, -1);
  CHECK_EQ(puts("hi"), -1);
  sk::end();
  CHECK_EQ(sk::count(), 1);

  harness::context("puts newline refused");
  sk::begin();
  sk::fail_from(2, 0);
  CHECK_EQ(puts("hi"), -1);
  sk::end();
  CHECK_EQ(sk::count(), 2);
  CHECK_EQ(sk::at(1).reg[2], 1);

  // fwrite never reports a partial count.
  harness::context("fwrite partial then refused");
  sk::begin();
  sk::push(4);
  sk::push(0);
  CHECK_EQ(fwrite("abcdefgh", 4, 2, stdout), 0);
  sk::end();
  CHECK_EQ(sk::count(), 2);

  // 0xFFFF x 0x10001 is 2^32 - 1, which fits: one write, refused here.
  harness::context("fwrite 2^32 - 1 fits");
  sk::begin();
  sk::fail_from(1, -1);
  CHECK_EQ(fwrite(ozmos::g_heap, 0xFFFF, 0x10001, stdout), 0);
  sk::end();
  CHECK_EQ(sk::count(), 1);
  CHECK_UEQ(sk::at(0).reg[2], 0x7FFFFFFFu);

  // A kernel claiming more than it was offered ends the loop as if the
  // chunk had gone out, rather than running past the source.
  harness::context("kernel over-reports");
  sk::begin();
  sk::push(100);
  CHECK_EQ(fputs("abc", stdout), 3);
  sk::end();
  CHECK_EQ(sk::count(), 1);

  // A length above 2^31 - 1 goes out in chunks of at most 2^31 - 1. The
  // source is the arena: the recorder copies at most its 1 MiB log from the
  // first chunk and nothing once the log is full, so no byte past the arena
  // is read.
  harness::context("chunks of 2^31 - 1");
  sk::begin();
  int32_t r = file_write_bytes(stdout, ozmos::g_heap, 0x80000004u);
  sk::end();
  CHECK_EQ(r, 0);
  CHECK_EQ(sk::count(), 2);
  CHECK_UEQ(sk::at(0).reg[1], w(ozmos::g_heap));
  CHECK_UEQ(sk::at(0).reg[2], 0x7FFFFFFFu);
  CHECK_UEQ(sk::at(1).reg[1], w(ozmos::g_heap) + 0x7FFFFFFFu);
  CHECK_UEQ(sk::at(1).reg[2], 5);
  harness::context(nullptr);
}

// Every operation standing for stdin/stdout reads the pointer at the call.
void standard_pointers_are_read_at_each_call() {
  FILE* saved_in = stdin;
  FILE* saved_out = stdout;

  harness::context("stdout redirected to stdin record");
  stdout = &g_stdin;
  sk::begin();
  CHECK_EQ(putchar('a'), -1);
  CHECK_EQ(puts("a"), -1);
  sk::end();
  stdout = saved_out;
  CHECK_EQ(sk::count(), 0);

  harness::context("stdin redirected to fd 3");
  stdin = &g_fd3;
  char data[] = "Q";
  sk::begin();
  sk::input(data, 1);
  int c = getchar();
  sk::end();
  stdin = saved_in;
  CHECK_EQ(c, 'Q');
  CHECK_EQ(sk::count(), 1);
  CHECK_EQ(sk::at(0).reg[0], 3);
  g_fd3.pos = 0;

  harness::context("getchar on fd 0");
  sk::begin();
  sk::input(data, 1);
  CHECK_EQ(getchar(), 'Q');
  sk::end();
  CHECK_EQ(sk::at(0).nr, sys_read);
  CHECK_EQ(sk::at(0).reg[0], 0);
  CHECK_EQ(sk::at(0).reg[2], 1);
  CHECK_EQ(g_stdin.pos, 1);
  g_stdin.pos = 0;
  harness::context(nullptr);
}

// One read per operation on a fresh fd-3 stream: result, bytes, pos, eof.
void reads() {
  enum OpKind { OP_FGETC, OP_FREAD };
  struct Row {
    const char* name;
    OpKind op;
    uint32_t size, count;
    const char* input;
    uint32_t input_len;
    int32_t pushed;  // a scripted read result, or 0x7FFFFFFF for none
    int32_t result;
    uint32_t read_len;  // EDX of the single read, or 0 for no read at all
    int32_t pos;
    int32_t eof;
  };
  constexpr int32_t NONE = 0x7FFFFFFF;
  // clang-format off
  const Row rows[] = {
      {"fgetc byte", OP_FGETC, 0, 0, "A", 1, NONE, 'A', 1, 1, 0},
      {"fgetc high byte", OP_FGETC, 0, 0, "\xff", 1, NONE, 255, 1, 1, 0},
      {"fgetc end of input", OP_FGETC, 0, 0, "", 0, NONE, -1, 1, 0, 1},
      {"fgetc read error", OP_FGETC, 0, 0, "", 0, -5, -1, 1, 0, 1},
      {"fgetc kernel says 2", OP_FGETC, 0, 0, "AB", 2, 2, -1, 1, 2, 0},
      {"fread whole", OP_FREAD, 2, 3, "abcdef", 6, NONE, 3, 6, 6, 0},
      {"fread 9 of 10x4", OP_FREAD, 4, 10, "abcdefghi", 9, NONE, 2, 40, 9, 1},
      {"fread short below one element", OP_FREAD, 4, 2, "abc", 3, NONE, 0, 8, 3, 1},
      {"fread nothing", OP_FREAD, 1, 5, "", 0, NONE, 0, 5, 0, 1},
      {"fread read error", OP_FREAD, 1, 5, "", 0, -9, 0, 5, 0, 1},
      {"fread size 0", OP_FREAD, 0, 5, "abc", 3, NONE, 0, 0, 0, 0},
      {"fread count 0", OP_FREAD, 1, 0, "abc", 3, NONE, 0, 0, 0, 0},
      {"fread overflow", OP_FREAD, 0x10000, 0x10000, "abc", 3, NONE, 0, 0, 0, 0},
      // 0xFFFF x 0x10001 is 2^32 - 1: it fits, and the read asks the clamp.
      {"fread 2^32 - 1 fits", OP_FREAD, 0xFFFF, 0x10001, "", 0, -1, 0, 0x7FFFFFFF, 0, 1},
  };
  // clang-format on
  for (const Row& t : rows) {
    harness::context(t.name);
    FILE s = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
    char dest[12];
    memset(dest, '#', sizeof dest);
    sk::begin();
    sk::input(t.input, t.input_len);
    if (t.pushed != NONE) sk::push(t.pushed);
    int32_t r = t.op == OP_FGETC ? fgetc(&s) : (int32_t)fread(dest, t.size, t.count, &s);
    sk::end();
    CHECK_EQ(r, t.result);
    CHECK_EQ(sk::count(), t.read_len ? 1 : 0);
    if (t.read_len && sk::count() == 1) {
      const sk::Call& c = sk::at(0);
      CHECK_EQ(c.nr, sys_read);
      CHECK_EQ(c.reg[0], 3);
      CHECK_EQ(c.reg[2], t.read_len);
      if (t.op == OP_FREAD) {
        CHECK_EQ(c.reg[1], w(dest));
        // The bytes delivered, trailing partial element included, and the
        // canary after them.
        uint32_t got = c.ret > 0 ? c.ret : 0;
        CHECK_BYTES(dest, got, t.input, got);
        CHECK_EQ(dest[got], '#');
      }
    }
    CHECK_EQ(s.pos, t.pos);
    CHECK_EQ(s.eof, t.eof);
  }

  // Nothing to read from buffer streams, and a null stream or destination.
  harness::context("reads refused");
  FILE mem = {STREAM_MEMORY, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  FILE file = {STREAM_FILE_WRITE, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  char dest[4];
  sk::begin();
  CHECK_EQ(fgetc(&mem), -1);
  CHECK_EQ(fgetc(&file), -1);
  CHECK_EQ(fgetc(nullptr), -1);
  CHECK_EQ(fread(dest, 1, 4, &mem), 0);
  CHECK_EQ(fread(dest, 1, 4, &file), 0);
  CHECK_EQ(fread(dest, 1, 4, nullptr), 0);
  CHECK_EQ(fread(nullptr, 1, 4, &g_fd3), 0);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK_EQ(mem.eof + file.eof + g_fd3.eof, 0);

  // eof is never consulted: a read after end of input still reads, and a
  // byte it delivers leaves eof set; pos counts across calls.
  harness::context("reading past eof");
  FILE s = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  sk::begin();
  sk::input("Zy", 2);
  sk::push(0);
  CHECK_EQ(fgetc(&s), -1);
  CHECK_EQ(s.eof, 1);
  CHECK_EQ(fgetc(&s), 'Z');
  char two[2];
  CHECK_EQ(fread(two, 1, 1, &s), 1);
  sk::end();
  CHECK_EQ(sk::count(), 3);
  CHECK_EQ(two[0], 'y');
  CHECK_EQ(s.eof, 1);
  CHECK_EQ(s.pos, 2);
  harness::context(nullptr);
}

void positioning() {
  // Streams that have no position: no kernel call, -1.
  FILE mem = {STREAM_MEMORY, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  FILE file = {STREAM_FILE_WRITE, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  FILE* const unseekable[] = {stdin, stdout, stderr, &g_fd2, &mem, &file, nullptr};
  for (FILE* s : unseekable) {
    harness::context("no position");
    sk::begin();
    CHECK_EQ(fseek(s, 0, SEEK_SET), -1);
    CHECK_EQ(ftell(s), -1);
    sk::end();
    CHECK_EQ(sk::count(), 0);
  }

  struct Row {
    const char* name;
    long offset;
    int whence;
    int32_t kernel;  // lseek's result
    int32_t result;
    int32_t pos_after, eof_after;
  };
  // Each row starts from pos 7 and eof set, on the lowest seekable
  // descriptor.
  // clang-format off
  const Row rows[] = {
      {"seek set", 10, SEEK_SET, 10, 0, 10, 0},
      {"seek cur negative", -4, SEEK_CUR, 3, 0, 3, 0},
      {"seek end", 0, SEEK_END, 4096, 0, 4096, 0},
      {"whence passed untested", 1, 9, 1, 0, 1, 0},
      {"kernel refuses", 5, SEEK_SET, -22, -1, 7, 1},
  };
  // clang-format on
  for (const Row& t : rows) {
    harness::context(t.name);
    FILE s = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 1, 7, 1};
    sk::begin();
    sk::push(t.kernel);
    int32_t r = fseek(&s, t.offset, t.whence);
    long told = ftell(&s);
    sk::end();
    CHECK_EQ(r, t.result);
    CHECK_EQ(sk::count(), 1);
    CHECK_EQ(sk::at(0).nr, sys_lseek);
    CHECK_EQ(sk::at(0).reg[0], 3);
    CHECK_UEQ(sk::at(0).reg[1], static_cast<uint32_t>(t.offset));
    CHECK_UEQ(sk::at(0).reg[2], static_cast<uint32_t>(t.whence));
    CHECK_EQ(s.pos, t.pos_after);
    CHECK_EQ(told, t.pos_after);
    CHECK_EQ(s.eof, t.eof_after);
    CHECK_EQ(s.err, 1);  // fseek leaves err alone
  }

  harness::context("ftell after seek and reads");
  FILE s = {STREAM_FD, 4, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  char buf[3];
  sk::begin();
  sk::push(100);
  sk::input("abc", 3);
  CHECK_EQ(fseek(&s, 100, SEEK_SET), 0);
  CHECK_EQ(fread(buf, 1, 3, &s), 3);
  CHECK_EQ(ftell(&s), 103);
  sk::end();
  CHECK_EQ(sk::count(), 2);  // ftell asks nothing

  struct RewindRow {
    const char* name;
    FILE* stream;
    int32_t kernel;
    uint32_t calls;
    int32_t pos_after;
  };
  FILE fd3 = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  // clang-format off
  const RewindRow rewinds[] = {
      {"rewind fd stream", &fd3, 0, 1, 0},
      {"rewind kernel odd offset", &fd3, 12, 1, 12},
      {"rewind refused keeps pos", &fd3, -1, 1, 9},
      {"rewind stdin", stdin, 0, 0, 9},
      {"rewind memory", &mem, 0, 0, 9},
      {"rewind whole-file", &file, 0, 0, 9},
  };
  // clang-format on
  for (const RewindRow& t : rewinds) {
    harness::context(t.name);
    t.stream->pos = 9;
    t.stream->eof = 1;
    t.stream->err = 1;
    sk::begin();
    sk::push(t.kernel);
    rewind(t.stream);
    sk::end();
    CHECK_EQ(sk::count(), t.calls);
    if (t.calls == 1) {
      CHECK_EQ(sk::at(0).nr, sys_lseek);
      CHECK_EQ(sk::at(0).reg[0], 3);
      CHECK_EQ(sk::at(0).reg[1], 0);
      CHECK_EQ(sk::at(0).reg[2], 0);
    }
    CHECK_EQ(t.stream->pos, t.pos_after);
    CHECK_EQ(t.stream->eof, 0);
    CHECK_EQ(t.stream->err, 0);
    t.stream->pos = 0;
  }
  harness::context("rewind null");
  sk::begin();
  rewind(nullptr);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  harness::context(nullptr);
}

void status_queries() {
  FILE s = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 1};
  CHECK_EQ(feof(nullptr), 1);
  CHECK_EQ(ferror(nullptr), 1);
  CHECK_EQ(feof(&s), 1);
  CHECK_EQ(ferror(&s), 0);
  s.err = 5;  // reported as stored
  CHECK_EQ(ferror(&s), 5);
  CHECK_EQ(feof(stdout), 0);
  FILE before = s;
  sk::begin();
  CHECK_EQ(fflush(nullptr), 0);
  CHECK_EQ(fflush(&s), 0);
  CHECK_EQ(fflush(stdout), 0);
  setbuf(&s, nullptr);
  char b[16];
  setbuf(stdout, b);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK_BYTES(&s, sizeof s, &before, sizeof before);
}

void fopen_for_reading() {
  FILE* saved_in = stdin;
  FILE* saved_out = stdout;
  FILE other = {STREAM_FD, 1, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};

  struct Row {
    const char* name;
    const char* path;
    const char* mode;
    FILE* want;
  };
  // clang-format off
  const Row rows[] = {
      {"null path r", nullptr, "r", &other},  {"dash rb", "-", "rb", &other},
      {"dash w", "-", "w", &g_stdout},         {"null path w+", nullptr, "w+", &g_stdout},
      {"dash a", "-", "a", nullptr},           {"dash empty mode", "-", "", nullptr},
      {"null mode", "-", nullptr, nullptr},    {"real path a", "f", "a", nullptr},
      {"real path empty mode", "f", "", nullptr}, {"real path null mode", "f", nullptr, nullptr},
  };
  // clang-format on
  stdin = &other;  // "-" answers the pointer's current value
  for (const Row& t : rows) {
    harness::context(t.name);
    sk::begin();
    FILE* f = fopen(t.path, t.mode);
    sk::end();
    CHECK(f == t.want);
    CHECK_EQ(sk::count(), 0);
  }
  stdin = saved_in;

  harness::context("fopen r");
  static const char path[] = "data.bin";
  sk::begin();
  FILE* f = fopen(path, "rb+");
  sk::end();
  CHECK(f != nullptr);
  CHECK_EQ(sk::count(), 1);
  CHECK_EQ(sk::at(0).nr, sys_open);
  CHECK_EQ(sk::at(0).reg[0], w(path));
  CHECK_EQ(sk::at(0).reg[1], 0);
  CHECK_EQ(sk::at(0).reg[2], 0);
  if (f) {
    FILE want = {STREAM_FD, 3, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
    CHECK_BYTES(f, sizeof *f, &want, sizeof want);

    harness::context("fclose r closes fd 3 and passes its result");
    sk::begin();
    sk::push(-9);
    CHECK_EQ(fclose(f), -9);
    sk::end();
    CHECK_EQ(sk::count(), 1);
    CHECK_EQ(sk::at(0).nr, sys_close);
    CHECK_EQ(sk::at(0).reg[0], 3);
  }

  // A path in the null page is no "-": it goes to open like any other, and
  // nothing is read through it on the way.
  harness::context("fopen r null-page path");
  sk::begin();
  f = fopen(reinterpret_cast<const char*>(4095), "r");
  sk::end();
  CHECK(f != nullptr && f != stdin);
  CHECK_EQ(sk::count(), 1);
  CHECK_EQ(sk::at(0).nr, sys_open);
  CHECK_EQ(sk::at(0).reg[0], 4095);
  if (f) CHECK_EQ(f->fd, 3);

  harness::context("fopen r refused");
  sk::begin();
  sk::push(-2);
  CHECK(fopen(path, "r") == nullptr);
  sk::end();
  CHECK_EQ(sk::count(), 1);

  // With no room for the record the new descriptor is closed again.
  harness::context("fopen r arena exhausted");
  uint32_t used = ozmos::g_heap_used;
  ozmos::g_heap_used = ozmos::HEAP_SIZE - 8;
  sk::begin();
  sk::push(7);
  CHECK(fopen(path, "r") == nullptr);
  sk::end();
  ozmos::g_heap_used = used;
  CHECK_EQ(sk::count(), 2);
  CHECK_EQ(sk::at(1).nr, sys_close);
  CHECK_EQ(sk::at(1).reg[0], 7);

  // A read stream on a standard descriptor: released, descriptor left open.
  harness::context("fclose r on fd 1");
  sk::begin();
  sk::push(1);
  f = fopen(path, "r");
  CHECK(f != nullptr && f != stdout);
  CHECK_EQ(fclose(f), 0);
  sk::end();
  CHECK_EQ(sk::count(), 1);

  // The standard streams, by the pointers' values, are never closed.
  harness::context("fclose standard");
  sk::begin();
  CHECK_EQ(fclose(nullptr), -1);
  CHECK_EQ(fclose(stdin), 0);
  CHECK_EQ(fclose(stdout), 0);
  CHECK_EQ(fclose(stderr), 0);
  FILE* dash = fopen("-", "w");
  CHECK_EQ(fclose(dash), 0);
  CHECK_EQ(fputc('k', dash), 'k');
  stdout = &g_fd3;  // a fd-3 stream standing as stdout is not closed either
  CHECK_EQ(fclose(&g_fd3), 0);
  stdout = saved_out;
  sk::end();
  CHECK_EQ(sk::count(), 1);  // the 'k'
  CHECK_EQ(g_fd3.kind, STREAM_FD);
  harness::context(nullptr);
}

// Without a script: the bytes reach the real descriptor 1 (they show in
// this program's output, between the harness lines).
void real_standard_output() {
  harness::context("real stdout");
  CHECK_EQ(puts("streams: puts to stdout"), 0);
  CHECK_EQ(fputs("streams: fputs to stderr\n", stderr), 25);
  CHECK_EQ(fputc('s', stdout), 's');
  CHECK_EQ(putchar('\n'), '\n');
  CHECK_EQ(fwrite("streams: fwrite\n", 1, 16, stderr), 16);
  CHECK_EQ(printf("streams: printf %d %s\n", 42, "ok"), 22);
  CHECK_EQ(fprintf(stderr, "streams: fprintf %x\n", 255u), 20);
  harness::context(nullptr);
}

}  // namespace

int main() {
  output_operations();
  partial_and_refused_writes();
  standard_pointers_are_read_at_each_call();
  reads();
  positioning();
  status_queries();
  fopen_for_reading();
  real_standard_output();
  return harness::finish();
}
