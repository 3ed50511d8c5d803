// REI decoding: header validation in a fixed order (size, magic, width,
// height, channels, the pixel buffer's allocation, compression), then one
// forward pass over the payload, which is read in place.
//
// Run-length packets, per signed control byte c: 0..127 a literal run of
// c + 1 pixels; -127..-1 one pixel repeated 1 - c times (2..128); -128 no
// operation. A run that would pass the end of the payload or of the pixel
// buffer fails the decode; nothing is cut short. Once the buffer is full the
// rest of the payload is ignored.
//
// Only malloc, free and memcpy are called: the runtime's on ozmos, the C
// library's when the same source is built for the host.
#include "rei_decode.h"

#include <stdlib.h>
#include <string.h>

#include "word_access.h"

namespace pelvane {
namespace {

uint32_t read_u16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t read_u32(const uint8_t* p) { return read_u16(p) | (read_u16(p + 2) << 16); }

// Largest pixel buffer the decoder asks for: its size must be a 32-bit count
// (4 x 65535 x 65535 is not), and on ozmos it must fit in a 32-bit size_t.
constexpr uint64_t MAX_PIXEL_BYTES = 0xFFFFFFFFu;

// A repeat's pixel in the low P bytes of a word (grey: in all four). For 3
// channels the word takes a fourth byte only where one may be read.
template <uint32_t P>
inline uint32_t pixel_word(const uint8_t* pixel) {
  if constexpr (P == 1)
    return pixel[0] * 0x01010101u;
  else
    return load_word(pixel);
}

// Repeat runs are filled with that word stored every P bytes (grey: every 4
// bytes), two stores per round, so a short run, the common case, costs two
// stores and no loop. For 3 channels each store's fourth byte is overwritten
// by the next. The stores run up to 7 bytes past the run, never past the
// buffer: those bytes belong to later packets, which overwrite them, or the
// decode fails and the buffer is dropped.
template <uint32_t P>
inline void fill_words(uint8_t* out, uint32_t v, uint32_t bytes) {
  constexpr uint32_t STEP = P == 1 ? 4 : P;
  store_word(out, v);
  store_word(out + STEP, v);
  for (uint32_t i = 2 * STEP; i < bytes; i += 2 * STEP) {
    store_word(out + i, v);
    store_word(out + i + STEP, v);
  }
}

// A literal run of k bytes: up to 16 bytes as words, which read and write
// up to 15 bytes past the run (the caller has room for them), longer ones
// with memcpy.
inline void copy_literal(uint8_t* out, const uint8_t* in, uint32_t k) {
  if (k > 16) {
    memcpy(out, in, k);
    return;
  }
  store_word(out, load_word(in));
  store_word(out + 4, load_word(in + 4));
  if (k > 8) {
    store_word(out + 8, load_word(in + 8));
    store_word(out + 12, load_word(in + 12));
  }
}

// The longest stretch one packet can read (its control byte, 128 pixels) and
// write (128 pixels and the fill's 7 bytes past them). The word loads and
// stores of a short literal or of a repeat's pixel stay within these.
template <uint32_t P>
constexpr uint32_t LONGEST_READ = 1 + 128 * P;
template <uint32_t P>
constexpr uint32_t LONGEST_WRITE = 128 * P + 8;
static_assert(LONGEST_READ<1> >= 1 + 16 && LONGEST_WRITE<1> >= 16, "room for the word copies");

// The packets that start far enough from both ends that no packet can pass
// either: no bounds checks but the loop's own two, the pointers in
// registers. Stops at the first packet that starts too near an end, and
// leaves the rest to decode_runs, which checks every packet; both do exactly
// what the rules say, so where one hands over changes nothing in the result.
template <uint32_t P>
void decode_clear_of_ends(const uint8_t*& in_at, const uint8_t* in_end, uint8_t*& out_at,
                          uint8_t* out_end) {
  const uint8_t* in = in_at;
  uint8_t* out = out_at;
  if (static_cast<uint32_t>(in_end - in) < LONGEST_READ<P> ||
      static_cast<uint32_t>(out_end - out) < LONGEST_WRITE<P>)
    return;
  const uint8_t* const in_last = in_end - LONGEST_READ<P>;
  uint8_t* const out_last = out_end - LONGEST_WRITE<P>;
  while (in <= in_last && out <= out_last) {
    uint32_t c = *in;  // the control byte, unsigned: 0x81..0xFF repeat 257 - c times
    // Repeats are laid out in line: run-length images are mostly repeats,
    // and a short literal spends more on its copy than on the jump.
    if (__builtin_expect(c > 0x80, 1)) {
      uint32_t bytes = (257 - c) * P;
      fill_words<P>(out, pixel_word<P>(in + 1), bytes);
      in += 1 + P;
      out += bytes;
    } else if (c != 0x80) {
      uint32_t k = (c + 1) * P;
      copy_literal(out, in + 1, k);
      in += 1 + k;
      out += k;
    } else {
      in += 1;
    }
  }
  in_at = in;
  out_at = out;
}

// The packets of [in, in_end) into the pixel buffer [out, out_end): the bulk
// in decode_clear_of_ends, then every remaining packet with its bounds
// checked.
template <uint32_t P>
bool decode_runs(const uint8_t* in, const uint8_t* in_end, uint8_t* out, uint8_t* out_end) {
  if (in == in_end) return false;
  decode_clear_of_ends<P>(in, in_end, out, out_end);
  while (in < in_end && out < out_end) {
    int32_t c = static_cast<int8_t>(*in++);
    uint32_t readable = static_cast<uint32_t>(in_end - in);
    uint32_t room = static_cast<uint32_t>(out_end - out);
    if (c >= 0) {
      uint32_t k = static_cast<uint32_t>(c + 1) * P;
      if (k > readable || k > room) return false;
      memcpy(out, in, k);
      in += k;
      out += k;
    } else if (c != -128) {
      uint32_t bytes = static_cast<uint32_t>(1 - c) * P;
      if (P > readable || bytes > room) return false;
      // Only the last packets come here, so the fill goes a pixel at a time
      // and writes nothing past the run: small code, and exact at the end.
      for (uint8_t* end = out + bytes; out < end; out += P)
        for (uint32_t i = 0; i < P; ++i) out[i] = in[i];
      in += P;
    }
  }
  return out == out_end;
}

bool decode_payload(uint32_t compression, uint32_t channels, const uint8_t* in, uint32_t length,
                    uint8_t* out, uint32_t n) {
  if (compression == 0) {
    if (length < n) return false;
    memcpy(out, in, n);
    return true;
  }
  switch (channels) {
    case 1: return decode_runs<1>(in, in + length, out, out + n);
    case 3: return decode_runs<3>(in, in + length, out, out + n);
    default: return decode_runs<4>(in, in + length, out, out + n);
  }
}

}  // namespace
}  // namespace pelvane

