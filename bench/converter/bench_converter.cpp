// Decode and RGB565 conversion cost of pelvane's image path on cache-resident
// 64 x 64 noise images (1, 3 and 4 channels; raw, run-length with 2-pixel
// runs, with 128-pixel runs and with 128-pixel literal runs), in TSC ticks
// per pixel, each against contenders measured in the same run:
//   decode:     a straightforward packet-by-packet decoder (the reference)
//               and memcpy of the n pixel bytes, all into the same buffer;
//   conversion: a plain per-pixel byte loop and memcpy of the output bytes.
//
// An ozmos program, built with pelvane's flags and runtime; run it under ozrun
// from the build tree:
//   build/stage/bin/ozrun build/bench/converter/bench_converter
//
// Timing: a batch is a few calls of one contender timed as a whole; the
// contenders take turns batch by batch, so a change of clock or a busy
// neighbour falls on all of them alike, and each keeps its best batch. That
// is one repeat. Every figure is the median over the repeats, with the
// lowest and highest beside it; a ratio is "theirs/ours" (above 1: ours is
// faster), taken within each repeat. The lines with a target say whether the
// median meets it. The arena never takes memory back, so the heap counter is
// rewound before every call of pelvane's code: each call decodes into the
// same block, which stays in the cache.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../common/repeat_spread.h"
#include "rei_decode.h"
#include "rgb565_convert.h"
#include "stdlib/heap.h"

using ozmos::g_heap_used;

namespace {

constexpr uint32_t WIDTH = 64;
constexpr uint32_t HEIGHT = 64;
constexpr uint32_t PIXEL_COUNT = WIDTH * HEIGHT;
constexpr uint32_t REPEATS = 15;
constexpr uint32_t BATCHES = 24;  // per contender and repeat
constexpr uint32_t CALLS = 4;     // per batch

// Targets (x100): ticks per pixel of the short-run and the long-run decode,
// how many times faster than the reference decoder the short-run decode must
// be, and how many times faster than the byte loop the conversion of grey
// and of colour.
constexpr uint32_t SHORT_RUN_TICKS_X100 = 400;
constexpr uint32_t LONG_RUN_TICKS_X100 = 120;
constexpr uint32_t FASTER_X100 = 150;
constexpr uint32_t GREY_FASTER_X100 = 150;
constexpr uint32_t COLOUR_FASTER_X100 = 200;

inline uint64_t ticks() {
  uint32_t lo, hi;
  asm volatile("lfence\n\trdtsc" : "=a"(lo), "=d"(hi)::"memory");
  return (uint64_t{hi} << 32) | lo;
}

// --- the images -------------------------------------------------------------

// Deterministic noise (xorshift), so runs are comparable.
uint32_t g_noise = 0x9E3779B9;
uint8_t noise() {
  g_noise ^= g_noise << 13;
  g_noise ^= g_noise >> 17;
  g_noise ^= g_noise << 5;
  return static_cast<uint8_t>(g_noise >> 8);
}

enum Layout : uint32_t { RAW, RUNS_OF_2, RUNS_OF_128, LITERALS_OF_128 };
const char* const LAYOUT_NAMES[] = {"raw", "rle 2-pixel runs", "rle 128-pixel runs",
                                    "rle 128-pixel literals"};

// A REI file of pixel_count noise pixels in the given layout.
uint8_t* make_image(Layout kind, uint32_t channels, uint32_t* size) {
  uint32_t cap = 12 + PIXEL_COUNT * channels * 2 + 64;
  auto* f = static_cast<uint8_t*>(malloc(cap));
  const uint8_t head[12] = {0x00,
                            0x49,
                            0x45,
                            0x52,
                            WIDTH & 0xFF,
                            WIDTH >> 8,
                            HEIGHT & 0xFF,
                            HEIGHT >> 8,
                            static_cast<uint8_t>(channels),
                            static_cast<uint8_t>(kind == RAW ? 0 : 1),
                            0,
                            0};
  for (uint32_t i = 0; i < 12; ++i) f[i] = head[i];
  uint32_t at = 12;
  if (kind == RAW) {
    for (uint32_t i = 0; i < PIXEL_COUNT * channels; ++i) f[at++] = noise();
  } else {
    uint32_t run = kind == RUNS_OF_2 ? 2 : 128;
    for (uint32_t done = 0; done < PIXEL_COUNT; done += run) {
      if (kind == LITERALS_OF_128) {
        f[at++] = static_cast<uint8_t>(run - 1);
        for (uint32_t i = 0; i < run * channels; ++i) f[at++] = noise();
      } else {
        f[at++] = static_cast<uint8_t>(1 - static_cast<int32_t>(run));
        for (uint32_t i = 0; i < channels; ++i) f[at++] = noise();
      }
    }
  }
  *size = at;
  return f;
}

// --- the plain code ours is measured against ----------------------------------

// The decoding rules as they read, one packet at a time: both bounds checked
// per packet, a literal run copied with memcpy, a repeat written a byte at a
// time. The pixel size is known to the compiler, as it is to ours.
template <uint32_t P>
__attribute__((noinline)) bool reference_decode(const uint8_t* file, uint32_t size, uint8_t* out,
                                                uint32_t n) {
  const uint8_t* in = file + 12;
  uint32_t length = size - 12, i = 0, o = 0;
  if (file[9] == 0) {
    if (length < n) return false;
    memcpy(out, in, n);
    return true;
  }
  if (length == 0) return false;
  while (i < length && o < n) {
    int32_t c = static_cast<int8_t>(in[i++]);
    if (c >= 0) {
      uint32_t k = static_cast<uint32_t>(c + 1) * P;
      if (i + k > length || o + k > n) return false;
      memcpy(out + o, in + i, k);
      i += k;
      o += k;
    } else if (c != -128) {
      if (i + P > length) return false;
      uint32_t r = static_cast<uint32_t>(1 - c);
      if (o + r * P > n) return false;
      for (uint32_t k = 0; k < r; ++k)
        for (uint32_t b = 0; b < P; ++b) out[o++] = in[i + b];
      i += P;
    }
  }
  return o == n;
}

// One pixel per iteration, a byte at a time, with the pixel size known to
// the compiler.
template <uint32_t P>
__attribute__((noinline)) void byte_loop(const uint8_t* in, uint16_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, in += P) {
    uint32_t r = in[0];
    uint32_t g = P == 1 ? in[0] : in[1];
    uint32_t b = P == 1 ? in[0] : in[2];
    out[i] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  }
}

