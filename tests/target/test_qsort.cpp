// qsort and bsearch. qsort runs over sorted, reversed, equal, random and
// patterned inputs of many sizes and element widths against an insertion
// sort written here, with canaries around the array; then against
// McIlroy's adversary, a comparison function that decides the order as
// the sort goes so that any plain quicksort takes quadratic time. There the
// comparisons must stay within O(n log n) and the stack within a few
// frames per halving: the comparison function sees how deep the stack
// went. bsearch finds every element of sorted arrays and misses between
// them.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"

namespace {

uint32_t g_comparisons;
uintptr_t g_lowest_frame;

void note_frame() {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here < g_lowest_frame) g_lowest_frame = here;
  ++g_comparisons;
}

// Elements of several widths, ordered by their first byte(s) as a key;
// the rest is payload that must travel with the key.
template <uint32_t WIDTH>
struct Element {
  uint8_t bytes[WIDTH];
};

template <uint32_t WIDTH>
uint32_t key_of(const Element<WIDTH>& e) {
  return WIDTH >= 2 ? e.bytes[0] << 8 | e.bytes[1] : e.bytes[0];
}

template <uint32_t WIDTH>
int compare_elements(const void* a, const void* b) {
  note_frame();
  uint32_t x = key_of(*static_cast<const Element<WIDTH>*>(a));
  uint32_t y = key_of(*static_cast<const Element<WIDTH>*>(b));
  return (x > y) - (x < y);
}

enum Pattern { SORTED, REVERSED, EQUAL, RANDOM, FEW_VALUES, ORGAN_PIPE, SAWTOOTH, MEDIAN_KILLER };

const char* const PATTERN_NAMES[] = {"sorted",     "reversed",   "equal",    "random",
                                     "few values", "organ pipe", "sawtooth", "median-of-3 killer"};

uint32_t g_random = 12345;
uint32_t next_random() {
  g_random = g_random * 1103515245u + 12345u;
  return g_random >> 8;
}

uint32_t key_for(Pattern p, uint32_t i, uint32_t n) {
  switch (p) {
    case SORTED: return i;
    case REVERSED: return n - i;
    case EQUAL: return 7;
    case RANDOM: return next_random() & 0xFFFF;
    case FEW_VALUES: return next_random() % 3;
    case ORGAN_PIPE: return i < n / 2 ? i : n - i;
    case SAWTOOTH: return i % 17;
    // Musser's sequence that sends median-of-three pivots to the edges.
    case MEDIAN_KILLER: return i % 2 ? i : (n / 2 + i / 2) | 1;
  }
  return 0;
}

constexpr uint32_t MAX_N = 3000;
constexpr uint32_t CANARY = 16;
uint8_t g_array[MAX_N * 12 + 2 * CANARY];
uint8_t g_expected[MAX_N * 12];

template <uint32_t WIDTH>
void fill(Pattern p, uint32_t n, Element<WIDTH>* a) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t key = key_for(p, i, n);
    for (uint32_t b = 0; b < WIDTH; ++b) a[i].bytes[b] = static_cast<uint8_t>(i * 31 + b);
    a[i].bytes[0] = static_cast<uint8_t>(WIDTH >= 2 ? key >> 8 : key);
    if (WIDTH >= 2) a[i].bytes[1] = static_cast<uint8_t>(key);
  }
}

// Stable insertion sort by key: the reference. qsort is not stable, so the
// comparison below is by key, plus the payloads as a multiset.
template <uint32_t WIDTH>
void reference_sort(Element<WIDTH>* a, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i) {
    Element<WIDTH> e = a[i];
    uint32_t j = i;
    for (; j > 0 && key_of(a[j - 1]) > key_of(e); --j) a[j] = a[j - 1];
    a[j] = e;
  }
}

