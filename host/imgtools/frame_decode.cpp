/*
 * Turns a frame file held in memory into an RGB image, checking the header before any pixel is
 * read. The checks run in a fixed order, each relying on those before it: length, magic, format,
 * dimensions, declared size, then actual size. Once they pass, one loop unpacks the words.
 */
#include "frame_decode.h"

namespace imgtools {

namespace {

// Has no bounds check: the caller must know that at + 1 is inside the vector.
uint32_t u16_at(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return u16_at(b, at) | (u16_at(b, at + 2) << 16);
}

// The argument must fit its field: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

bool frame_decode(const std::vector<uint8_t>& file, Image& rgb, std::string& error) {
  if (file.size() < FRAME_HEADER_SIZE) {
    error = "truncated frame header (" + std::to_string(file.size()) + " of 16 bytes)";
    return false;
  }
  if (file[0] != 'V' || file[1] != 'F' || file[2] != 'R' || file[3] != '1') {
    error = "not a VFR1 frame (bad magic)";
    return false;
  }
  const uint32_t width = u16_at(file, 4);
  const uint32_t height = u16_at(file, 6);
  const uint32_t format = u32_at(file, 8);
  const uint32_t data_size = u32_at(file, 12);
  if (format != 1) {
    error = "unsupported pixel format " + std::to_string(format) + " (only 1, RGB565, is known)";
    return false;
  }
  if (width == 0 || height == 0) {
    error = "zero image size (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  // 64-bit arithmetic: 65535 * 65535 * 2 does not fit the 32-bit field.
  const uint64_t expected = uint64_t{width} * height * 2;
  // Dimensions whose byte count needs more than 32 bits can never match, so they are refused here,
  // before the resize.
  if (data_size != expected) {
    error = "data_size " + std::to_string(data_size) + " does not match " + std::to_string(width) +
            " x " + std::to_string(height) + " x 2 = " + std::to_string(expected);
    return false;
  }
  // Cannot wrap, since the first check ensured at least a full header.
  const uint64_t have = file.size() - FRAME_HEADER_SIZE;
  if (have != expected) {
    error = (have < expected ? "truncated pixel data (" : "trailing bytes after pixel data (") +
            std::to_string(have) + " bytes, expected " + std::to_string(expected) + ")";
    return false;
  }

  // The image is first touched here, so a refused frame leaves the caller's rgb as it was.
  rgb.width = width;
  rgb.height = height;
  rgb.channels = 3;
  const size_t count = size_t{width} * height;
  rgb.pixels.resize(count * 3);
  const uint8_t* word = file.data() + FRAME_HEADER_SIZE;
  uint8_t* out = rgb.pixels.data();
  for (size_t i = 0; i < count; ++i, word += 2, out += 3) {
    const uint32_t w = word[0] | (word[1] << 8);
    // Needs no mask, as w has only 16 bits: 0xF800 gives 31, widened to 255.
    out[0] = widen5(w >> 11);
    out[1] = widen6((w >> 5) & 0x3F);
    out[2] = widen5(w & 0x1F);
  }
  return true;
}

}  // namespace imgtools
