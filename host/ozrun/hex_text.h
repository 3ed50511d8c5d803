// Bytes and numbers as lowercase hexadecimal text, for the JSON trace's
// data, the readable trace's escapes and numbers, and the gdb protocol's
// packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ozrun {

inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Appends the byte's two hexadecimal digits, high digit first.
inline void append_hex_byte(std::string& s, uint8_t byte) {
  s += HEX_DIGITS[byte >> 4];
  s += HEX_DIGITS[byte & 15];
}

// Appends two digits for each of `len` bytes, in their order.
inline void append_hex_bytes(std::string& s, const void* bytes, size_t len) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  s.reserve(s.size() + 2 * len);
  for (size_t i = 0; i < len; ++i) append_hex_byte(s, p[i]);
}

// Appends the number's digits without leading zeros ("0" for zero).
inline void append_hex_number(std::string& s, uint32_t value) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = HEX_DIGITS[value & 15];
    value >>= 4;
  } while (value != 0);
  while (count > 0) s += digits[--count];
}

}  // namespace ozrun
