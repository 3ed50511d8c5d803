/*
 * Converts pixel buffers between channel counts by way of one common form. Each source pixel is
 * widened to red, green, blue and alpha, then written out with as many channels as the target
 * holds, so no pair of formats needs its own loop.
 */
#include "convert_channels.h"

namespace imgtools {

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

Rgba read_pixel(const uint8_t* p, uint32_t channels) {
  switch (channels) {
    case 1: return {p[0], p[0], p[0], 255};
    case 2: return {p[0], p[0], p[0], p[1]};
    case 3: return {p[0], p[1], p[2], 255};
    default: return {p[0], p[1], p[2], p[3]};
  }
}

// Integer Rec. 601 weights scaled to 256 (77 + 150 + 29), rounded to nearest:
// white stays 255, black 0.
uint8_t luma(Rgba c) {
  // Pure red gives (77 x 255 + 128) >> 8 = 77; white gives 65408 >> 8 = 255, so the cast loses
  // nothing.
  return static_cast<uint8_t>((77u * c.r + 150u * c.g + 29u * c.b + 128u) >> 8);
}

}  // namespace

uint32_t rei_default_channels(uint32_t source_channels) {
  switch (source_channels) {
    case 1: return 1;
    case 3: return 3;
    default: return 4;  // grey + alpha and RGBA keep their alpha
  }
}

Image convert_channels(const Image& source, uint32_t channels) {
  Image out;
  out.width = source.width;
  out.height = source.height;
  out.channels = channels;
  // Widened before multiplying, so that the product is taken in size_t.
  const size_t count = size_t{source.width} * source.height;
  out.pixels.resize(count * channels);
  const uint8_t* in = source.pixels.data();
  uint8_t* dst = out.pixels.data();
  const bool source_is_grey = source.channels <= 2;
  for (size_t i = 0; i < count; ++i, in += source.channels, dst += channels) {
    const Rgba c = read_pixel(in, source.channels);
    if (channels == 1) {
      dst[0] = source_is_grey ? c.r : luma(c);
      continue;
    }
    dst[0] = c.r;
    dst[1] = c.g;
    dst[2] = c.b;
    if (channels == 4) dst[3] = c.a;
  }
  return out;
}

}  // namespace imgtools
