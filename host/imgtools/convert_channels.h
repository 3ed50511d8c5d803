// Channel conversion for the REI encoder: from the 1 to 4 channels a PNG
// gives to the 1, 3 or 4 that REI stores.
#pragma once

#include <cstdint>

#include "image.h"

namespace imgtools {

// The REI channel count a source of `source_channels` gets by default:
// grey stays grey (1), RGB stays RGB (3), anything with alpha keeps it (4).
uint32_t rei_default_channels(uint32_t source_channels);

// Converts an image of 1 to 4 channels to `channels` (1, 3 or 4):
//   to grey:  grey as is; from colour the integer Rec. 601 luma
//             (77 R + 150 G + 29 B + 128) >> 8; alpha dropped
//   to RGB:   grey replicated to R = G = B; alpha dropped
//   to RGBA:  as RGB, the fourth byte the source's alpha, or 255 without one
Image convert_channels(const Image& source, uint32_t channels);

}  // namespace imgtools
