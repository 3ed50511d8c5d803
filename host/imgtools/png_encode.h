// PNG encoding through libpng from 8-bit pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace imgtools {

// Encodes `image` (1 grey, 2 grey + alpha, 3 RGB or 4 RGBA channels, 8 bits
// each, non-zero size) as a non-interlaced 8-bit PNG file in `file`.
bool png_encode(const Image& image, std::vector<uint8_t>& file, std::string& error);

}  // namespace imgtools
