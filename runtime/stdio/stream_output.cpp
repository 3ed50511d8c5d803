// Unformatted output, each operation one or two calls of file_write_bytes.
// Lengths come from strlen, so a text pointer in the null page is empty and
// never read.
#include <string.h>

#include "file.h"

extern "C" {

// All or nothing: a partial count is never reported.
size_t fwrite(const void* source, size_t size, size_t count, FILE* stream) {
  if (!source || !stream || size == 0 || count == 0) return 0;
  uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > 0xFFFFFFFFu) return 0;
  return file_write_bytes(stream, source, static_cast<uint32_t>(total)) == 0 ? count : 0;
}

// The result is the argument as passed, not reduced to a byte, so fputc(-1)
// answers -1 even when the byte 0xFF went out.
int fputc(int ch, FILE* stream) {
  uint8_t byte = static_cast<uint8_t>(ch);
  return file_write_bytes(stream, &byte, 1) == 0 ? ch : -1;
}

int putchar(int ch) { return fputc(ch, stdout); }

int putc(int ch, FILE* stream) { return fputc(ch, stream); }

int fputs(const char* text, FILE* stream) {
  if (!text) return -1;
  uint32_t n = strlen(text);
  return file_write_bytes(stream, text, n) == 0 ? static_cast<int>(n) : -1;
}

// The text and the newline are two separate writes; a failed text sends no
// newline.
int puts(const char* text) {
  if (!text) return -1;
  FILE* out = stdout;
  if (file_write_bytes(out, text, strlen(text)) != 0) return -1;
  return file_write_bytes(out, "\n", 1) == 0 ? 0 : -1;
}

}  // extern "C"
