// open_memstream: a memory stream that publishes its buffer and length
// through the caller's variables after every successful write. Each growth
// moves the buffer to a fresh block, so the caller re-reads the pointer.
#include <stdlib.h>

#include "file.h"

extern "C" FILE* open_memstream(char** out, size_t* size) {
  if (!out || !size) return nullptr;
  FILE* stream = static_cast<FILE*>(calloc(1, sizeof(FILE)));
  if (!stream) return nullptr;
  stream->kind = STREAM_MEMORY;
  stream->mem_out = out;
  stream->mem_size = size;
  *out = nullptr;
  *size = 0;
  return stream;
}
