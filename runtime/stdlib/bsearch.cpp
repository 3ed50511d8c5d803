// bsearch: binary search of a sorted array; any one of several equal
// elements may be the answer. Null for a null key, base or comparison
// function, or an empty array.
#include <stdlib.h>

extern "C" void* bsearch(const void* key, const void* base, size_t count, size_t size,
                         int (*compare)(const void*, const void*)) {
  if (!key || !base || !compare) return nullptr;
  const char* low = static_cast<const char*>(base);
  while (count > 0) {
    const char* middle = low + (count / 2) * size;
    int order = compare(key, middle);
    if (order == 0) return const_cast<char*>(middle);
    if (order > 0) {
      low = middle + size;
      count -= count / 2 + 1;
    } else {
      count /= 2;
    }
  }
  return nullptr;
}
