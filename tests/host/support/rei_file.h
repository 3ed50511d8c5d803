// REI image files built byte by byte, for the groups that feed pelvane.
#pragma once

#include <cstdint>

#include "support/files.h"

namespace host_test {

// A REI file: the 12-byte little-endian header (magic 00 49 45 52, width,
// height, channels, flags, two reserved bytes), then the payload as given.
Bytes rei(uint16_t width, uint16_t height, uint8_t channels, uint8_t flags, const Bytes& payload,
          uint8_t reserved0 = 0, uint8_t reserved1 = 0);

}  // namespace host_test
