// The buffer kinds: memory streams (bytes, len/cap growth, publication
// through the caller's variables, arena exhaustion) and whole-file streams
// (nothing reaches the file system until fclose hands writefile the whole
// text in one call).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "scripted_kernel.h"
#include "stdio/file.h"
#include "stdlib/heap.h"
#include "unistd/gate.h"

using ozmos::g_heap_used;
using ozmos::HEAP_SIZE;

namespace {

uint32_t w(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Arena bytes taken by a block of `size` bytes: its size word and payload,
// rounded up to 8.
uint32_t block_cost(uint32_t size) { return (size + 11) & ~7u; }

char g_pattern[2048];

void fill_pattern() {
  for (uint32_t i = 0; i < sizeof g_pattern; ++i) g_pattern[i] = static_cast<char>('a' + i % 23);
}

// Each write must leave cap at the smallest power of two >= 256 covering
// every size needed so far, move to a fresh block exactly when cap changes
// (realloc of exactly cap bytes), keep the old contents, terminate, and
// publish buf and len.
void memory_stream_growth() {
  struct Row {
    const char* name;
    uint32_t writes[3];
    uint32_t nwrites;
    uint32_t caps[3];
  };
  const Row rows[] = {
      {"first write 1", {1}, 1, {256}},
      {"first write 255", {255}, 1, {256}},
      {"first write 256", {256}, 1, {512}},
      {"first write 600", {600}, 1, {1024}},
      {"first write 1024", {1024}, 1, {2048}},
      {"100 then 155 fits, then 1 doubles", {100, 155, 1}, 3, {256, 256, 512}},
      {"1 then 1000", {1, 1000}, 2, {256, 1024}},
      {"511 then 1", {511, 1}, 2, {512, 1024}},
      {"256 then 700", {256, 700}, 2, {512, 1024}},
  };
  for (const Row& t : rows) {
    harness::context(t.name);
    g_heap_used = 0;
    char* out = reinterpret_cast<char*>(1);
    size_t size = 99;
    FILE* s = open_memstream(&out, &size);
    CHECK(s != nullptr);
    if (!s) continue;
    CHECK(out == nullptr);
    CHECK_EQ(size, 0);
    uint32_t total = 0;
    sk::begin();
    for (uint32_t i = 0; i < t.nwrites; ++i) {
      char* old_buf = s->buf;
      uint32_t old_cap = s->cap;
      uint32_t used = g_heap_used;
      CHECK_EQ(fwrite(g_pattern + total, 1, t.writes[i], s), t.writes[i]);
      total += t.writes[i];
      CHECK_EQ(s->len, total);
      CHECK_EQ(s->cap, t.caps[i]);
      if (t.caps[i] != old_cap) {
        CHECK(s->buf != old_buf);
        CHECK_EQ(g_heap_used - used, block_cost(t.caps[i]));
      } else {
        CHECK(s->buf == old_buf);
        CHECK_EQ(g_heap_used, used);
      }
      CHECK(out == s->buf);
      CHECK_EQ(size, total);
      if (out) {
        CHECK_BYTES(out, total, g_pattern, total);
        CHECK_EQ(out[total], '\0');
      }
    }
    sk::end();
    CHECK_EQ(sk::count(), 0);
  }
  harness::context(nullptr);
}

void memory_stream_publication() {
  harness::context("three bytes");
  g_heap_used = 0;
  char* out = nullptr;
  size_t size = 0;
  FILE* s = open_memstream(&out, &size);
  CHECK_EQ(fputs("abc", s), 3);
  CHECK_EQ(size, 3);
  CHECK_BYTES(out, 4, "abc", 4);
  CHECK_EQ(fputc('d', s), 'd');
  CHECK_EQ(fputs("", s), 0);
  CHECK_EQ(size, 4);
  CHECK_STR(out, "abcd");

  // fclose leaves the buffer with the caller, still readable.
  sk::begin();
  CHECK_EQ(fclose(s), 0);
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK_STR(out, "abcd");
  CHECK_EQ(size, 4);

  harness::context("closed unwritten");
  out = reinterpret_cast<char*>(1);
  size = 7;
  s = open_memstream(&out, &size);
  CHECK_EQ(fclose(s), 0);
  CHECK(out == nullptr);
  CHECK_EQ(size, 0);

  // Appending the stream's own bytes, terminator included: the source
  // overlaps the place it goes to, and every byte must arrive as it was.
  harness::context("own bytes appended");
  s = open_memstream(&out, &size);
  CHECK_EQ(fputs("abcd", s), 4);
  CHECK_EQ(fwrite(out, 1, 5, s), 5);
  CHECK_EQ(size, 9);
  CHECK_BYTES(out, 10, "abcdabcd\0", 10);

  // A failed open_memstream leaves the caller's variables alone.
  struct Row {
    const char* name;
    bool null_out, null_size;
    uint32_t heap_used;
  };
  const Row rows[] = {
      {"null out", true, false, 0},
      {"null size", false, true, 0},
      {"arena exhausted", false, false, HEAP_SIZE - 40},
  };
  for (const Row& t : rows) {
    harness::context(t.name);
    g_heap_used = t.heap_used;
    char* o = reinterpret_cast<char*>(0x1234);
    size_t n = 55;
    FILE* f = open_memstream(t.null_out ? nullptr : &o, t.null_size ? nullptr : &n);
    CHECK(f == nullptr);
    CHECK(o == reinterpret_cast<char*>(0x1234));
    CHECK_EQ(n, 55);
  }

  // Only a memory stream with both variables set publishes.
  harness::context("publication needs both variables");
  g_heap_used = 0;
  char* o = reinterpret_cast<char*>(0x1234);
  size_t n = 55;
  FILE half = {STREAM_MEMORY, 0, nullptr, nullptr, 0, 0, &o, nullptr, 0, 0, 0};
  CHECK_EQ(fputs("xy", &half), 2);
  CHECK(o == reinterpret_cast<char*>(0x1234));
  CHECK_EQ(half.len, 2);
  FILE whole = {STREAM_FILE_WRITE, 0, nullptr, nullptr, 0, 0, &o, &n, 0, 0, 0};
  CHECK_EQ(fputs("xy", &whole), 2);
  CHECK(o == reinterpret_cast<char*>(0x1234));
  CHECK_EQ(n, 55);
  CHECK_STR(whole.buf, "xy");
  harness::context(nullptr);
}

// A write the arena cannot serve fails and leaves the stream and the
// caller's variables exactly as they were; writes within cap still work.
void memory_stream_exhaustion() {
  harness::context("exhausted growth");
  g_heap_used = 0;
  errno = 0;
  char* out = nullptr;
  size_t size = 0;
  FILE* s = open_memstream(&out, &size);
  CHECK_EQ(fputs("abc", s), 3);
  FILE before = *s;
  g_heap_used = HEAP_SIZE - 100;
  CHECK_EQ(fwrite(g_pattern, 1, 300, s), 0);
  CHECK_EQ(fwrite(g_pattern, 1, 253, s), 0);  // needs 257: one past cap
  CHECK_BYTES(s, sizeof *s, &before, sizeof before);
  CHECK_EQ(errno, ENOMEM);
  CHECK(out == before.buf);
  CHECK_EQ(size, 3);
  CHECK_BYTES(out, 4, "abc", 4);
  CHECK_EQ(fputc('d', s), 'd');  // needs 5 bytes of 256: no allocation
  CHECK_STR(out, "abcd");
  CHECK_EQ(g_heap_used, HEAP_SIZE - 100);
  g_heap_used = 0;
  harness::context(nullptr);
}

// Sizes no 32-bit power-of-two capacity can cover are refused without
// touching the record, the heap or the source.
void oversized_writes() {
  struct Row {
    const char* name;
    uint32_t len, cap, n;
  };
  const Row rows[] = {
      {"len + n + 1 above 2^31", 0x7FFFFFFFu, 0x80000000u, 1},
      {"len + n + 1 wraps", 0xFFFFFFF0u, 0x80000000u, 0x20},
      {"n is 2^31", 0, 0, 0x80000000u},
      {"n is 2^32 - 1", 0, 0, 0xFFFFFFFFu},
      {"n + 1 wraps from a small buffer", 3, 256, 0xFFFFFFFCu},
  };
  char small[256] = "abc";
  for (const Row& t : rows) {
    harness::context(t.name);
    char* o = reinterpret_cast<char*>(0x1234);
    size_t n = 55;
    FILE s = {STREAM_MEMORY, 0, nullptr, small, t.len, t.cap, &o, &n, 0, 0, 0};
    FILE before = s;
    uint32_t used = g_heap_used;
    CHECK_EQ(file_write_bytes(&s, reinterpret_cast<const void*>(0x1000), t.n), -1);
    CHECK_BYTES(&s, sizeof s, &before, sizeof before);
    CHECK_EQ(g_heap_used, used);
    CHECK(o == reinterpret_cast<char*>(0x1234));
    CHECK_EQ(n, 55);
  }
  harness::context(nullptr);
}

void whole_file_streams() {
  static const char path[] = "out.txt";

  harness::context("fopen w");
  g_heap_used = 0;
  sk::begin();
  FILE* f = fopen(path, "w+x");
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK(f != nullptr);
  if (f) {
    CHECK_EQ(f->kind, STREAM_FILE_WRITE);
    CHECK(f->path != path);
    CHECK_STR(f->path, path);
    CHECK(f->buf == nullptr && f->len == 0 && f->cap == 0 && f->fd == 0);
    CHECK(f->mem_out == nullptr && f->mem_size == nullptr);
  }

  // A path in the null page is no "-" and is copied as an empty text,
  // without being read.
  harness::context("fopen w null-page path");
  sk::begin();
  FILE* np = fopen(reinterpret_cast<const char*>(4095), "w");
  sk::end();
  CHECK_EQ(sk::count(), 0);
  CHECK(np != nullptr && np != stdout);
  if (np) {
    CHECK_EQ(np->kind, STREAM_FILE_WRITE);
    CHECK(np->path != nullptr);
    if (np->path) CHECK_STR(np->path, "");
  }

  // No room for the record, then room for the record but not the path.
  const uint32_t exhausted[] = {HEAP_SIZE - 8, HEAP_SIZE - block_cost(sizeof(FILE))};
  for (uint32_t used : exhausted) {
    harness::context("fopen w exhausted");
    g_heap_used = used;
    sk::begin();
    CHECK(fopen(path, "w") == nullptr);
    sk::end();
    CHECK_EQ(sk::count(), 0);
  }

  struct Row {
    const char* name;
    const char* pieces[3];
    int32_t kernel;  // writefile's result
    int32_t result;
    const char* text;
  };
  const Row rows[] = {
      {"never written", {}, 0, 0, ""},
      {"two writes", {"hello", " world"}, 11, 0, "hello world"},
      {"positive result", {"x"}, 7, 0, "x"},
      {"writefile refuses", {"abc"}, -5, -1, "abc"},
      {"empty writes only", {"", ""}, 0, 0, ""},
  };
  for (const Row& t : rows) {
    harness::context(t.name);
    g_heap_used = 0;
    sk::begin();
    FILE* s = fopen(path, "w");
    for (const char* p : t.pieces)
      if (p) CHECK_EQ(fputs(p, s), (int32_t)strlen(p));
    CHECK_EQ(sk::count(), 0);  // nothing reaches the file system before fclose
    char* path_copy = s->path;
    char* buf = s->buf;
    uint32_t len = s->len;
    sk::push(t.kernel);
    int32_t r = fclose(s);
    sk::end();
    CHECK_EQ(r, t.result);
    CHECK_EQ(sk::count(), 1);
    const sk::Call& c = sk::at(0);
    CHECK_EQ(c.nr, ozmos::sys_writefile);
    CHECK_EQ(c.reg[0], w(path_copy));
    CHECK(c.reg[1] != 0);  // an empty text, not a null one
    if (buf) CHECK_EQ(c.reg[1], w(buf));
    CHECK_EQ(c.reg[2], strlen(t.text));
    CHECK_EQ(len, strlen(t.text));
    if (t.kernel >= 0) CHECK_BYTES(sk::data(0), c.data_len, t.text, strlen(t.text));
  }

  harness::context("large whole file");
  g_heap_used = 0;
  fill_pattern();
  sk::begin();
  FILE* big = fopen(path, "w");
  CHECK_EQ(fwrite(g_pattern, 1, 1000, big), 1000);
  CHECK_EQ(big->cap, 1024);
  CHECK_EQ(fclose(big), 0);
  sk::end();
  CHECK_EQ(sk::count(), 1);
  CHECK_BYTES(sk::data(0), sk::at(0).data_len, g_pattern, 1000);

  harness::context("no path");
  static FILE pathless = {STREAM_FILE_WRITE, 0, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0};
  sk::begin();
  CHECK_EQ(fclose(&pathless), -1);
  sk::end();
  CHECK_EQ(sk::count(), 0);

  // A memory stream standing as stdout is not closed and stays usable.
  harness::context("memory stream as stdout");
  g_heap_used = 0;
  char* out = nullptr;
  size_t size = 0;
  FILE* m = open_memstream(&out, &size);
  FILE* saved = stdout;
  stdout = m;
  CHECK_EQ(puts("one"), 0);
  CHECK_EQ(fclose(m), 0);
  CHECK_EQ(puts("two"), 0);
  stdout = saved;
  CHECK_STR(out, "one\ntwo\n");
  CHECK_EQ(size, 8);
  g_heap_used = 0;
  harness::context(nullptr);
}

}  // namespace

int main() {
  fill_pattern();
  memory_stream_growth();
  memory_stream_publication();
  memory_stream_exhaustion();
  oversized_writes();
  whole_file_streams();
  return harness::finish();
}
