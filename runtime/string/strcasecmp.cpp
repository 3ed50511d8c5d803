// strcasecmp, strncasecmp: comparisons on bytes folded to lower case.
//
// Folding knows only A to Z; every other byte, 0x80 to 0xFF included, stays
// itself. Unlike strcmp these test for the null pointer alone: a pointer from
// 1 to 4095 is read like any other.
#include <stdint.h>
#include <string.h>

namespace {

int fold(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte; }

}  // namespace

extern "C" {

int strcasecmp(const char* left, const char* right) {
  if (!left && !right) return 0;
  if (!left) return -1;
  if (!right) return 1;
  const auto* l = reinterpret_cast<const uint8_t*>(left);
  const auto* r = reinterpret_cast<const uint8_t*>(right);
  for (;; ++l, ++r) {
    int a = fold(*l);
    int b = fold(*r);
    if (a != b) return a - b;
    if (a == 0) return 0;
  }
}

int strncasecmp(const char* left, const char* right, size_t count) {
  if (count == 0) return 0;
  if (left == right) return 0;
  if (!left) return -1;
  if (!right) return 1;
  const auto* l = reinterpret_cast<const uint8_t*>(left);
  const auto* r = reinterpret_cast<const uint8_t*>(right);
  for (size_t i = 0; i < count; ++i) {
    int a = fold(l[i]);
    int b = fold(r[i]);
    if (a != b) return a - b;
    if (a == 0) return 0;
  }
  return 0;
}

}  // extern "C"
