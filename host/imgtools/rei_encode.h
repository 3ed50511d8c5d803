// REI image encoding: the raw and run-length payloads that the ozmos decoder
// reads.
//
// File layout: a 12-byte header, bytes 00 49 45 52 (magic), width and height
// as 16-bit little-endian, channels (1, 3 or 4), flags (compression in the low
// four bits: 0 raw, 1 run-length), two zero bytes; then the payload.
// Run-length packets work on whole pixels: control c in 0..127 is followed by
// c + 1 literal pixels, c in -127..-1 by one pixel repeated 1 - c times.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace imgtools {

enum class ReiCompression : uint8_t { RAW = 0, RLE = 1 };

constexpr size_t REI_HEADER_SIZE = 12;

// The complete REI file for `image` (1, 3 or 4 channels, 1..65535 pixels each
// way).
//
// The run-length encoder is greedy over whole pixels and never emits the
// no-operation byte (-128) or a run that passes the end of the image:
// - A stretch of 2 or more equal pixels becomes a repeat packet (up to 128
//   pixels each) when no literal is pending.
// - Inside a literal stretch, breaking out for a repeat costs the repeat
//   (1 + p bytes for p-byte pixels) and a new control byte when the literal
//   resumes, against r * p bytes kept literal. So a pair of equal pixels
//   becomes a repeat there only for 3- and 4-byte pixels (p + 2 < 2p); grey
//   pairs stay literal and grey repeats start at 3 equal pixels.
// - Literal packets hold up to 128 pixels.
// The payload is therefore never more than n * p + ceil(n / 128) bytes for n
// pixels, and a single-colour image takes ceil(n / 128) * (1 + p).
std::vector<uint8_t> rei_encode(const Image& image, ReiCompression compression);

}  // namespace imgtools
