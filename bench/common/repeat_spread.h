// The spread of one figure over a benchmark's repeats: lowest, median and
// highest. Plain C++ with no library, for the ozmos benchmarks and the host
// ones alike.
#pragma once

#include <stdint.h>

struct RepeatSpread {
  uint64_t least, median, most;
};

// Sorts values[0, count) in place (count is a few dozen at most) and returns
// its spread; the median of an even count is the lower middle value.
inline RepeatSpread spread_of(uint64_t* values, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i) {
    uint64_t v = values[i];
    uint32_t j = i;
    for (; j > 0 && values[j - 1] > v; --j) values[j] = values[j - 1];
    values[j] = v;
  }
  if (count == 0) return {0, 0, 0};
  return {values[0], values[(count - 1) / 2], values[count - 1]};
}
