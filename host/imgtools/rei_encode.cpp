#include "rei_encode.h"

#include <algorithm>
#include <cstring>

namespace imgtools {

namespace {

constexpr size_t MAX_RUN = 128;  // pixels per packet, literal or repeat

void put_u16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Pixels equal to the one at `at`, counting it, capped at one packet and at
// the end of the image.
size_t run_length(const uint8_t* pixels, size_t at, size_t count, size_t p) {
  const size_t limit = std::min(count, at + MAX_RUN);
  size_t end = at + 1;
  while (end < limit && std::memcmp(pixels + end * p, pixels + at * p, p) == 0) ++end;
  return end - at;
}

void encode_runs(const Image& image, std::vector<uint8_t>& out) {
  const size_t p = image.channels;
  const size_t count = size_t{image.width} * image.height;
  const uint8_t* pixels = image.pixels.data();
  // A repeat inside a literal stretch must pay for the literal's next control
  // byte too; see rei_encode.h for the arithmetic.
  const size_t repeat_in_literal = p == 1 ? 3 : 2;

  size_t literal_start = 0;
  size_t literal_count = 0;
  auto flush_literal = [&] {
    if (literal_count == 0) return;
    out.push_back(static_cast<uint8_t>(literal_count - 1));
    const uint8_t* from = pixels + literal_start * p;
    out.insert(out.end(), from, from + literal_count * p);
    literal_count = 0;
  };

  size_t at = 0;
  while (at < count) {
    const size_t run = run_length(pixels, at, count, p);
    if (run >= (literal_count == 0 ? 2 : repeat_in_literal)) {
      flush_literal();
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));  // -1 .. -127
      out.insert(out.end(), pixels + at * p, pixels + at * p + p);
      at += run;
      continue;
    }
    // Too short to repeat: the run's pixels join the literal.
    for (size_t i = 0; i < run; ++i) {
      if (literal_count == 0) literal_start = at;
      ++literal_count;
      ++at;
      if (literal_count == MAX_RUN) flush_literal();
    }
  }
  flush_literal();
}

}  // namespace

std::vector<uint8_t> rei_encode(const Image& image, ReiCompression compression) {
  std::vector<uint8_t> out = {0x00, 0x49, 0x45, 0x52};
  put_u16(out, image.width);
  put_u16(out, image.height);
  out.push_back(static_cast<uint8_t>(image.channels));
  out.push_back(static_cast<uint8_t>(compression));
  out.push_back(0);
  out.push_back(0);
  if (compression == ReiCompression::RAW)
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  else
    encode_runs(image, out);
  return out;
}

}  // namespace imgtools
