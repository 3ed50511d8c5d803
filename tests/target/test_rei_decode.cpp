// rei_decode's run-length paths, built as pelvane builds them, against a
// packet-by-packet model of the decoding rules.
//
// The decoder fills a repeat with word stores, whole 12-byte groups where
// the buffer has room past the run and exact stores near its end, and copies
// short literals as overlapping words; so every run length from 1 to 128
// pixels is decoded for 1, 3 and 4 channels, behind 0 to 3 leading pixels
// (every alignment of the run in the buffer for 1 and 3 channels) and with
// the file at every alignment, three ways:
//   - followed by more pixels, so the run lies inside the buffer;
//   - ending exactly at the buffer's end;
//   - one pixel longer than the room left, which must fail.
// The block past the pixel buffer is filled with canary bytes first (the
// heap counter is rewound, so the decoder gets the same block), and every
// case checks that none of them changed: a store past the buffer shows even
// when the decode fails. A payload that ends inside a run must fail too.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "harness.h"
#include "rei_decode.h"

extern "C" uint32_t g_heap_used;

namespace {

constexpr uint32_t CANARY_BYTES = 16;
constexpr uint8_t CANARY = 0xA5;
constexpr uint32_t MAX_LEAD = 3;
constexpr uint32_t TAIL_PIXELS = 3;  // a literal pixel, then a repeat of two
constexpr uint32_t MAX_PIXELS = MAX_LEAD + 128 + TAIL_PIXELS;
constexpr uint32_t MAX_FILE = 12 + 4 * MAX_PIXELS + 8;

// Pixel bytes without a short period, none equal to the canary, so a byte
// from the wrong place or a store past the end shows.
uint32_t g_noise = 0x2545F491u;
uint8_t pixel_byte() {
  g_noise ^= g_noise << 13;
  g_noise ^= g_noise >> 17;
  g_noise ^= g_noise << 5;
  uint8_t b = static_cast<uint8_t>(g_noise >> 11);
  return b == CANARY ? 0x5A : b;
}

// The decoding rules as they read: one packet at a time, a byte at a time,
// both ends checked before each run.
bool model_decode(const uint8_t* in, uint32_t length, uint32_t p, uint8_t* out, uint32_t n) {
  if (length == 0) return false;
  uint32_t i = 0, o = 0;
  while (i < length && o < n) {
    int32_t c = static_cast<int8_t>(in[i++]);
    if (c >= 0) {
      uint32_t k = static_cast<uint32_t>(c + 1) * p;
      if (i + k > length || o + k > n) return false;
      for (uint32_t b = 0; b < k; ++b) out[o++] = in[i++];
    } else if (c != -128) {
      if (i + p > length) return false;
      uint32_t r = static_cast<uint32_t>(1 - c);
      if (o + r * p > n) return false;
      for (uint32_t k = 0; k < r; ++k)
        for (uint32_t b = 0; b < p; ++b) out[o++] = in[i + b];
      i += p;
    }
  }
  return o == n;
}

// A run-length REI file of width x 1 pixels, built packet by packet.
struct File {
  uint8_t space[MAX_FILE + 3];
  uint8_t* bytes;  // within space, at the alignment asked for
  uint32_t size;
};

void begin_file(File& f, uint32_t alignment, uint32_t width, uint32_t channels) {
  f.bytes = f.space + alignment;
  const uint8_t head[12] = {0x00,
                            0x49,
                            0x45,
                            0x52,
                            static_cast<uint8_t>(width),
                            static_cast<uint8_t>(width >> 8),
                            1,
                            0,
                            static_cast<uint8_t>(channels),
                            1,
                            0,
                            0};
  memcpy(f.bytes, head, 12);
  f.size = 12;
}

void add_literal(File& f, uint32_t pixels, uint32_t channels) {
  f.bytes[f.size++] = static_cast<uint8_t>(pixels - 1);
  for (uint32_t i = 0; i < pixels * channels; ++i) f.bytes[f.size++] = pixel_byte();
}

void add_repeat(File& f, uint32_t pixels, uint32_t channels) {
  f.bytes[f.size++] = static_cast<uint8_t>(1 - static_cast<int32_t>(pixels));
  for (uint32_t i = 0; i < channels; ++i) f.bytes[f.size++] = pixel_byte();
}

enum Ending : uint32_t { INSIDE, AT_END, PAST_END };
const char* const ENDING_NAMES[] = {"inside the buffer", "at the buffer's end",
                                    "one pixel past the buffer's end"};

// Decodes f with rei_decode into a block whose following bytes are canaries,
// and checks the verdict, the pixels and the canaries against the model,
// whose verdict must be the one the case was built for.
void check_decode(const File& f, uint32_t channels, uint32_t width, bool valid) {
  const uint32_t n = channels * width;
  static uint8_t expected[4 * MAX_PIXELS];
  bool accepted = model_decode(f.bytes + 12, f.size - 12, channels, expected, n);
  CHECK_EQ(accepted, valid);

  uint32_t mark = g_heap_used;
  auto* block = static_cast<uint8_t*>(malloc(n + CANARY_BYTES));
  CHECK(block != nullptr);
  if (!block) return;
  memset(block, CANARY, n + CANARY_BYTES);
  g_heap_used = mark;

  ReiHeader header;
  uint8_t* pixels = nullptr;
  int result = rei_decode(f.bytes, f.size, &header, &pixels);
  CHECK_EQ(result, accepted ? 0 : -1);
  if (accepted && result == 0) {
    CHECK(pixels == block);
    CHECK_UEQ(header.width, width);
    CHECK_UEQ(header.channels, channels);
    CHECK_BYTES(block, n, expected, n);
  }
  if (!accepted) CHECK(pixels == nullptr);
  static uint8_t canaries[CANARY_BYTES];
  memset(canaries, CANARY, CANARY_BYTES);
  CHECK_BYTES(block + n, CANARY_BYTES, canaries, CANARY_BYTES);
  g_heap_used = mark;
}

// A label such as "3 channels, repeat of 37, lead 2, file +1, at the
// buffer's end", built for every case (failures print it).
void label(uint32_t channels, bool repeat, uint32_t run, uint32_t lead, uint32_t alignment,
           const char* ending) {
  harness::label_start();
  harness::label_add_number(channels);
  harness::label_add(repeat ? " channels, repeat of " : " channels, literal of ");
  harness::label_add_number(run);
  harness::label_add(", lead ");
  harness::label_add_number(lead);
  harness::label_add(", file +");
  harness::label_add_number(alignment);
  harness::label_add(", ");
  harness::label_add(ending);
}

void every_run(uint32_t channels, bool repeat) {
  for (uint32_t run = repeat ? 2 : 1; run <= 128; ++run)
    for (uint32_t lead = 0; lead <= MAX_LEAD; ++lead)
      for (uint32_t alignment = 0; alignment < 4; ++alignment)
        for (uint32_t ending = INSIDE; ending <= PAST_END; ++ending) {
          uint32_t width = lead + run;
          if (ending == INSIDE) width += TAIL_PIXELS;
          // A run of one pixel cannot pass the end: without it the buffer
          // is full, and what follows is ignored.
          if (ending == PAST_END && run == 1) continue;
          if (ending == PAST_END) width -= 1;
          label(channels, repeat, run, lead, alignment, ENDING_NAMES[ending]);
          File f;
          begin_file(f, alignment, width, channels);
          if (lead) add_literal(f, lead, channels);
          if (repeat)
            add_repeat(f, run, channels);
          else
            add_literal(f, run, channels);
          if (ending == INSIDE) {
            add_literal(f, 1, channels);
            add_repeat(f, 2, channels);
          }
          check_decode(f, channels, width, ending != PAST_END);
        }
}

// The file ends inside the run's pixels: the run cannot be read whole.
void truncated_runs(uint32_t channels) {
  const uint32_t runs[] = {1, 2, 5, 128};
  for (uint32_t run : runs)
    for (uint32_t repeat = 0; repeat < 2; ++repeat) {
      if (repeat && run < 2) continue;
      label(channels, repeat, run, 0, 0, "the file one byte short");
      File f;
      begin_file(f, 0, run, channels);
      if (repeat)
        add_repeat(f, run, channels);
      else
        add_literal(f, run, channels);
      f.size -= 1;
      check_decode(f, channels, run, false);
    }
}

}  // namespace

int main() {
  const uint32_t channel_counts[] = {1, 3, 4};
  for (uint32_t channels : channel_counts) {
    every_run(channels, true);
    every_run(channels, false);
    truncated_runs(channels);
  }
  return harness::finish();
}
