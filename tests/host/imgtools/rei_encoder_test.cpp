// The REI encoder against the reference decoder: every channel count, both
// encodings, images built to hit each run-length decision and boundary.
#include <functional>

#include "rei_encode.h"
#include "support.h"

namespace {

using imgtest::Bytes;
using imgtools::Image;
using imgtools::ReiCompression;

// Fills pixel i (of n) with channel bytes; colour(k) gives distinct pixels.
using Painter =
    std::function<void(size_t index, uint32_t channels, uint8_t* pixel, imgtest::Lcg& rng)>;

void colour(uint32_t k, uint32_t channels, uint8_t* pixel) {
  for (uint32_t c = 0; c < channels; ++c)
    pixel[c] = static_cast<uint8_t>(k * 37 + c * 101 + (k >> 3));
}

struct Shape {
  const char* name;
  uint32_t width, height;
  Painter paint;
};

// Run lengths 1, 2, 3, ... 300, then again: every repeat decision, runs of
// exactly 128, 129 and 130, runs crossing row ends.
size_t run_index(size_t i) {
  size_t length = 1, start = 0, k = 0;
  while (start + length <= i) {
    start += length;
    length = length % 300 + 1;
    ++k;
  }
  return k;
}

const Shape SHAPES[] = {
    {"noise", 37, 23,
     [](size_t, uint32_t ch, uint8_t* px, imgtest::Lcg& rng) {
       for (uint32_t c = 0; c < ch; ++c) px[c] = static_cast<uint8_t>(rng.next());
     }},
    {"two-level noise", 61, 19,
     [](size_t, uint32_t ch, uint8_t* px, imgtest::Lcg& rng) { colour(rng.next() & 1, ch, px); }},
    {"noise with repeats", 200, 9,
     [](size_t i, uint32_t ch, uint8_t* px, imgtest::Lcg& rng) {
       // Each pixel repeats its left neighbour half of the time: pairs and
       // triples land everywhere inside literal stretches.
       if (i > 0 && (rng.next() & 1)) {
         for (uint32_t c = 0; c < ch; ++c) px[c] = (px - ch)[c];
       } else {
         colour(rng.next(), ch, px);
       }
     }},
    {"every run length", 1000, 46,
     [](size_t i, uint32_t ch, uint8_t* px, imgtest::Lcg&) {
       colour(static_cast<uint32_t>(run_index(i)), ch, px);
     }},
    {"pairs", 130, 3,
     [](size_t i, uint32_t ch, uint8_t* px, imgtest::Lcg&) {
       colour(static_cast<uint32_t>(i / 2), ch, px);
     }},
    {"singles and pairs", 130, 3,
     [](size_t i, uint32_t ch, uint8_t* px, imgtest::Lcg&) {
       colour(static_cast<uint32_t>(i / 3 * 2 + (i % 3 != 0)), ch, px);  // A B B C D D ...
     }},
    {"flat 256x256", 256, 256,
     [](size_t, uint32_t ch, uint8_t* px, imgtest::Lcg&) { colour(9, ch, px); }},
    {"flat 129", 129, 1,
     [](size_t, uint32_t ch, uint8_t* px, imgtest::Lcg&) { colour(5, ch, px); }},
    {"flat 257 column", 1, 257,
     [](size_t, uint32_t ch, uint8_t* px, imgtest::Lcg&) { colour(5, ch, px); }},
    {"one pixel", 1, 1, [](size_t, uint32_t ch, uint8_t* px, imgtest::Lcg&) { colour(3, ch, px); }},
    {"distinct then flat tail", 131, 1,
     [](size_t i, uint32_t ch, uint8_t* px, imgtest::Lcg&) {
       colour(i < 127 ? static_cast<uint32_t>(i) : 1000, ch, px);  // literal of 127, then 4 equal
     }},
    {"gradient rows", 96, 40,
     [](size_t i, uint32_t ch, uint8_t* px, imgtest::Lcg&) {
       colour(static_cast<uint32_t>(i / 96), ch, px);
     }},
};

Image paint(const Shape& shape, uint32_t channels) {
  Image image;
  image.width = shape.width;
  image.height = shape.height;
  image.channels = channels;
  const size_t n = size_t{shape.width} * shape.height;
  image.pixels.resize(n * channels);
  imgtest::Lcg rng{shape.width * 7919u + shape.height + channels};
  for (size_t i = 0; i < n; ++i) shape.paint(i, channels, &image.pixels[i * channels], rng);
  return image;
}

TEST(ReiEncoder, RoundTripsThroughTheReferenceDecoder) {
  for (const Shape& shape : SHAPES) {
    for (uint32_t channels : {1u, 3u, 4u}) {
      for (ReiCompression compression : {ReiCompression::RAW, ReiCompression::RLE}) {
        SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(channels) + " channels, " +
                     (compression == ReiCompression::RAW ? "raw" : "rle"));
        const Image image = paint(shape, channels);
        const Bytes file = imgtools::rei_encode(image, compression);
        const imgtest::ReiFile rei = imgtest::decode_rei(file);
        ASSERT_TRUE(rei.ok) << rei.why;
        EXPECT_EQ(rei.width, shape.width);
        EXPECT_EQ(rei.height, shape.height);
        EXPECT_EQ(rei.channels, channels);
        EXPECT_EQ(rei.compression, static_cast<uint32_t>(compression));
        EXPECT_EQ(file[9] & 0xF0, 0);
        EXPECT_TRUE(rei.pixels == image.pixels);
        EXPECT_EQ(rei.noop_packets, 0u);
        EXPECT_EQ(rei.unused_payload, 0u);
        // Never worse than raw by more than one control byte per 128 pixels.
        const size_t n = size_t{shape.width} * shape.height;
        EXPECT_LE(file.size() - 12, n * channels + (n + 127) / 128);
      }
    }
  }
}

// Images whose smallest possible run-length payload is known: the encoder must
// reach it.
TEST(ReiEncoder, CompactForRunsAndPairs) {
  struct Row {
    const char* shape;
    uint32_t channels;
    size_t payload;  // exact expected payload bytes
  };
  const size_t flat = 256 * 256 / 128;  // 512 repeat packets of 128
  const Row rows[] = {
      {"flat 256x256", 1, flat * 2},
      {"flat 256x256", 3, flat * 4},
      {"flat 256x256", 4, flat * 5},
      {"flat 129", 3, 4 + 4},  // a repeat of 128, then one literal pixel
      // 390 pixels in 195 pairs, each pair a repeat of 2.
      {"pairs", 1, 195 * 2},
      {"pairs", 3, 195 * 4},
      {"pairs", 4, 195 * 5},
      // 130 groups of a single pixel and a pair: for colour, a literal of one
      // and a repeat of two each; grey stays literal (4 packets of <= 128).
      {"singles and pairs", 1, 390 + 4},
      {"singles and pairs", 3, 130 * (4 + 4)},
      {"singles and pairs", 4, 130 * (5 + 5)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.shape) + ", " + std::to_string(row.channels) + " channels");
    const Shape* shape = nullptr;
    for (const Shape& s : SHAPES)
      if (std::string(s.name) == row.shape) shape = &s;
    ASSERT_NE(shape, nullptr);
    const Bytes file = imgtools::rei_encode(paint(*shape, row.channels), ReiCompression::RLE);
    EXPECT_EQ(file.size() - 12, row.payload);
  }
}

}  // namespace
