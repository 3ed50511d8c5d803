// VFR1 frame files: what the ozmos converter writes.
//
// Layout: "VFR1", width and height as 16-bit little-endian, format (32-bit,
// 1 = RGB565), data_size (32-bit, width * height * 2), then width * height
// little-endian 16-bit words (red in bits 15-11, green 10-5, blue 4-0) and
// nothing after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace imgtools {

constexpr size_t FRAME_HEADER_SIZE = 16;

// Decodes a whole frame file into an 8-bit RGB image, each field widened by
// bit replication ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4)), so 0 stays 0
// and the largest field value becomes 255. Anything but an exactly well-formed
// frame is refused, with the reason in `error`.
bool frame_decode(const std::vector<uint8_t>& file, Image& rgb, std::string& error);

}  // namespace imgtools
