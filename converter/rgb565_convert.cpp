// RGB565 conversion, the hot loop of the converter: plain 32-bit integer
// code, several pixels per iteration, two output words per 32-bit store.
//
// Word = ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3): truncation,
// no rounding. Grey takes its word from a 256-entry table. Colour goes two
// pixels at a time: each red from a table indexed by its byte, already in
// its half of the store, and the greens and blues of both from one word,
// with one shift and one mask per colour (see green_blue_pair). The loop
// takes about half the instructions of a byte-at-a-time conversion.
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
// (shift 16, the second). Both tables hold words, so that each red is ORed
// into the store straight from its table.
template <uint32_t SHIFT>
constexpr WordTable<uint32_t> make_red_table() {
  WordTable<uint32_t> t{};
  for (uint32_t v = 0; v < 256; ++v) t.word[v] = rgb565(v, 0, 0) << SHIFT;
  return t;
}

constexpr WordTable<uint16_t> GREY_WORDS = make_grey_table();
constexpr WordTable<uint32_t> RED_LOW = make_red_table<0>();
constexpr WordTable<uint32_t> RED_HIGH = make_red_table<16>();
static_assert(GREY_WORDS.word[255] == 0xFFFF && GREY_WORDS.word[128] == 0x8410 &&
              GREY_WORDS.word[7] == 0x0020);

// Green and blue of two pixels, from the word g0 b0 g1 b1 (lowest byte
// first): the blues' top 5 bits (11-15 and 27-31) shifted down to 0-4 and
// 16-20, the greens' top 6 bits (2-7 and 18-23) shifted up to 5-10 and
// 21-26. One shift and one mask place both pixels' field at once.
inline uint32_t green_blue_pair(uint32_t w) {
  return ((w >> 11) & 0x001F001Fu) | ((w << 3) & 0x07E007E0u);
}

// Two pixels of P bytes at in, as one store's two words. The word at
// in + P - 1 holds the second pixel's green and blue in its high half; a
// 16-bit load of the first's puts them in the low half. Nothing past the two
// pixels is read.
template <uint32_t P>
inline uint32_t colour_pair(const uint8_t* in) {
  uint32_t w = with_low_half(load_word(in + P - 1), in + 1);
  return RED_LOW.word[in[0]] | RED_HIGH.word[in[P]] | green_blue_pair(w);
}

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

// RGB or RGBX, rounds of 8 pixels into four stores, then the last pixels
// one at a time.
template <uint32_t P>
void convert_colour(const uint8_t* in, uint8_t* out, uint32_t count) {
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8, in += 8 * P, out += 16) {
    store_word(out, colour_pair<P>(in));
    store_word(out + 4, colour_pair<P>(in + 2 * P));
    store_word(out + 8, colour_pair<P>(in + 4 * P));
    store_word(out + 12, colour_pair<P>(in + 6 * P));
  }
  for (; i < count; ++i, in += P, out += 2)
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
    convert_colour<3>(pixels, out, n);
  else
    convert_colour<4>(pixels, out, n);
  return rgb;
}
