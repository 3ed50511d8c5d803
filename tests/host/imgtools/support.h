// Shared pieces of the image tool tests: a scratch directory per test, running
// the staged tools, a reference REI decoder, and PNG files made and read with
// libpng directly (not through the tools' own PNG code).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace imgtest {

using host_test::Bytes;
using host_test::read_bytes;
using host_test::run_program;
using host_test::RunResult;
using host_test::staged;
using host_test::write_bytes;

// Runs a staged program (e.g. "bin/rei-encode") with these arguments.
RunResult run_staged(const std::string& program, const std::vector<std::string>& args);

// A fresh directory for one test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::set<std::string> entries() const;  // every file name now in the directory

  host_test::TempDir dir_{"imgtools"};
};

// --- REI, decoded by the format's rules alone ---------------------------------
// One check goes further than a decoder must: the two reserved header bytes
// have to be zero, as our encoder writes them.

struct ReiFile {
  bool ok = false;
  std::string why;  // the rule that failed when !ok
  uint32_t width = 0, height = 0, channels = 0, compression = 0;
  Bytes pixels;
  // What a decoder accepts but our encoder should never write:
  uint32_t noop_packets = 0;  // control byte -128
  size_t unused_payload = 0;  // payload bytes left once the image is complete
};

ReiFile decode_rei(const Bytes& file);

// --- PNG fixtures -----------------------------------------------------------

// Samples per pixel of a PNG colour type (PNG_COLOR_TYPE_*).
int samples_per_pixel(int colour_type);

struct PngFixture {
  uint32_t width = 0, height = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlaced = false;
  // Samples in file order, one value per sample (palette index, grey, R, G, B,
  // alpha), each in 0 .. 2^bit_depth - 1; packing is done here.
  std::vector<uint16_t> samples;
  std::vector<uint8_t> palette;        // RGB triples, for palette images
  std::vector<uint8_t> palette_alpha;  // tRNS for palette images (may be shorter)
  bool has_colour_key = false;         // tRNS for grey/RGB images
  uint16_t key_grey = 0, key_r = 0, key_g = 0, key_b = 0;
};

Bytes make_png(const PngFixture& fixture);

struct RgbPng {
  bool ok = false;
  std::string why;
  uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;  // from the IHDR chunk
  Bytes rgb;                           // width * height * 3
};

RgbPng read_rgb_png(const Bytes& file);

// --- Expectations -----------------------------------------------------------

// Deterministic pseudo-random bytes for fixtures.
struct Lcg {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// What an 8-bit RGB colour looks like after RGB565 and widening back to 8 bits.
inline void through_rgb565(const uint8_t in[3], uint8_t out[3]) {
  const uint32_t r5 = in[0] >> 3, g6 = in[1] >> 2, b5 = in[2] >> 3;
  out[0] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
  out[1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
  out[2] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
}

}  // namespace imgtest
