// PNG decoding through libpng into 8-bit pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace imgtools {

// Decodes a whole PNG file held in memory. Every colour type and bit depth
// comes out as 8-bit samples:
//   palette           -> RGB, or RGB + alpha when the file has transparency (tRNS)
//   grey 1, 2, 4 bits -> 8-bit grey scaled to the full range (1 -> 255, 2-bit 1 -> 85)
//   16-bit samples    -> their high byte (truncated, not rounded)
//   a tRNS colour key -> an alpha channel (grey + alpha, or RGB + alpha)
//   interlaced        -> the complete image
// Sample values are taken as stored: gamma and colour-space chunks are not
// applied, and alpha is carried, never blended. Images wider or taller than
// 65535 pixels are refused before any pixel memory is taken.
// On failure `error` says what is wrong with the file.
bool png_decode(const std::vector<uint8_t>& file, Image& image, std::string& error);

}  // namespace imgtools
