// The REI decoder: a 12-byte little-endian header, then the pixels, stored
// raw or run-length encoded in whole pixels.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t REI_MAGIC = 0x52454900;  // the bytes 0x00 'I' 'E' 'R'
constexpr uint32_t REI_HEADER_SIZE = 12;

// The header as read from the file (fields assembled from little-endian
// bytes, whatever the host).
struct ReiHeader {
  uint32_t magic;
  uint16_t width;
  uint16_t height;
  uint8_t channels;     // 1 grey, 3 RGB, 4 RGB and one unused byte
  uint8_t flags;        // low 4 bits: 0 raw, 1 run-length; high 4 bits ignored
  uint8_t reserved[2];  // ignored
};

static_assert(sizeof(ReiHeader) == REI_HEADER_SIZE, "the REI header is 12 bytes");
static_assert(offsetof(ReiHeader, width) == 4 && offsetof(ReiHeader, height) == 6 &&
                  offsetof(ReiHeader, channels) == 8 && offsetof(ReiHeader, flags) == 9 &&
                  offsetof(ReiHeader, reserved) == 10,
              "REI header field offsets");

extern "C" {

// Decodes the whole file data[0, size). On success returns 0 with *header
// filled and *pixels set to a malloc'ed buffer of width x height x channels
// bytes in stored order. On failure returns -1 and *pixels is null: nothing
// is left for the caller to release.
int rei_decode(const uint8_t* data, uint32_t size, ReiHeader* header, uint8_t** pixels);
}
