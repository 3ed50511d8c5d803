// strcmp, strncmp: the difference of the first unequal bytes, taken unsigned.
//
// The pointer tests run in a fixed order: the same pointer gives 0 (two null
// pointers included), then a left side in the null page gives -1, then a
// right side in the null page gives 1. Nothing is read through either.
#include <stdint.h>
#include <string.h>

#include "null_page.h"

extern "C" {

int strcmp(const char* left, const char* right) {
  if (left == right) return 0;
  if (ozmos::in_null_page(left)) return -1;
  if (ozmos::in_null_page(right)) return 1;
  const auto* l = reinterpret_cast<const uint8_t*>(left);
  const auto* r = reinterpret_cast<const uint8_t*>(right);
  while (*l && *l == *r) {
    ++l;
    ++r;
  }
  return static_cast<int>(*l) - static_cast<int>(*r);
}

// A count of 0 answers 0 before either pointer is looked at.
int strncmp(const char* left, const char* right, size_t count) {
  if (count == 0) return 0;
  if (left == right) return 0;
  if (ozmos::in_null_page(left)) return -1;
  if (ozmos::in_null_page(right)) return 1;
  const auto* l = reinterpret_cast<const uint8_t*>(left);
  const auto* r = reinterpret_cast<const uint8_t*>(right);
  for (size_t i = 0; i < count; ++i) {
    if (l[i] != r[i]) return static_cast<int>(l[i]) - static_cast<int>(r[i]);
    if (l[i] == 0) return 0;
  }
  return 0;
}

}  // extern "C"
