// REI decoding: header validation in a fixed order, then one forward pass
// over the payload, which is read in place.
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

#include "words.h"

namespace pelvane {
namespace {

uint32_t read_u16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t read_u32(const uint8_t* p) { return read_u16(p) | (read_u16(p + 2) << 16); }

// Largest pixel buffer the decoder asks for: its size must be a 32-bit count
// (4 x 65535 x 65535 is not), and on ozmos it must fit in a 32-bit size_t.
constexpr uint64_t max_pixel_bytes = 0xFFFFFFFFu;

// Repeat runs are filled with a word that holds the pixel in its low P bytes,
// stored every P bytes, two stores per round (grey: the byte in all four
// bytes, stored every 4 bytes), so a short run, the common case, costs two
// stores and no loop. For 3 channels each store's fourth byte is overwritten
// by the next. The stores may run up to 7 bytes past the run, never past the
// buffer: those bytes belong to later packets, which overwrite them, or the
// decode fails and the buffer is dropped. In the last bytes of the buffer the
// fill goes a byte at a time. `pixel` has `readable` readable bytes, at least
// P.
template <uint32_t P>
void fill_repeat(uint8_t* out, uint32_t room, const uint8_t* pixel, uint32_t readable,
                 uint32_t bytes) {
  if (bytes + 8 <= room) {
    constexpr uint32_t step = P == 1 ? 4 : P;
    uint32_t v;
    if constexpr (P == 1)
      v = pixel[0] * 0x01010101u;
    else if (P == 4 || readable >= 4)
      v = load_word(pixel);
    else
      v = pixel[0] | (uint32_t{pixel[1]} << 8) | (uint32_t{pixel[2]} << 16);
    uint32_t i = 0;
    do {
      store_word(out + i, v);
      store_word(out + i + step, v);
      i += 2 * step;
    } while (i < bytes);
    return;
  }
  for (uint32_t i = 0; i < bytes; ++i) out[i] = pixel[i % P];
}

// The packets of [in, in_end) into the pixel buffer [out, out_end).
template <uint32_t P>
bool decode_runs(const uint8_t* in, const uint8_t* in_end, uint8_t* out, uint8_t* out_end) {
  if (in == in_end) return false;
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
      fill_repeat<P>(out, room, in, readable, bytes);
      in += P;
      out += bytes;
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
  if (n > max_pixel_bytes) return -1;  // cannot be allocated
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
