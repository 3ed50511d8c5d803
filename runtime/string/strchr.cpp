// strchr, strrchr: the first and the last byte equal to the character's low
// 8 bits. Those bits being 0 find the terminator itself.
#include <stdint.h>
#include <string.h>

extern "C" {

char* strchr(const char* text, int ch) {
  if (!text) return nullptr;
  const auto want = static_cast<uint8_t>(ch);
  for (const char* p = text;; ++p) {
    const auto byte = static_cast<uint8_t>(*p);
    if (byte == want) return const_cast<char*>(p);
    if (byte == 0) return nullptr;
  }
}

char* strrchr(const char* text, int ch) {
  if (!text) return nullptr;
  const auto want = static_cast<uint8_t>(ch);
  const char* last = nullptr;
  for (const char* p = text;; ++p) {
    const auto byte = static_cast<uint8_t>(*p);
    if (byte == want) last = p;
    if (byte == 0) return const_cast<char*>(last);
  }
}

}  // extern "C"
