// memcmp: exactly count bytes, a 0 byte being an ordinary byte. No pointer
// tests; a count of 0 touches neither side.
#include <stdint.h>
#include <string.h>

extern "C" int memcmp(const void* left, const void* right, size_t count) {
  const auto* l = static_cast<const uint8_t*>(left);
  const auto* r = static_cast<const uint8_t*>(right);
  for (size_t i = 0; i < count; ++i) {
    if (l[i] != r[i]) return static_cast<int>(l[i]) - static_cast<int>(r[i]);
  }
  return 0;
}
