// fscanf: one white-space-delimited token per call from a descriptor stream,
// handed to the scanning engine.
//
// Contract: bytes come one `read(fd, &byte, 1)` at a time with the effects of
// fgetc: a result of 0 or less (end of file and failure alike) sets eof; a
// positive result is added to pos; only a result of exactly 1 delivers a
// byte. One call consumes the white space before one token (tab, newline,
// carriage return, space), the token, and the one byte that ends it, and
// reads nothing further, so nothing needs holding between calls. A token
// keeps its first 255 bytes; the rest is read and dropped. eof is never
// cleared here and a set eof does not stop reading; err is never touched.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "file.h"

namespace {

constexpr uint32_t TOKEN_CAPACITY = 256;  // 255 token bytes and the NUL

bool is_token_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// One byte from the stream through fgetc, which keeps eof and pos: true
// when a byte was delivered.
bool read_byte(FILE* stream, unsigned char* byte) {
  int c = fgetc(stream);
  if (c < 0) return false;
  *byte = static_cast<unsigned char>(c);
  return true;
}

}  // namespace

extern "C" int fscanf(FILE* stream, const char* format, ...) {
  if (!stream || !format) return -1;
  if (stream->kind != STREAM_FD) return -1;

  char token[TOKEN_CAPACITY];
  unsigned char byte;
  do {
    if (!read_byte(stream, &byte)) return -1;
  } while (is_token_space(byte));

  uint32_t len = 0;
  token[len++] = static_cast<char>(byte);  // NUL included: it ends the text early
  while (read_byte(stream, &byte) && !is_token_space(byte)) {
    if (len < TOKEN_CAPACITY - 1) token[len++] = static_cast<char>(byte);
  }
  token[len] = 0;

  va_list args;
  va_start(args, format);
  int count = vsscanf(token, format, args);
  va_end(args);
  return count;
}