extern "C" int rei_decode(const uint8_t* data, uint32_t size, ReiHeader* header, uint8_t** pixels) {
  using namespace pelvane;
  *pixels = nullptr;
  if (size < REI_HEADER_SIZE) return -1;
  ReiHeader h;
  h.magic = read_u32(data);
  h.width = static_cast<uint16_t>(read_u16(data + 4));
  h.height = static_cast<uint16_t>(read_u16(data + 6));
  h.channels = data[8];
  h.flags = data[9];
  h.reserved[0] = data[10];
  h.reserved[1] = data[11];
  if (h.magic != REI_MAGIC || h.width == 0 || h.height == 0) return -1;
  if (h.channels != 1 && h.channels != 3 && h.channels != 4) return -1;

  uint64_t n = uint64_t{h.channels} * h.width * h.height;
  if (n > MAX_PIXEL_BYTES) return -1;  // cannot be allocated
  // The pixel buffer is asked for before the compression is checked: that is
  // the decoder's fixed validation order, so a header with an unknown
  // compression still takes its buffer from the arena, and an image too large
  // for the arena fails here whatever its compression. Checking the
  // compression first would change which inputs take arena memory.
  auto* out = static_cast<uint8_t*>(malloc(static_cast<size_t>(n)));
  if (!out) return -1;
  uint32_t compression = h.flags & 0x0Fu;
  if (compression > 1 || !decode_payload(compression, h.channels, data + REI_HEADER_SIZE,
                                         size - REI_HEADER_SIZE, out, static_cast<uint32_t>(n))) {
    free(out);  // nothing on ozmos; keeps host builds free of leaks
    return -1;
  }
  *header = h;
  *pixels = out;
  return 0;
}