// --- batches ----------------------------------------------------------------

// Everything a batch needs: the input, and the block pelvane's code hands
// out once the heap counter is rewound to `heap_mark`, where the other
// contenders write too.
struct Job {
  const uint8_t* file;
  uint32_t size;
  const uint8_t* pixels;  // conversion input, or what memcpy copies for a decode
  uint8_t* dest;
  uint32_t channels;
  uint32_t heap_mark;
  bool failed;
};

using BatchFn = uint64_t (*)(Job&);

uint64_t decode_ours(Job& j) {
  ReiHeader h;
  uint8_t* out;
  bool ok = true;
  uint64_t t0 = ticks();
  for (uint32_t c = 0; c < CALLS; ++c) {
    g_heap_used = j.heap_mark;
    ok &= rei_decode(j.file, j.size, &h, &out) == 0;
  }
  uint64_t t1 = ticks();
  if (!ok || out != j.dest) j.failed = true;
  return t1 - t0;
}

uint64_t decode_reference(Job& j) {
  const uint32_t n = PIXEL_COUNT * j.channels;
  bool ok = true;
  uint64_t t0 = ticks();
  for (uint32_t c = 0; c < CALLS; ++c) {
    if (j.channels == 1)
      ok &= reference_decode<1>(j.file, j.size, j.dest, n);
    else if (j.channels == 3)
      ok &= reference_decode<3>(j.file, j.size, j.dest, n);
    else
      ok &= reference_decode<4>(j.file, j.size, j.dest, n);
  }
  uint64_t t1 = ticks();
  if (!ok) j.failed = true;
  return t1 - t0;
}

uint64_t decode_memcpy(Job& j) {
  uint64_t t0 = ticks();
  for (uint32_t c = 0; c < CALLS; ++c) memcpy(j.dest, j.pixels, PIXEL_COUNT * j.channels);
  return ticks() - t0;
}

uint64_t convert_ours(Job& j) {
  uint16_t* out = nullptr;
  uint64_t t0 = ticks();
  for (uint32_t c = 0; c < CALLS; ++c) {
    g_heap_used = j.heap_mark;
    out = rgb565_convert(j.pixels, j.channels, WIDTH, HEIGHT);
  }
  uint64_t t1 = ticks();
  if (reinterpret_cast<uint8_t*>(out) != j.dest) j.failed = true;
  return t1 - t0;
}

