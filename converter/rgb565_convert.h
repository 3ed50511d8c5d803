// RGB565 conversion of a decoded pixel buffer.
#pragma once

#include <stdint.h>

extern "C" {

// Converts width x height pixels of `channels` (1, 3 or 4) bytes each into a
// malloc'ed buffer of RGB565 words: red, green and blue truncated to their
// top 5, 6 and 5 bits (grey: all three from the one byte; a fourth byte is
// skipped). Null when the buffer is unavailable, or when its size would not
// fit the frame's 32-bit data size (width x height x 2 must be a 32-bit
// count).
uint16_t* rgb565_convert(const uint8_t* pixels, uint32_t channels, uint32_t width, uint32_t height);
}
