// rgb565_convert, built as pelvane builds it, against the RGB565 word
// worked out a pixel at a time: ((red >> 3) << 11) | ((green >> 2) << 5) |
// (blue >> 3), with red = green = blue for grey and a fourth byte skipped.
//
// The conversion works on several pixels per round with word loads that
// reach into the next pixel, and finishes the last pixels one at a time; so
// every channel count is converted at widths 1 to 17 (every count of pixels
// left after the rounds) and on one large image, with the pixels at every
// alignment. The block past the RGB565 buffer is filled with canary bytes
// first (the heap counter is rewound, so the conversion gets the same
// block), and every case checks that none of them changed.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "rgb565_convert.h"

extern "C" uint32_t g_heap_used;

namespace {

constexpr uint32_t CANARY_BYTES = 16;
constexpr uint8_t CANARY = 0xA5;
constexpr uint32_t LARGE_WIDTH = 301;
constexpr uint32_t LARGE_HEIGHT = 97;
constexpr uint32_t MAX_PIXELS = LARGE_WIDTH * LARGE_HEIGHT;

uint16_t expected_word(const uint8_t* pixel, uint32_t channels) {
  uint32_t r = pixel[0];
  uint32_t g = channels == 1 ? pixel[0] : pixel[1];
  uint32_t b = channels == 1 ? pixel[0] : pixel[2];
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Pixel bytes from a generator, so each field takes every value often.
uint32_t g_noise = 0x9E3779B9u;
uint8_t pixel_byte() {
  g_noise ^= g_noise << 13;
  g_noise ^= g_noise >> 17;
  g_noise ^= g_noise << 5;
  return static_cast<uint8_t>(g_noise >> 7);
}

uint8_t g_pixels[4 * MAX_PIXELS + 3];
uint8_t g_expected[2 * MAX_PIXELS];

void check_convert(uint32_t channels, uint32_t width, uint32_t height, uint32_t alignment) {
  const uint32_t count = width * height;
  const uint8_t* pixels = g_pixels + alignment;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t w = expected_word(pixels + i * channels, channels);
    g_expected[2 * i] = static_cast<uint8_t>(w);
    g_expected[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }

  uint32_t mark = g_heap_used;
  auto* block = static_cast<uint8_t*>(malloc(2 * count + CANARY_BYTES));
  CHECK(block != nullptr);
  if (!block) return;
  memset(block, CANARY, 2 * count + CANARY_BYTES);
  g_heap_used = mark;

  uint16_t* rgb = rgb565_convert(pixels, channels, width, height);
  CHECK(reinterpret_cast<uint8_t*>(rgb) == block);
  CHECK_BYTES(block, 2 * count, g_expected, 2 * count);
  static uint8_t canaries[CANARY_BYTES];
  memset(canaries, CANARY, CANARY_BYTES);
  CHECK_BYTES(block + 2 * count, CANARY_BYTES, canaries, CANARY_BYTES);
  g_heap_used = mark;
}

// "3 channels, 5 x 1, pixels +2", built for every case (failures print it).
void label(uint32_t channels, uint32_t width, uint32_t height, uint32_t alignment) {
  harness::label_start();
  harness::label_add_number(channels);
  harness::label_add(" channels, ");
  harness::label_add_number(width);
  harness::label_add(" x ");
  harness::label_add_number(height);
  harness::label_add(", pixels +");
  harness::label_add_number(alignment);
}

// Worked examples: grey 255, 128 and 7, and one word per
// colour channel, with a fourth byte that must be dropped.
void fixed_words() {
  struct Case {
    uint32_t channels;
    uint8_t pixel[4];
    uint16_t word;
  };
  const Case cases[] = {
      {1, {255}, 0xFFFF},          {1, {128}, 0x8410},          {1, {7}, 0x0020},
      {3, {255, 0, 0}, 0xF800},    {3, {0, 0, 255}, 0x001F},    {3, {0, 255, 0}, 0x07E0},
      {4, {0, 255, 0, 9}, 0x07E0}, {4, {7, 3, 7, 255}, 0x0000}, {4, {8, 4, 8, 0}, 0x0821},
  };
  harness::context("fixed words");
  for (const Case& c : cases) {
    uint32_t mark = g_heap_used;
    uint16_t* rgb = rgb565_convert(c.pixel, c.channels, 1, 1);
    CHECK(rgb != nullptr);
    if (rgb) CHECK_UEQ(rgb[0], c.word);
    g_heap_used = mark;
  }
}

}  // namespace

int main() {
  for (uint32_t i = 0; i < sizeof g_pixels; ++i) g_pixels[i] = pixel_byte();
  fixed_words();
  const uint32_t channel_counts[] = {1, 3, 4};
  for (uint32_t channels : channel_counts)
    for (uint32_t alignment = 0; alignment < 4; ++alignment) {
      for (uint32_t width = 1; width <= 17; ++width) {
        label(channels, width, 1, alignment);
        check_convert(channels, width, 1, alignment);
      }
      label(channels, LARGE_WIDTH, LARGE_HEIGHT, alignment);
      check_convert(channels, LARGE_WIDTH, LARGE_HEIGHT, alignment);
    }
  return harness::finish();
}