uint64_t convert_byte_loop(Job& j) {
  auto* out = reinterpret_cast<uint16_t*>(j.dest);
  uint64_t t0 = ticks();
  for (uint32_t c = 0; c < CALLS; ++c) {
    if (j.channels == 1)
      byte_loop<1>(j.pixels, out, PIXEL_COUNT);
    else if (j.channels == 3)
      byte_loop<3>(j.pixels, out, PIXEL_COUNT);
    else
      byte_loop<4>(j.pixels, out, PIXEL_COUNT);
  }
  return ticks() - t0;
}

uint64_t convert_memcpy(Job& j) {
  uint64_t t0 = ticks();
  for (uint32_t c = 0; c < CALLS; ++c) memcpy(j.dest, j.pixels, PIXEL_COUNT * 2);
  return ticks() - t0;
}

// Each contender's best batch in every repeat, in ticks; contender 0 is
// ours.
struct Measured {
  uint64_t best[3][REPEATS];
};

Measured measure(Job& j, const BatchFn (&fns)[3]) {
  Measured m;
  for (uint32_t r = 0; r < REPEATS; ++r) {
    uint64_t best[3] = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
    for (int warm = 0; warm < 3; ++warm) fns[warm](j);
    for (uint32_t b = 0; b < BATCHES; ++b)
      for (int f = 0; f < 3; ++f) {
        uint64_t spent = fns[f](j);
        if (spent < best[f]) best[f] = spent;
      }
    for (int f = 0; f < 3; ++f) m.best[f][r] = best[f];
  }
  return m;
}

// --- output -----------------------------------------------------------------

// "12.34": the runtime's stream printf has no width or precision flags.
const char* fixed2(uint64_t x100, char* buf) {
  uint64_t whole = x100 / 100, frac = x100 % 100;
  char digits[24];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + whole % 10);
  while ((whole /= 10) != 0);
  int i = 0;
  while (n) buf[i++] = digits[--n];
  buf[i++] = '.';
  buf[i++] = static_cast<char>('0' + frac / 10);
  buf[i++] = static_cast<char>('0' + frac % 10);
  buf[i] = '\0';
  return buf;
}

// "1.23 (1.20-1.31)": median, then lowest and highest.
void print_spread(const RepeatSpread& s) {
  char a[24], b[24], c[24];
  printf("%s (%s-%s)", fixed2(s.median, a), fixed2(s.least, b), fixed2(s.most, c));
}

void print_verdict(const char* what, const char* bound, uint64_t limit_x100, bool holds) {
  char a[24];
  printf("      target: %s %s %s: %s\n", what, bound, fixed2(limit_x100, a),
         holds ? "holds" : "MISSED");
}

// Prints one figure line; returns ours' median ticks per pixel and the median
// ratio of contender 1 over ours (both x100).
struct Medians {
  uint64_t ours_x100, ratio_x100;
};

Medians report(const char* title, const char* names[3], Measured& m) {
  uint64_t ratio[REPEATS], per_pixel_x100[3][REPEATS];
  for (uint32_t r = 0; r < REPEATS; ++r) {
    ratio[r] = m.best[0][r] ? m.best[1][r] * 100 / m.best[0][r] : 0;
    for (int f = 0; f < 3; ++f) per_pixel_x100[f][r] = m.best[f][r] * 100 / (CALLS * PIXEL_COUNT);
  }
  RepeatSpread s[3];
  for (int f = 0; f < 3; ++f) s[f] = spread_of(per_pixel_x100[f], REPEATS);
  RepeatSpread rs = spread_of(ratio, REPEATS);
  printf("  %s\n      ticks/pixel: ours ", title);
  print_spread(s[0]);
  printf(", %s ", names[1]);
  print_spread(s[1]);
  printf(", %s ", names[2]);
  print_spread(s[2]);
  printf("\n      %s/ours ", names[1]);
  print_spread(rs);
  printf("\n");
  return {s[0].median, rs.median};
}

// --- the figures ------------------------------------------------------------

