// The single output path of the stream layer. Every byte that any stream
// operation or the stream printf engine emits passes through here.
//
// Descriptor streams are unbuffered: the bytes reach the kernel before this
// returns, and only descriptor 1 accepts output. The two buffer kinds append
// to a heap buffer that always ends in a NUL; its capacity is the smallest
// power of two of at least 256 that has covered every size needed so far.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "file.h"

namespace {

// The kernel is never asked for more than the largest signed 32-bit count.
constexpr uint32_t MAX_WRITE_CHUNK = 0x7FFFFFFFu;
// The largest capacity a 32-bit power of two can express.
constexpr uint32_t MAX_CAPACITY = 0x80000000u;
constexpr uint32_t FIRST_CAPACITY = 256;

int write_to_descriptor(const uint8_t* p, uint32_t n) {
  while (n > 0) {
    uint32_t ask = n < MAX_WRITE_CHUNK ? n : MAX_WRITE_CHUNK;
    int32_t r = write(1, p, ask);
    if (r <= 0) return -1;
    // A kernel claiming more than it was offered cannot have taken more:
    // without this bound the remaining count would wrap and the loop would
    // read past the caller's bytes.
    uint32_t taken = static_cast<uint32_t>(r) < ask ? static_cast<uint32_t>(r) : ask;
    p += taken;
    n -= taken;
  }
  return 0;
}

// The capacity that covers `needed` bytes, starting from `cap`.
uint32_t grown_capacity(uint32_t cap, uint32_t needed) {
  if (cap == 0) {
    if (needed <= FIRST_CAPACITY) return FIRST_CAPACITY;
    cap = FIRST_CAPACITY * 2;
  }
  // needed <= 2^31 and cap >= 256, so cap reaches it without wrapping.
  while (cap < needed) cap *= 2;
  return cap;
}

int append_to_buffer(FILE* stream, const uint8_t* p, uint32_t n) {
  // len + n + 1 must fit in 32 bits and in a power-of-two capacity.
  if (n > MAX_CAPACITY - 1 || stream->len > MAX_CAPACITY - 1 - n) return -1;
  uint32_t needed = stream->len + n + 1;
  if (stream->cap < needed) {
    uint32_t cap = grown_capacity(stream->cap, needed);
    // A fresh block with a copy of the old contents; on failure the stream
    // keeps its old buffer untouched.
    char* fresh = static_cast<char*>(realloc(stream->buf, cap));
    if (!fresh) return -1;
    stream->buf = fresh;
    stream->cap = cap;
  }
  // The source may be this stream's own buffer, terminator included, so it
  // can overlap the place it goes to.
  memmove(stream->buf + stream->len, p, n);
  stream->len += n;
  stream->buf[stream->len] = '\0';
  if (stream->kind == STREAM_MEMORY && stream->mem_out && stream->mem_size) {
    *stream->mem_out = stream->buf;
    *stream->mem_size = stream->len;
  }
  return 0;
}

}  // namespace

int file_write_bytes(FILE* stream, const void* source, uint32_t n) {
  if (!stream || !source) return -1;
  if (n == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(source);
  if (stream->kind == STREAM_FD) return stream->fd == 1 ? write_to_descriptor(p, n) : -1;
  return append_to_buffer(stream, p, n);
}
