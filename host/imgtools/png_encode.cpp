/*
 * Compresses an Image into a PNG file held in memory. png_encode validates the image, creates
 * libpng's records and points the output at a local vector; encode_guarded then makes the header,
 * row and end calls, during which write_to_memory appends what libpng produces. A libpng error
 * goes to png_record_error, which fills the slot and jumps back to the setjmp in encode_guarded.
 */
#include "png_encode.h"

#include <csetjmp>

#include "png_error.h"

namespace imgtools {

namespace {

void write_to_memory(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}

// A real function, because libpng replaces a null one with its default flush, which takes the I/O
// pointer for a FILE*.
void flush_nothing(png_structp) {}

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// png_encode refuses counts outside 1..4 first, so the default case means 4.
int colour_type_for(uint32_t channels) {
  switch (channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}

// Runs under libpng's error jump; it changes only the caller's objects (see
// decode_guarded in png_decode.cpp for why).
bool encode_guarded(png_structp png, png_infop info, const Image& image,
                    std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, image.width, image.height, 8, colour_type_for(image.channels),
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t row_bytes = size_t{image.width} * image.channels;
  rows.resize(image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.pixels.data() + row_bytes * y);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool png_encode(const Image& image, std::vector<uint8_t>& file, std::string& error) {
  // encode_guarded computes its row pointers from these fields unchecked, so the size must match
  // exactly: 2 x 3 RGB needs 18 bytes.
  if (image.width == 0 || image.height == 0 || image.channels < 1 || image.channels > 4 ||
      image.pixels.size() != size_t{image.width} * image.height * image.channels) {
    error = "invalid image";
    return false;
  }
  PngErrorText slot{};
  WriteStructs structs;
  structs.png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &slot, png_record_error, png_ignore_warning);
  if (structs.png) structs.info = png_create_info_struct(structs.png);
  if (!structs.png || !structs.info) {
    error = "out of memory";
    return false;
  }
  std::vector<uint8_t> encoded;
  png_set_write_fn(structs.png, &encoded, write_to_memory, flush_nothing);
  std::vector<png_bytep> rows;
  if (!encode_guarded(structs.png, structs.info, image, rows)) {
    error = slot.text;
    return false;
  }
  // Moved only after success, so a failed encode leaves the caller's `file` as it was.
  file = std::move(encoded);
  return true;
}

}  // namespace imgtools