// FNV-1a of a buffer.
uint32_t checksum(const uint8_t* p, uint32_t n) {
  uint32_t h = 0x811C9DC5u;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

uint32_t g_missed;

void bench_decode(uint32_t channels) {
  uint32_t start = g_heap_used;
  uint32_t raw_size = 0;
  uint8_t* raw = make_image(RAW, channels, &raw_size);
  printf("decode, %u channel(s), %u pixel bytes\n", channels, PIXEL_COUNT * channels);
  for (uint32_t kind = RAW; kind <= LITERALS_OF_128; ++kind) {
    uint32_t mark = g_heap_used;
    uint32_t size = raw_size;
    uint8_t* file = kind == RAW ? raw : make_image(static_cast<Layout>(kind), channels, &size);
    // memcpy copies the raw image's payload: as many bytes as the decode
    // writes, whatever the layout.
    Job j{file, size, raw + 12, nullptr, channels, g_heap_used, false};
    ReiHeader h;
    if (rei_decode(file, size, &h, &j.dest) != 0) {
      printf("  %s: decode failed\n", LAYOUT_NAMES[kind]);
      ++g_missed;
      g_heap_used = mark;
      continue;
    }
    static const BatchFn fns[3] = {decode_ours, decode_reference, decode_memcpy};
    static const char* names[3] = {"ours", "reference", "memcpy"};
    // The two decoders must give the same pixels, or comparing them means
    // nothing.
    decode_reference(j);
    uint32_t reference_sum = checksum(j.dest, PIXEL_COUNT * channels);
    decode_ours(j);
    if (j.failed || checksum(j.dest, PIXEL_COUNT * channels) != reference_sum) {
      printf("  %s: the decoders disagree\n", LAYOUT_NAMES[kind]);
      ++g_missed;
      g_heap_used = mark;
      continue;
    }
    Measured m = measure(j, fns);
    Medians got = report(LAYOUT_NAMES[kind], names, m);
    if (kind == RUNS_OF_2) {
      bool fast = got.ours_x100 <= SHORT_RUN_TICKS_X100;
      bool ahead = got.ratio_x100 >= FASTER_X100;
      print_verdict("ours, ticks/pixel", "at most", SHORT_RUN_TICKS_X100, fast);
      print_verdict("reference/ours", "at least", FASTER_X100, ahead);
      g_missed += !fast + !ahead;
    }
    if (kind == RUNS_OF_128) {
      bool fast = got.ours_x100 <= LONG_RUN_TICKS_X100;
      print_verdict("ours, ticks/pixel", "at most", LONG_RUN_TICKS_X100, fast);
      g_missed += !fast;
    }
    g_heap_used = mark;
  }
  g_heap_used = start;
}

void bench_convert(uint32_t channels, const uint8_t* pixels) {
  uint32_t mark = g_heap_used;
  Job j{nullptr, 0, pixels, nullptr, channels, mark, false};
  j.dest = reinterpret_cast<uint8_t*>(rgb565_convert(pixels, channels, WIDTH, HEIGHT));
  if (!j.dest) return;
  static const BatchFn fns[3] = {convert_ours, convert_byte_loop, convert_memcpy};
  static const char* names[3] = {"ours", "byte loop", "memcpy"};
  printf("conversion, %u channel(s), %u output bytes\n", channels, PIXEL_COUNT * 2);
  Measured m = measure(j, fns);
  if (j.failed) {
    printf("  conversion moved\n");
    ++g_missed;
  }
  Medians got = report("rgb565_convert", names, m);
  const uint32_t target = channels == 1 ? GREY_FASTER_X100 : COLOUR_FASTER_X100;
  bool ahead = got.ratio_x100 >= target;
  print_verdict("byte loop/ours", "at least", target, ahead);
  g_missed += !ahead;
  g_heap_used = mark;
}

}  // namespace

int main() {
  printf(
      "pelvane image path: %ux%u noise pixels, TSC ticks per pixel; %u repeats, each the "
      "best of %u alternating batches of %u calls per contender; median (lowest-highest)\n",
      WIDTH, HEIGHT, REPEATS, BATCHES, CALLS);
  const uint32_t channel_counts[] = {1, 3, 4};
  for (uint32_t channels : channel_counts) bench_decode(channels);
  auto* pixels = static_cast<uint8_t*>(malloc(PIXEL_COUNT * 4));
  for (uint32_t i = 0; i < PIXEL_COUNT * 4; ++i) pixels[i] = noise();
  for (uint32_t channels : channel_counts) bench_convert(channels, pixels);
  printf("%u target(s) missed\n", g_missed);
  return 0;
}
