// RGB565 conversion, the hot loop of the converter: plain 32-bit integer
// code, several pixels per iteration, two output words per 32-bit store.
//
// Word = ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3): truncation,
// no rounding. Grey takes its word from a 256-entry table. For colour, red
// comes from a table indexed by its byte, and green and blue from one 32-bit
// load, a mask and one multiply that moves both fields at once (see
// green_blue). This keeps the loop at about half the instructions of a
// byte-at-a-time conversion.
#include "rgb565_convert.h"

#include <stdlib.h>

#include "word_access.h"

namespace pelvane {
namespace {

constexpr uint32_t rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
}

template <typename T>
struct WordTable {
  T word[256];
};

// The word of each grey level.
constexpr WordTable<uint16_t> make_grey_table() {
  WordTable<uint16_t> t{};
  for (uint32_t v = 0; v < 256; ++v) t.word[v] = static_cast<uint16_t>(rgb565(v, v, v));
  return t;
}

// Red alone, in bits 11-15 (shift 0, the first pixel of a store) or 27-31
// (shift 16, the second).
template <typename T, uint32_t SHIFT>
constexpr WordTable<T> make_red_table() {
  WordTable<T> t{};
  for (uint32_t v = 0; v < 256; ++v) t.word[v] = static_cast<T>(rgb565(v, 0, 0) << SHIFT);
  return t;
}

constexpr WordTable<uint16_t> GREY_WORDS = make_grey_table();
constexpr WordTable<uint16_t> RED_LOW = make_red_table<uint16_t, 0>();
constexpr WordTable<uint32_t> RED_HIGH = make_red_table<uint32_t, 16>();
static_assert(GREY_WORDS.word[255] == 0xFFFF && GREY_WORDS.word[128] == 0x8410 &&
              GREY_WORDS.word[7] == 0x0020);

// Green and blue of the pixel whose green and blue bytes are bits 8-15 and
// 16-23 of w, as bits 5-10 and 0-4. The mask keeps green's top 6 bits (10-15)
// and blue's top 5 (19-23); the multiply adds the masked word shifted by 14,
// which puts green at 24-29 right above blue, and by 22, which lands wholly
// above bit 31 and is dropped: it is there so that the compiler emits one
// multiply instead of a shift and an add. The terms do not overlap, so
// nothing carries; bits 19-29 are blue and green.
inline uint32_t green_blue(uint32_t w) { return ((w & 0xF8FC00u) * 0x00404001u) >> 19; }

// The same for green and blue bytes in bits 0-7 and 8-15 of w, placed at bits
// 21-26 and 16-20 for the second pixel of a store: the terms shifted by 19
// and 5 put green and blue there, the rest (bits 7-12 and 30-31) is masked
// off, and the term shifted by 30 drops out. Again no two terms overlap.
inline uint32_t green_blue_high(uint32_t w) { return ((w & 0xF8FCu) * 0x40080020u) & 0x07FF0000u; }

// Four grey pixels, one word load, into two stores.
void convert_grey(const uint8_t* in, uint8_t* out, uint32_t count) {
  const uint16_t* t = GREY_WORDS.word;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t v = load_word(in + i);
    store_word(out + 2 * i, t[v & 0xFF] | (uint32_t{t[(v >> 8) & 0xFF]} << 16));
    store_word(out + 2 * i + 4, t[(v >> 16) & 0xFF] | (uint32_t{t[v >> 24]} << 16));
  }
  for (; i < count; ++i) reinterpret_cast<uint16_t*>(out)[i] = t[in[i]];
}

// Four pixels r0 g0 b0 r1 g1 b1 r2 g2 b2 r3 g3 b3 into two stores. The word
// loads at 0 and 6 start at a pixel, those at 4 and 10 at a pixel's green, so
// the last one reads two bytes of the next pixel.
inline void rgb_quad(const uint8_t* in, uint8_t* out) {
  store_word(out, RED_LOW.word[in[0]] | green_blue(load_word(in)) | RED_HIGH.word[in[3]] |
                      green_blue_high(load_word(in + 4)));
  store_word(out + 4, RED_LOW.word[in[6]] | green_blue(load_word(in + 6)) | RED_HIGH.word[in[9]] |
                          green_blue_high(load_word(in + 10)));
}

// Rounds of 8 pixels run while a pixel follows them (the loads read into it).
void convert_rgb(const uint8_t* in, uint8_t* out, uint32_t count) {
  uint32_t i = 0;
  for (; i + 8 < count; i += 8, in += 24, out += 16) {
    rgb_quad(in, out);
    rgb_quad(in + 12, out + 8);
  }
  for (; i < count; ++i, in += 3, out += 2)
    *reinterpret_cast<uint16_t*>(out) = static_cast<uint16_t>(rgb565(in[0], in[1], in[2]));
}

// Two pixels r0 g0 b0 x0 r1 g1 b1 x1 into one store; the x bytes drop out in
// the masks. The load at 5 starts at the second pixel's green, so it reads the
// first byte of the next pixel.
inline uint32_t rgbx_pair(const uint8_t* in) {
  return RED_LOW.word[in[0]] | green_blue(load_word(in)) | RED_HIGH.word[in[4]] |
         green_blue_high(load_word(in + 5));
}

// Rounds of 8 pixels run while a pixel follows them.
void convert_rgbx(const uint8_t* in, uint8_t* out, uint32_t count) {
  uint32_t i = 0;
  for (; i + 8 < count; i += 8, in += 32, out += 16) {
    store_word(out, rgbx_pair(in));
    store_word(out + 4, rgbx_pair(in + 8));
    store_word(out + 8, rgbx_pair(in + 16));
    store_word(out + 12, rgbx_pair(in + 24));
  }
  for (; i < count; ++i, in += 4, out += 2)
    *reinterpret_cast<uint16_t*>(out) = static_cast<uint16_t>(rgb565(in[0], in[1], in[2]));
}

}  // namespace
}  // namespace pelvane

extern "C" uint16_t* rgb565_convert(const uint8_t* pixels, uint32_t channels, uint32_t width,
                                    uint32_t height) {
  using namespace pelvane;
  uint64_t count = uint64_t{width} * height;
  if (count > 0x7FFFFFFF) return nullptr;  // 2 x count would not fit the header's data size
  auto* rgb = static_cast<uint16_t*>(malloc(static_cast<size_t>(count * 2)));
  if (!rgb) return nullptr;
  auto* out = reinterpret_cast<uint8_t*>(rgb);
  uint32_t n = static_cast<uint32_t>(count);
  if (channels == 1)
    convert_grey(pixels, out, n);
  else if (channels == 3)
    convert_rgb(pixels, out, n);
  else
    convert_rgbx(pixels, out, n);
  return rgb;
}