template <uint32_t WIDTH>
uint32_t payload_sum(const Element<WIDTH>* a, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t h = 0;
    for (uint32_t b = 0; b < WIDTH; ++b) h = h * 16777619u ^ a[i].bytes[b];
    sum += h * 2654435761u;
  }
  return sum;
}

template <uint32_t WIDTH>
void sort_case(Pattern p, uint32_t n) {
  auto* a = reinterpret_cast<Element<WIDTH>*>(g_array + CANARY);
  auto* want = reinterpret_cast<Element<WIDTH>*>(g_expected);
  memset(g_array, 0xC5, sizeof g_array);
  fill(p, n, a);
  memcpy(want, a, n * WIDTH);
  reference_sort(want, n);
  uint32_t before = payload_sum(a, n);
  qsort(a, n, WIDTH, compare_elements<WIDTH>);
  bool keys_match = true;
  for (uint32_t i = 0; i < n; ++i) keys_match = keys_match && key_of(a[i]) == key_of(want[i]);
  CHECK(keys_match);
  CHECK_UEQ(payload_sum(a, n), before);
  for (uint32_t i = 0; i < CANARY; ++i) {
    CHECK_EQ(g_array[i], 0xC5);
    CHECK_EQ(g_array[CANARY + n * WIDTH + i], 0xC5);
  }
}

void inputs_against_reference() {
  const uint32_t sizes[] = {0, 1, 2, 3, 5, 15, 16, 17, 18, 31, 64, 100, 257, 1000, MAX_N};
  for (uint32_t p = SORTED; p <= MEDIAN_KILLER; ++p) {
    harness::context(PATTERN_NAMES[p]);
    for (uint32_t n : sizes) {
      sort_case<4>(static_cast<Pattern>(p), n);
      sort_case<1>(static_cast<Pattern>(p), n < 300 ? n : 300);
      sort_case<3>(static_cast<Pattern>(p), n);
      sort_case<12>(static_cast<Pattern>(p), n);
    }
  }
  harness::context(nullptr);
}

// McIlroy's adversary: every element starts as "gas" (undecided, above
// all solid values); when two gas elements meet, one is frozen to the next
// solid value, preferring the one that looks like the pivot. The order it
// ends with is consistent, and it is the worst the sort could meet.
constexpr uint32_t ADVERSARY_N = 3000;
int32_t g_value[ADVERSARY_N];
int32_t g_index[ADVERSARY_N];
int32_t g_gas, g_solid, g_candidate;

int compare_adversary(const void* px, const void* py) {
  note_frame();
  int32_t x = *static_cast<const int32_t*>(px);
  int32_t y = *static_cast<const int32_t*>(py);
  if (g_value[x] == g_gas && g_value[y] == g_gas) g_value[x == g_candidate ? x : y] = g_solid++;
  if (g_value[x] == g_gas)
    g_candidate = x;
  else if (g_value[y] == g_gas)
    g_candidate = y;
  return (g_value[x] > g_value[y]) - (g_value[x] < g_value[y]);
}

uint32_t log2_ceiling(uint32_t n) {
  uint32_t l = 0;
  while ((1u << l) < n) ++l;
  return l;
}

void adversary() {
  const uint32_t sizes[] = {100, 1000, ADVERSARY_N};
  for (uint32_t n : sizes) {
    harness::context("McIlroy's adversary");
    g_gas = static_cast<int32_t>(n);
    g_solid = 0;
    g_candidate = 0;
    for (uint32_t i = 0; i < n; ++i) {
      g_index[i] = static_cast<int32_t>(i);
      g_value[i] = g_gas;
    }
    g_comparisons = 0;
    g_lowest_frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t top = g_lowest_frame;
    qsort(g_index, n, sizeof g_index[0], compare_adversary);
    bool sorted = true;
    for (uint32_t i = 1; i < n; ++i)
      sorted = sorted && g_value[g_index[i - 1]] <= g_value[g_index[i]];
    CHECK(sorted);
    // Partitioning for 2 log2 n levels and a heap sort after: well under
    // 6 n log2 n. A quicksort that the adversary beats needs about n^2 / 2.
    uint32_t bound = 6 * n * log2_ceiling(n);
    CHECK(g_comparisons <= bound);
    if (g_comparisons > bound) CHECK_UEQ(g_comparisons, bound);  // shows the count
    // Recursion into the smaller side only: log2(n) frames at most.
    uint32_t stack_used = static_cast<uint32_t>(top - g_lowest_frame);
    uint32_t stack_bound = 160 * log2_ceiling(n);
    CHECK(stack_used <= stack_bound);
    if (stack_used > stack_bound) CHECK_UEQ(stack_used, stack_bound);  // shows the depth
  }
  harness::context(nullptr);
}

