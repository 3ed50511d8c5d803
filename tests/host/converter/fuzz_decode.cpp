// libFuzzer target for pelvane's image path, built for the host with
// AddressSanitizer: rei_decode over arbitrary bytes must agree with a plain
// reference decoder (same verdict, same pixels, a buffer of exactly n bytes,
// nothing read or written out of bounds), and rgb565_convert of every
// accepted image must give each pixel's word by the RGB565 definition.
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "rei_decode.h"
#include "rgb565_convert.h"

namespace {

// Larger images would only slow the fuzzer down (and ozmos' arena refuses
// them long before); the harness skips them before decoding, except those
// whose size does not fit 32 bits, which must be refused without any
// allocation.
constexpr uint64_t MAX_PIXEL_BYTES = uint64_t{1} << 22;

void check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "fuzz_decode: %s\n", what);
    abort();
  }
}

struct Image {
  uint32_t width, height, channels;
  std::vector<uint8_t> pixels;
};

// The decoding rules, one byte at a time.
std::optional<Image> reference_decode(const uint8_t* d, size_t size) {
  if (size < 12) return std::nullopt;
  if (d[0] != 0x00 || d[1] != 0x49 || d[2] != 0x45 || d[3] != 0x52) return std::nullopt;
  Image img{uint32_t(d[4] | d[5] << 8), uint32_t(d[6] | d[7] << 8), d[8], {}};
  unsigned compression = d[9] & 0x0F;
  if (img.width == 0 || img.height == 0) return std::nullopt;
  if (img.channels != 1 && img.channels != 3 && img.channels != 4) return std::nullopt;
  if (compression > 1) return std::nullopt;
  size_t n = size_t{img.channels} * img.width * img.height;
  if (n > 0xFFFFFFFFu) return std::nullopt;  // no 32-bit buffer size
  const uint8_t* payload = d + 12;
  size_t length = size - 12;
  if (compression == 0) {
    if (length < n) return std::nullopt;
    img.pixels.assign(payload, payload + n);
    return img;
  }
  if (length == 0) return std::nullopt;
  size_t in = 0;
  while (in < length && img.pixels.size() < n) {
    int c = static_cast<int8_t>(payload[in++]);
    if (c >= 0) {
      size_t k = size_t(c + 1) * img.channels;
      if (in + k > length || img.pixels.size() + k > n) return std::nullopt;
      for (size_t i = 0; i < k; ++i) img.pixels.push_back(payload[in + i]);
      in += k;
    } else if (c != -128) {
      size_t repeats = size_t(1 - c);
      if (in + img.channels > length || img.pixels.size() + repeats * img.channels > n)
        return std::nullopt;
      for (size_t r = 0; r < repeats; ++r)
        for (size_t i = 0; i < img.channels; ++i) img.pixels.push_back(payload[in + i]);
      in += img.channels;
    }
  }
  if (img.pixels.size() != n) return std::nullopt;
  return img;
}

uint16_t word_of(const uint8_t* p, uint32_t channels) {
  uint32_t r = p[0], g = channels == 1 ? p[0] : p[1], b = channels == 1 ? p[0] : p[2];
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 12) {
    uint64_t n = uint64_t{data[8]} * (data[4] | data[5] << 8) * (data[6] | data[7] << 8);
    if (n > MAX_PIXEL_BYTES && n <= 0xFFFFFFFFu) return 0;
  }
  std::optional<Image> expected = reference_decode(data, size);

  ReiHeader header;
  uint8_t* pixels = reinterpret_cast<uint8_t*>(1);
  int r = rei_decode(data, static_cast<uint32_t>(size), &header, &pixels);
  if (r != 0) {
    check(r == -1, "failure is -1");
    check(pixels == nullptr, "a refused image leaves no buffer");
    check(!expected, "refused an image the rules accept");
    return 0;
  }
  check(expected.has_value(), "accepted an image the rules refuse");
  check(header.width == expected->width && header.height == expected->height &&
            header.channels == expected->channels && header.magic == REI_MAGIC &&
            header.flags == data[9],
        "header fields");
  const size_t n = expected->pixels.size();
  check(__sanitizer_get_allocated_size(pixels) == n, "pixel buffer of exactly n bytes");
  check(memcmp(pixels, expected->pixels.data(), n) == 0, "decoded pixels");

  uint16_t* rgb = rgb565_convert(pixels, header.channels, header.width, header.height);
  check(rgb != nullptr, "conversion");
  const size_t count = size_t{header.width} * header.height;
  check(__sanitizer_get_allocated_size(rgb) == count * 2, "RGB565 buffer of 2 bytes per pixel");
  for (size_t i = 0; i < count; ++i)
    check(rgb[i] == word_of(pixels + i * header.channels, header.channels), "RGB565 word");
  free(rgb);
  free(pixels);
  return 0;
}
