// The VFR1 frame file: a 16-byte little-endian header, then width x height
// 16-bit little-endian RGB565 pixel words (bits 15-11 red, 10-5 green, 4-0
// blue), written through the file system's streaming write.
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

// Writes the VFR1 file at `path` through the file system's streaming write.
// 0 when every byte was accepted and the stream ended cleanly, -1 otherwise.
int frame_write(const char* path, uint16_t width, uint16_t height, const uint16_t* rgb);
}
