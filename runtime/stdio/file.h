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

// The one output routine of the stream layer: 0 when all n bytes were
// accepted, -1 otherwise.
int file_write_bytes(FILE* stream, const void* source, uint32_t n);
