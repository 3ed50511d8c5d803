// An 8-bit image in memory, the common currency of the image tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imgtools {

// width x height pixels of `channels` bytes each, rows back to back, top row
// first. channels: 1 grey, 2 grey + alpha, 3 red green blue, 4 RGB + alpha.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;
  std::vector<uint8_t> pixels;
};

// Both file formats the tools produce store width and height in 16 bits.
constexpr uint32_t MAX_DIMENSION = 65535;

}  // namespace imgtools
