/*
 * Joins a header and a payload in one buffer without checking that they agree, so a test can build
 * malformed images too.
 */
#include "support/rei_file.h"

#include <algorithm>
#include <iterator>

namespace host_test {

Bytes rei(uint16_t width, uint16_t height, uint8_t channels, uint8_t flags, const Bytes& payload,
          uint8_t reserved0, uint8_t reserved1) {
  // Shifting out the bytes gives little-endian order on any host: width 300 (0x012C) is stored as
  // 2C 01.
  const uint8_t header[12] = {0x00,
                              0x49,
                              0x45,
                              0x52,
                              static_cast<uint8_t>(width),
                              static_cast<uint8_t>(width >> 8),
                              static_cast<uint8_t>(height),
                              static_cast<uint8_t>(height >> 8),
                              channels,
                              flags,
                              reserved0,
                              reserved1};
  // An empty payload leaves just the 12 header bytes.
  Bytes b(sizeof header + payload.size());
  std::copy(std::begin(header), std::end(header), b.begin());
  std::copy(payload.begin(), payload.end(), b.begin() + sizeof header);
  return b;
}

}  // namespace host_test
