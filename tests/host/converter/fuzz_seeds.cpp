// Writes the seed corpus of the pelvane fuzz target into the directory named
// by its argument: small images of each pixel size, raw and run-length, with
// every kind of packet, and a few refused ones.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes rei(uint16_t w, uint16_t h, uint8_t channels, uint8_t flags, Bytes payload) {
  Bytes b = {0x00,     0x49,  0x45, 0x52, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
             channels, flags, 0,    0};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Run-length packets of `count` 4-channel pixels, 128 per packet.
Bytes rgbx_runs(uint32_t count) {
  Bytes p;
  for (; count >= 128; count -= 128) p.insert(p.end(), {0x81, 1, 2, 3, 4});
  if (count >= 2) p.insert(p.end(), {uint8_t(1 - count), 1, 2, 3, 4});
  return p;
}

// A row of `count` pixels in 2-pixel repeats with a no-operation byte
// among them, then one 128-pixel packet and `tail` 1-pixel literals: long
// enough that most packets lie far from both ends of the image.
Bytes long_row(uint8_t channels, uint32_t count, bool repeat, uint32_t tail) {
  Bytes p;
  uint8_t v = 1;
  for (uint32_t i = 0; i < count; i += 2) {
    if (i == count / 2) p.push_back(0x80);
    p.push_back(0xFF);
    for (uint8_t c = 0; c < channels; ++c) p.push_back(v++);
  }
  p.push_back(repeat ? 0x81 : 0x7F);
  for (uint32_t i = 0; i < (repeat ? 1u : 128u) * channels; ++i) p.push_back(v++);
  for (uint32_t i = 0; i < tail; ++i) {
    p.push_back(0x00);
    for (uint8_t c = 0; c < channels; ++c) p.push_back(v++);
  }
  return rei(uint16_t(count + 128 + tail), 1, channels, 1, p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pelvane_fuzz_seeds DIR\n");
    return 2;
  }
  const std::vector<Bytes> seeds = {
      rei(1, 1, 1, 0, {255}),
      rei(3, 2, 1, 0, {0, 7, 128, 200, 250, 255}),
      rei(2, 1, 3, 0, {255, 0, 0, 0, 0, 255, 9}),
      rei(2, 1, 4, 0, {0, 255, 0, 9, 1, 2, 3, 4}),
      rei(9, 1, 1, 1, {0x80, 0xFE, 7, 0x02, 1, 2, 3, 0xFE, 9, 0x00, 4}),
      rei(5, 1, 3, 1, {0xFE, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6}),
      rei(6, 1, 4, 0x11, {0x00, 1, 2, 3, 4, 0xFC, 5, 6, 7, 8, 0x81, 0}),
      rei(130, 1, 1, 1, {0x81, 1, 0xFF, 2}),
      rei(2, 1, 1, 1, {0x81, 7}),
      long_row(1, 160, true, 3),
      long_row(3, 100, false, 1),
      long_row(4, 240, true, 0),
      long_row(4, 60, false, 2),
      {0x52, 0x45, 0x49, 0x00, 1, 0, 1, 0, 1, 0, 0, 0, 7},
      // 4 x 65535 x 32769 bytes is 2^33 + 131068: refused, and the payload
      // fills exactly what a size taken modulo 2^32 would allow.
      rei(65535, 32769, 4, 1, rgbx_runs(131068 / 4)),
  };
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::string path = std::string(argv[1]) + "/seed_" + std::to_string(i) + ".rei";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(seeds[i].data(), 1, seeds[i].size(), f) != seeds[i].size() || fclose(f) != 0) {
      fprintf(stderr, "pelvane_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
