// Input, from descriptor streams only: one read per operation, no read-ahead
// and no loop, so a short result is final. A read that delivers nothing or
// less than asked sets eof; eof is never consulted before reading. A byte
// pushed back by ungetc comes first: fgetc then makes no read at all, fread
// one read for the rest.
#include <unistd.h>

#include "file.h"

extern "C" {

size_t fread(void* dest, size_t size, size_t count, FILE* stream) {
  if (!dest || !stream || size == 0 || count == 0 || stream->kind != STREAM_FD) return 0;
  uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > 0xFFFFFFFFu) return 0;
  uint32_t delivered = 0;
  int pushed = take_pushed_back(stream);
  if (pushed >= 0) {
    static_cast<uint8_t*>(dest)[0] = static_cast<uint8_t>(pushed);
    delivered = 1;
  }
  if (delivered < total) {
    int32_t r = read(stream->fd, static_cast<uint8_t*>(dest) + delivered,
                     static_cast<uint32_t>(total) - delivered);
    if (r > 0) {
      // pos is a 32-bit counter; it wraps rather than overflowing.
      stream->pos =
          static_cast<int32_t>(static_cast<uint32_t>(stream->pos) + static_cast<uint32_t>(r));
      delivered += static_cast<uint32_t>(r);
    }
  }
  if (delivered < total) stream->eof = 1;
  // The bytes of a trailing partial element are stored but not counted.
  return delivered / size;
}

int fgetc(FILE* stream) {
  if (!stream || stream->kind != STREAM_FD) return -1;
  int pushed = take_pushed_back(stream);
  if (pushed >= 0) return pushed;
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

int getc(FILE* stream) { return fgetc(stream); }

// One byte, on a descriptor stream that holds none yet; EOF itself cannot
// be pushed back. eof stays as it is: only fseek and rewind clear it.
int ungetc(int ch, FILE* stream) {
  if (ch == EOF || !stream || stream->kind != STREAM_FD || (stream->len & PUSHED_BACK)) return EOF;
  auto byte = static_cast<uint8_t>(ch);
  stream->len = PUSHED_BACK | byte;
  stream->pos = static_cast<int32_t>(static_cast<uint32_t>(stream->pos) - 1);
  return byte;
}

// Bytes up to and including a newline, at most size - 1 of them, and a
// terminator, reading one byte per fgetc. Null, with dest untouched, when
// end of file comes before any byte; null for a null dest or stream or a
// size below 1. A NUL read from the stream is stored like any byte.
char* fgets(char* dest, int size, FILE* stream) {
  if (!dest || !stream || size < 1) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = fgetc(stream);
    if (c < 0) {
      if (n == 0) return nullptr;
      break;
    }
    dest[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  dest[n] = 0;
  return dest;
}

}  // extern "C"
