// Input, from descriptor streams only: one read per operation, no read-ahead
// and no loop, so a short result is final. A read that delivers nothing or
// less than asked sets eof; eof is never consulted before reading.
#include <unistd.h>

#include "file.h"

extern "C" {

size_t fread(void* dest, size_t size, size_t count, FILE* stream) {
  if (!dest || !stream || size == 0 || count == 0 || stream->kind != STREAM_FD) return 0;
  uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > 0xFFFFFFFFu) return 0;
  int32_t r = read(stream->fd, dest, static_cast<uint32_t>(total));
  if (r <= 0) {
    stream->eof = 1;
    return 0;
  }
  // pos is a 32-bit counter; it wraps rather than overflowing.
  stream->pos = static_cast<int32_t>(static_cast<uint32_t>(stream->pos) + static_cast<uint32_t>(r));
  if (static_cast<uint32_t>(r) < total) stream->eof = 1;
  // The bytes of a trailing partial element are stored but not counted.
  return static_cast<uint32_t>(r) / size;
}

int fgetc(FILE* stream) {
  if (!stream || stream->kind != STREAM_FD) return -1;
  uint8_t byte;
  int32_t r = read(stream->fd, &byte, 1);
  if (r <= 0) {
    stream->eof = 1;
    return -1;
  }
  stream->pos = static_cast<int32_t>(static_cast<uint32_t>(stream->pos) + static_cast<uint32_t>(r));
  return r == 1 ? byte : -1;
}

int getchar(void) { return fgetc(stdin); }

}  // extern "C"
