// Decode and RGB565 conversion cost of pelvane's image path, in TSC ticks per
// pixel, on cache-resident 64 x 64 noise images (1, 3 and 4 channels; raw,
// run-length with 2-pixel runs, with 128-pixel runs and with 128-pixel
// literal runs), each figure beside floors measured in the same run: the
// runtime's memcpy of as many bytes as the step writes, into the same
// buffer, and for the conversion a plain per-pixel byte loop compiled with the
// same flags. "floor/ours" above 1 means faster than the floor.
//
// An ozmos program, built with pelvane's flags and runtime; run it under ozrun
// from the build tree:
//   build/stage/bin/ozrun build/bench/converter/bench_converter
// Each figure is the best of 200 passes. The arena never takes memory back,
// so the program rewinds the heap counter before every pass: each pass
// decodes into the same block, which stays in the cache.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rei_decode.h"
#include "rgb565_frame.h"

extern "C" uint32_t g_heap_used;

namespace {

constexpr uint32_t width = 64;
constexpr uint32_t height = 64;
constexpr uint32_t pixel_count = width * height;
constexpr int passes = 200;

inline uint64_t ticks() {
  uint32_t lo, hi;
  asm volatile("lfence\n\trdtsc" : "=a"(lo), "=d"(hi)::"memory");
  return (uint64_t{hi} << 32) | lo;
}

// Ticks per pixel x 100 of the best pass.
struct best {
  uint64_t least = ~uint64_t{0};
  void take(uint64_t start, uint64_t end) {
    if (end - start < least) least = end - start;
  }
  uint32_t per_pixel_x100() const { return static_cast<uint32_t>(least * 100 / pixel_count); }
};

// "12.34": the runtime's stream printf has no width flags.
const char* fixed2(uint32_t x100, char* buf) {
  uint32_t whole = x100 / 100, frac = x100 % 100;
  char digits[12];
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

// Deterministic noise (xorshift), so runs are comparable.
uint32_t g_noise = 0x9E3779B9;
uint8_t noise() {
  g_noise ^= g_noise << 13;
  g_noise ^= g_noise >> 17;
  g_noise ^= g_noise << 5;
  return static_cast<uint8_t>(g_noise >> 8);
}

enum layout : uint32_t { RAW, RUNS_OF_2, RUNS_OF_128, LITERALS_OF_128 };
const char* const layout_names[] = {"raw", "rle 2-pixel runs", "rle 128-pixel runs",
                                    "rle 128-pixel literals"};

// A REI file of pixel_count noise pixels in the given layout.
uint8_t* make_image(layout kind, uint32_t channels, uint32_t* size) {
  uint32_t cap = 12 + pixel_count * channels * 2 + 64;
  auto* f = static_cast<uint8_t*>(malloc(cap));
  const uint8_t head[12] = {0x00,
                            0x49,
                            0x45,
                            0x52,
                            width & 0xFF,
                            width >> 8,
                            height & 0xFF,
                            height >> 8,
                            static_cast<uint8_t>(channels),
                            static_cast<uint8_t>(kind == RAW ? 0 : 1),
                            0,
                            0};
  for (uint32_t i = 0; i < 12; ++i) f[i] = head[i];
  uint32_t at = 12;
  if (kind == RAW) {
    for (uint32_t i = 0; i < pixel_count * channels; ++i) f[at++] = noise();
  } else {
    uint32_t run = kind == RUNS_OF_2 ? 2 : 128;
    for (uint32_t done = 0; done < pixel_count; done += run) {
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

// The floor for the conversion: one pixel per iteration, a byte at a time,
// with the pixel size known to the compiler.
template <uint32_t channels>
__attribute__((noinline)) void byte_loop(const uint8_t* in, uint16_t* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, in += channels) {
    uint32_t r = in[0];
    uint32_t g = channels == 1 ? in[0] : in[1];
    uint32_t b = channels == 1 ? in[0] : in[2];
    out[i] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
  }
}

void byte_loop_convert(const uint8_t* in, uint16_t* out, uint32_t count, uint32_t channels) {
  if (channels == 1)
    byte_loop<1>(in, out, count);
  else if (channels == 3)
    byte_loop<3>(in, out, count);
  else
    byte_loop<4>(in, out, count);
}

uint32_t memcpy_ticks_x100(uint8_t* dest, const uint8_t* src, uint32_t bytes) {
  best b;
  for (int p = 0; p < passes; ++p) {
    uint64_t t0 = ticks();
    memcpy(dest, src, bytes);
    b.take(t0, ticks());
  }
  return b.per_pixel_x100();
}

void print_ratio(const char* what, uint32_t ours_x100, uint32_t floor_x100) {
  char a[24], c[24];
  printf("  %s: %s ticks/pixel, floor %s", what, fixed2(ours_x100, a), fixed2(floor_x100, c));
  printf(", floor/ours %s\n", fixed2(ours_x100 ? floor_x100 * 100 / ours_x100 : 0, a));
}

// The floor is memcpy of the raw image's payload into the very buffer the
// decoder hands out, so both copies see the same addresses (memory placement
// alone, such as 4 KiB aliasing between source and destination, can change a
// copy's speed several times over).
void bench_decode(uint32_t channels) {
  uint32_t n = pixel_count * channels;
  uint32_t start = g_heap_used;
  uint32_t raw_size = 0;
  uint8_t* raw = make_image(RAW, channels, &raw_size);
  uint32_t after_raw = g_heap_used;
  ReiHeader h;
  uint8_t* pixels = nullptr;
  if (rei_decode(raw, raw_size, &h, &pixels) != 0) return;
  printf("%u channel(s), decode; floor: memcpy of the %u pixel bytes\n", channels, n);
  uint32_t copy_x100 = memcpy_ticks_x100(pixels, raw + 12, n);
  g_heap_used = after_raw;
  for (uint32_t kind = RAW; kind <= LITERALS_OF_128; ++kind) {
    uint32_t mark = g_heap_used;
    uint32_t size = raw_size;
    uint8_t* file = kind == RAW ? raw : make_image(static_cast<layout>(kind), channels, &size);
    uint32_t after_file = g_heap_used;
    best b;
    for (int p = 0; p < passes; ++p) {
      g_heap_used = after_file;
      uint64_t t0 = ticks();
      int r = rei_decode(file, size, &h, &pixels);
      uint64_t t1 = ticks();
      if (r != 0) {
        printf("  %s: decode failed\n", layout_names[kind]);
        return;
      }
      b.take(t0, t1);
    }
    print_ratio(layout_names[kind], b.per_pixel_x100(), copy_x100);
    g_heap_used = mark;
  }
  g_heap_used = start;
}

// Floors: memcpy of as many bytes as the conversion writes, into the buffer
// it hands out, and the byte loop.
void bench_convert(uint32_t channels, const uint8_t* pixels) {
  uint32_t mark = g_heap_used;
  uint16_t* rgb = rgb565_convert(pixels, channels, width, height);
  if (!rgb) return;
  printf("%u channel(s), conversion; floors: memcpy of the %u output bytes, byte loop\n", channels,
         pixel_count * 2);
  uint32_t copy_x100 = memcpy_ticks_x100(reinterpret_cast<uint8_t*>(rgb), pixels, pixel_count * 2);
  best loop;
  for (int p = 0; p < passes; ++p) {
    uint64_t t0 = ticks();
    byte_loop_convert(pixels, rgb, pixel_count, channels);
    loop.take(t0, ticks());
  }
  best ours;
  for (int p = 0; p < passes; ++p) {
    g_heap_used = mark;
    uint64_t t0 = ticks();
    rgb = rgb565_convert(pixels, channels, width, height);
    ours.take(t0, ticks());
  }
  g_heap_used = mark;
  print_ratio("rgb565_convert vs memcpy", ours.per_pixel_x100(), copy_x100);
  print_ratio("rgb565_convert vs byte loop", ours.per_pixel_x100(), loop.per_pixel_x100());
}

}  // namespace

int main() {
  printf("pelvane image path: %ux%u noise pixels, best of %d passes, TSC ticks per pixel\n", width,
         height, passes);
  const uint32_t channel_counts[] = {1, 3, 4};
  for (uint32_t channels : channel_counts) bench_decode(channels);
  auto* pixels = static_cast<uint8_t*>(malloc(pixel_count * 4));
  for (uint32_t i = 0; i < pixel_count * 4; ++i) pixels[i] = noise();
  for (uint32_t channels : channel_counts) bench_convert(channels, pixels);
  return 0;
}