// A comparison function that is no order at all still ends, and writes
// nothing outside the array.
int compare_randomly(const void*, const void*) { return static_cast<int>(next_random() % 3) - 1; }

void inconsistent_order() {
  harness::context("inconsistent comparison");
  auto* a = reinterpret_cast<int32_t*>(g_array + CANARY);
  memset(g_array, 0xC5, sizeof g_array);
  for (uint32_t i = 0; i < 2000; ++i) a[i] = static_cast<int32_t>(i);
  qsort(a, 2000, 4, compare_randomly);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 2000; ++i) sum += static_cast<uint32_t>(a[i]);
  CHECK_UEQ(sum, 1999u * 2000u / 2);  // a permutation: swaps only
  for (uint32_t i = 0; i < CANARY; ++i) {
    CHECK_EQ(g_array[i], 0xC5);
    CHECK_EQ(g_array[CANARY + 2000 * 4 + i], 0xC5);
  }
  harness::context("nothing to sort");
  int32_t two[2] = {2, 1};
  qsort(nullptr, 2, 4, compare_elements<4>);
  qsort(two, 2, 4, nullptr);
  qsort(two, 2, 0, compare_elements<4>);
  qsort(two, 1, 4, compare_elements<4>);
  CHECK(two[0] == 2 && two[1] == 1);
  harness::context(nullptr);
}

int compare_int(const void* a, const void* b) {
  int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  return (x > y) - (x < y);
}

void binary_search() {
  harness::context("bsearch");
  static int32_t odd[1001];
  for (uint32_t n = 0; n <= 1001; n = n < 10 ? n + 1 : n * 3 + 1) {
    for (uint32_t i = 0; i < n; ++i) odd[i] = static_cast<int32_t>(2 * i + 1);
    bool all_found = true, all_missed = true;
    for (int32_t k = -1; k <= static_cast<int32_t>(2 * n + 1); ++k) {
      auto* r = static_cast<int32_t*>(bsearch(&k, odd, n, 4, compare_int));
      if (k % 2 != 0 && k > 0 && k < static_cast<int32_t>(2 * n))
        all_found = all_found && r && *r == k;
      else
        all_missed = all_missed && !r;
    }
    CHECK(all_found);
    CHECK(all_missed);
  }
  // With runs of equal keys, whichever element comes back is equal.
  int32_t runs[] = {1, 1, 1, 2, 2, 3, 3, 3, 3, 3};
  for (int32_t k = 1; k <= 3; ++k) {
    auto* r = static_cast<int32_t*>(bsearch(&k, runs, 10, 4, compare_int));
    CHECK(r && *r == k);
  }
  int32_t k = 1;
  CHECK(bsearch(nullptr, runs, 10, 4, compare_int) == nullptr);
  CHECK(bsearch(&k, nullptr, 10, 4, compare_int) == nullptr);
  CHECK(bsearch(&k, runs, 10, 4, nullptr) == nullptr);
  harness::context(nullptr);
}

}  // namespace

int main() {
  inputs_against_reference();
  adversary();
  inconsistent_order();
  binary_search();
  return harness::finish();
}
