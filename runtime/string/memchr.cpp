// memchr: the first of count bytes equal to the low 8 bits of ch. Unlike
// the other raw memory functions it tests its pointer: null gives null.
#include <stdint.h>
#include <string.h>

extern "C" void* memchr(const void* area, int ch, size_t count) {
  if (!area) return nullptr;
  const auto want = static_cast<uint8_t>(ch);
  const auto* p = static_cast<const uint8_t*>(area);
  for (size_t i = 0; i < count; ++i)
    if (p[i] == want) return const_cast<uint8_t*>(p + i);
  return nullptr;
}
