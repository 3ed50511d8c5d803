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

// A repeat run is filled with 32-bit stores of its pixel's pattern. A store
// that starts at offset o into the run must hold the pattern's bytes from o
// on: for 1 and 4 channels that is one word (4 channels store only at
// multiples of 4), for 3 channels one of three, word[o % 3], each the one
// before rotated by a byte; word 0 holds the pixel in its low P bytes.
struct RunPattern {
  uint32_t word[3];
};

// Word 0 of the repeat whose control byte is at `packet`. For 3 channels the
// load starts at the control byte, so it reads nothing past the pixel: it
// gives c b0 b1 b2 (lowest byte first), from which b0 b1 b2 b0 is made.
template <uint32_t P>
inline uint32_t pattern_word(const uint8_t* packet) {
  if constexpr (P == 1) return packet[1] * 0x01010101u;
  if constexpr (P == 4) return load_word(packet + 1);
  uint32_t w = load_word(packet);
  return (w >> 8) | ((w & 0xFF00u) << 16);
}

// b0 b1 b2 b0 shifted down a byte gives b1 b2 b0 at the bottom; shifted up
// two it puts b1 on top and b0 again where b0 already is.
inline uint32_t rotate_pattern(uint32_t w) { return (w >> 8) | (w << 16); }

// The 12 bytes at out, which lies a multiple of 12 bytes into the run.
inline void store_group(uint8_t* out, const RunPattern& p) {
  store_word(out, p.word[0]);
  store_word(out + 4, p.word[1]);
  store_word(out + 8, p.word[2]);
}

// Runs of 12 bytes and more: a group at each end, then the groups between
// them; the end group starts bytes - 12 into the run, a multiple of 3 and of
// P, so it takes the same three words, and nothing is written past the run.
template <uint32_t P>
inline void fill_long_run(uint8_t* out, uint32_t w, uint32_t bytes) {
  RunPattern p = {{w, w, w}};
  if constexpr (P == 3) {
    p.word[1] = rotate_pattern(w);
    p.word[2] = rotate_pattern(p.word[1]);
  }
  store_group(out, p);
  store_group(out + bytes - 12, p);
  for (uint32_t i = 12; i < bytes - 12; i += 12) store_group(out + i, p);
}

// Fills the run of `bytes` at out, given the room left in the buffer, or
// fails if the run does not fit. A short run (2 to 11 grey pixels, two or
// three of 3 bytes, two of 4) takes word 0 at 0, STEP and 2 STEP, offsets
// where it holds the pattern, when the buffer has 12 bytes of room: the
// bytes it writes past the run belong to the packets that follow, which
// write them again, or the decode fails and the buffer is dropped. That case
// is tested first, on its own: it is the common one. Near the buffer's end a
// short run goes a byte at a time.
template <uint32_t P>
inline bool fill_run(uint8_t* out, uint32_t w, uint32_t bytes, uint32_t room) {
  constexpr uint32_t STEP = P == 3 ? 3 : 4;
  if (bytes < 12 && room >= 12) {
    store_word(out, w);
    store_word(out + STEP, w);
    store_word(out + 2 * STEP, w);
    return true;
  }
  if (bytes > room) return false;
  if (bytes >= 12) {
    fill_long_run<P>(out, w, bytes);
    return true;
  }
  for (uint8_t* end = out + bytes; out < end; out += P)
    for (uint32_t i = 0; i < P; ++i) out[i] = static_cast<uint8_t>(w >> (8 * i));
  return true;
}

// A literal run of k bytes: 4 to 16 bytes as up to four overlapping words,
// the others with memcpy.
inline void copy_literal(uint8_t* out, const uint8_t* in, uint32_t k) {
  if (k < 4 || k > 16) {
    memcpy(out, in, k);
    return;
  }
  uint32_t first = load_word(in), last = load_word(in + k - 4);
  if (k > 8) {
    uint32_t second = load_word(in + 4), before_last = load_word(in + k - 8);
    store_word(out + 4, second);
    store_word(out + k - 8, before_last);
  }
  store_word(out, first);
  store_word(out + k - 4, last);
}

// The packets of [in, in_end) into the pixel buffer [out, out_end), each
// checked against both ends before it writes. Every packet that writes
// reads its control byte and at least one pixel, so once fewer bytes are
// left only no-operation bytes or a failing run can follow, and the buffer
// is as full as it will get: the loop stops there. That also refuses an
// empty payload (n is never 0).
template <uint32_t P>
bool decode_runs(const uint8_t* in, const uint8_t* in_end, uint8_t* out, uint8_t* out_end) {
  while (static_cast<uint32_t>(in_end - in) > P && out < out_end) {
    uint32_t c = *in;  // the control byte, unsigned: 0x81..0xFF repeat 257 - c times
    uint32_t room = static_cast<uint32_t>(out_end - out);
    // Repeats first: run-length images are mostly repeats.
    if (__builtin_expect(c > 0x80, 1)) {
      uint32_t bytes = (257 - c) * P;
      if (!fill_run<P>(out, pattern_word<P>(in), bytes, room)) return false;
      in += 1 + P;
      out += bytes;
    } else if (c != 0x80) {
      uint32_t k = (c + 1) * P;
      if (k > static_cast<uint32_t>(in_end - in) - 1 || k > room) return false;
      copy_literal(out, in + 1, k);
      in += 1 + k;
      out += k;
    } else {
      in += 1;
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
