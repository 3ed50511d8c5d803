// What converting a REI file takes of pelvane's heap arena, so that
// rei-encode can warn about a file pelvane cannot convert.
//
// pelvane's heap is the runtime's fixed 1 MiB arena, handed out by bumping a
// counter and never given back. Converting a file asks it for, in order:
//   - the file, read into a 64 KiB buffer that doubles (a fresh block each
//     time) whenever the file fills it, so also when the file's size is
//     exactly the buffer's: all the sizes up to the first one larger than
//     the file stay taken;
//   - the decoded pixels, channels x width x height bytes;
//   - the RGB565 frame, 2 x width x height bytes.
// Each block takes its size (1 for 0) plus a 4-byte size word, rounded up to
// a multiple of 8. This is the converter's own arithmetic (converter/
// load_file.cpp, rei_decode.cpp, rgb565_convert.cpp and the runtime's
// stdlib/heap.cpp); the image tools' tests run pelvane on both sides of the
// limit to hold it to that.
#pragma once

#include <cstdint>

namespace imgtools {

constexpr uint64_t PELVANE_ARENA_SIZE = 0x100000;

// Arena bytes pelvane takes to convert a file of `file_size` bytes that
// holds a width x height image of `channels` bytes per pixel; it converts
// the file when they are at most PELVANE_ARENA_SIZE.
uint64_t pelvane_arena_bytes(uint64_t file_size, uint32_t width, uint32_t height,
                             uint32_t channels);

}  // namespace imgtools
