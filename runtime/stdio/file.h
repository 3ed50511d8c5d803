// What the stdio engines share: the FILE record, the stream kinds, the
// standard stream objects and the single output path.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

enum StreamKind : uint32_t {
  STREAM_FD = 1,          // a descriptor; output only on descriptor 1
  STREAM_MEMORY = 2,      // a growable buffer published to the caller
  STREAM_FILE_WRITE = 3,  // a buffer written whole to its file by fclose
};

// Eleven 32-bit fields, in this order; tools and tests rely on the layout.
struct OzmosFile {
  uint32_t kind;
  int32_t fd;
  char* path;
  char* buf;
  uint32_t len;
  uint32_t cap;
  char** mem_out;
  size_t* mem_size;
  int32_t err;
  int32_t pos;
  int32_t eof;
};

static_assert(sizeof(OzmosFile) == 11 * 4, "FILE is eleven 32-bit fields");
static_assert(offsetof(OzmosFile, kind) == 0 && offsetof(OzmosFile, fd) == 4 &&
                  offsetof(OzmosFile, path) == 8 && offsetof(OzmosFile, buf) == 12 &&
                  offsetof(OzmosFile, len) == 16 && offsetof(OzmosFile, cap) == 20 &&
                  offsetof(OzmosFile, mem_out) == 24 && offsetof(OzmosFile, mem_size) == 28 &&
                  offsetof(OzmosFile, err) == 32 && offsetof(OzmosFile, pos) == 36 &&
                  offsetof(OzmosFile, eof) == 40,
              "FILE field order");

extern "C" {
extern FILE g_stdin;
extern FILE g_stdout;
extern FILE g_stderr;
}

// A descriptor stream never buffers output, so its len field is free to
// keep the one byte that ungetc pushed back: PUSHED_BACK | byte, or 0 when
// there is none. The next read takes it before asking the kernel; a seek
// drops it.
constexpr uint32_t PUSHED_BACK = 0x100;

// The pushed-back byte, taken out of the stream: 0 to 255, or -1 for none.
// Taking it counts as reading one byte (pos goes up by one).
inline int take_pushed_back(FILE* stream) {
  if (!(stream->len & PUSHED_BACK)) return -1;
  int byte = static_cast<int>(stream->len & 0xFF);
  stream->len = 0;
  stream->pos = static_cast<int32_t>(static_cast<uint32_t>(stream->pos) + 1);
  return byte;
}

// The one output routine of the stream layer: 0 when all n bytes were
// accepted, -1 otherwise.
int file_write_bytes(FILE* stream, const void* source, uint32_t n);
