// RGB565 conversion and the VFR1 frame file: a 16-byte little-endian header,
// then width x height 16-bit little-endian pixel words (bits 15-11 red,
// 10-5 green, 4-0 blue).
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t FRAME_MAGIC = 0x31524656;  // the bytes "VFR1"
constexpr uint32_t FRAME_FORMAT_RGB565 = 1;
constexpr uint32_t FRAME_HEADER_SIZE = 16;

struct FrameHeader {
  uint32_t magic;
  uint16_t width;
  uint16_t height;
  uint32_t format;
  uint32_t data_size;  // width x height x 2
};

static_assert(sizeof(FrameHeader) == FRAME_HEADER_SIZE, "the frame header is 16 bytes");
static_assert(offsetof(FrameHeader, width) == 4 && offsetof(FrameHeader, height) == 6 &&
                  offsetof(FrameHeader, format) == 8 && offsetof(FrameHeader, data_size) == 12,
              "frame header field offsets");

extern "C" {

// Converts width x height pixels of `channels` (1, 3 or 4) bytes each into a
// malloc'ed buffer of RGB565 words: red, green and blue truncated to their
// top 5, 6 and 5 bits (grey: all three from the one byte; a fourth byte is
// skipped). Null when the buffer is unavailable, or when its size would not
// fit the frame's 32-bit data size.
uint16_t* rgb565_convert(const uint8_t* pixels, uint32_t channels, uint32_t width, uint32_t height);

// Writes the VFR1 file at `path` through the file system's streaming write.
// 0 when every byte was accepted and the stream ended cleanly, -1 otherwise.
int frame_write(const char* path, uint16_t width, uint16_t height, const uint16_t* rgb);
}
