// strdup, strndup: copies of a text in a block of exactly length + 1 bytes.
//
// The null pointer duplicates to null; any other pointer in the null page to
// a fresh empty text (a 1-byte block), with nothing read through it. When
// malloc cannot serve the block the result is null and errno is malloc's 12.
#include <stdlib.h>
#include <string.h>

#include "null_page.h"

namespace {

char* copy_into_block(const char* text, size_t length) {
  auto* block = static_cast<char*>(malloc(length + 1));
  if (!block) return nullptr;
  memcpy(block, text, length);
  block[length] = 0;
  return block;
}

}  // namespace

extern "C" {

char* strdup(const char* text) {
  if (!text) return nullptr;
  return copy_into_block(text, strlen(text));
}

// At most `count` bytes are read: a buffer of `count` bytes with no terminator
// comes back terminated.
char* strndup(const char* text, size_t count) {
  if (!text) return nullptr;
  return copy_into_block(text, strnlen(text, count));
}

}  // extern "C"
