// qsort: introsort. Quicksort with the median of the first, middle and
// last elements as pivot, recursing into the smaller side only (so the
// stack holds at most log2(n) frames) and looping on the larger; after
// 2*log2(n) levels of partitioning a range is heap-sorted instead, so no
// input, however adversarial, costs more than O(n log n) comparisons.
// Ranges of 16 elements or fewer end in insertion sort. Nothing is
// allocated; elements are swapped byte by byte. Not stable. A null base or
// comparison function, fewer than two elements or a size of 0 sort nothing.
#include <stdint.h>
#include <stdlib.h>

namespace {

using Compare = int (*)(const void*, const void*);

constexpr size_t INSERTION_LIMIT = 16;

struct Range {
  char* base;
  size_t size;  // bytes per element
  Compare compare;
};

char* at(const Range& r, size_t i) { return r.base + i * r.size; }

void swap_elements(const Range& r, char* a, char* b) {
  if (a == b) return;
  for (size_t i = 0; i < r.size; ++i) {
    char t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

bool less(const Range& r, const char* a, const char* b) { return r.compare(a, b) < 0; }

void insertion_sort(const Range& r, size_t n) {
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j > 0 && less(r, at(r, j), at(r, j - 1)); --j)
      swap_elements(r, at(r, j), at(r, j - 1));
}

void sift_down(const Range& r, size_t root, size_t n) {
  for (;;) {
    size_t child = 2 * root + 1;
    if (child >= n) return;
    if (child + 1 < n && less(r, at(r, child), at(r, child + 1))) ++child;
    if (!less(r, at(r, root), at(r, child))) return;
    swap_elements(r, at(r, root), at(r, child));
    root = child;
  }
}

void heap_sort(const Range& r, size_t n) {
  for (size_t i = n / 2; i-- > 0;) sift_down(r, i, n);
  for (size_t end = n - 1; end > 0; --end) {
    swap_elements(r, at(r, 0), at(r, end));
    sift_down(r, 0, end);
  }
}

// Puts the median of three at index 0 and partitions the rest around it
// (both scans stop at equal elements, so runs of equal keys split evenly).
// Returns the pivot's final index p: [0, p) holds nothing greater, (p, n)
// nothing smaller. The scans are bounded even for a comparison function
// that is not a consistent order.
size_t partition(const Range& r, size_t n) {
  char* first = at(r, 0);
  char* middle = at(r, n / 2);
  char* last = at(r, n - 1);
  if (less(r, middle, first)) swap_elements(r, middle, first);
  if (less(r, last, middle)) {
    swap_elements(r, last, middle);
    if (less(r, middle, first)) swap_elements(r, middle, first);
  }
  swap_elements(r, first, middle);
  const char* pivot = first;
  size_t i = 0;
  size_t j = n;
  for (;;) {
    do ++i;
    while (i < n && less(r, at(r, i), pivot));
    do --j;
    while (j > 0 && less(r, pivot, at(r, j)));
    if (i >= j) break;
    swap_elements(r, at(r, i), at(r, j));
  }
  swap_elements(r, first, at(r, j));
  return j;
}

void introsort(Range r, size_t n, uint32_t depth_left) {
  while (n > INSERTION_LIMIT) {
    if (depth_left == 0) {
      heap_sort(r, n);
      return;
    }
    --depth_left;
    size_t p = partition(r, n);
    size_t left = p;
    size_t right = n - p - 1;
    Range upper = r;
    upper.base = at(r, p + 1);
    if (left < right) {
      introsort(r, left, depth_left);
      r = upper;
      n = right;
    } else {
      introsort(upper, right, depth_left);
      n = left;
    }
  }
  insertion_sort(r, n);
}

uint32_t floor_log2(size_t n) {
  uint32_t log = 0;
  while (n >>= 1) ++log;
  return log;
}

}  // namespace

extern "C" void qsort(void* base, size_t count, size_t size,
                      int (*compare)(const void*, const void*)) {
  if (!base || !compare || count < 2 || size == 0) return;
  introsort(Range{static_cast<char*>(base), size, compare}, count, 2 * floor_log2(count));
}
