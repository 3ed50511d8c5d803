// Bytes as lowercase hexadecimal text, for the JSON trace's data, the
// readable trace's escapes and the gdb protocol's packets.
#pragma once

#include <cstdint>
#include <string>

namespace ozrun {

// Appends the byte's two hexadecimal digits, high digit first.
inline void append_hex_byte(std::string& s, uint8_t byte) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  s += HEX_DIGITS[byte >> 4];
  s += HEX_DIGITS[byte & 15];
}

}  // namespace ozrun
