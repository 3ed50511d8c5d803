#include "png_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "png_error.h"

namespace imgtools {

namespace {

struct ReadCursor {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, size_t count) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (count > cursor->size - cursor->pos) png_error(png, "file is truncated");
  std::memcpy(out, cursor->data + cursor->pos, count);
  cursor->pos += count;
}

// Frees libpng's records however the decode ends (a jump, an exception).
struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The part that runs under libpng's error jump. Everything it changes lives in
// the caller's frame (image, rows), so no local of this function is read after
// a jump back, and no object with a destructor is skipped by one.
bool decode_guarded(png_structp png, png_infop info, Image& image, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (width > MAX_DIMENSION || height > MAX_DIMENSION) {
    char text[128];
    std::snprintf(text, sizeof text, "image is %u x %u pixels; at most 65535 x 65535 are supported",
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    png_error(png, text);
  }

  png_set_expand(png);    // palette -> RGB, grey < 8 bits -> 8 bits, tRNS -> alpha
  png_set_strip_16(png);  // 16-bit samples -> high byte
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_bit_depth(png, info) != 8) png_error(png, "unsupported bit depth");

  image.width = width;
  image.height = height;
  image.channels = png_get_channels(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  if (image.channels < 1 || image.channels > 4 || row_bytes != size_t{width} * image.channels)
    png_error(png, "unsupported pixel layout");
  image.pixels.resize(row_bytes * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + row_bytes * y;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool png_decode(const std::vector<uint8_t>& file, Image& image, std::string& error) {
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  PngErrorText slot{};
  ReadCursor cursor{file.data(), file.size(), 0};
  ReadStructs structs;
  structs.png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &slot, png_record_error, png_ignore_warning);
  if (structs.png) structs.info = png_create_info_struct(structs.png);
  if (!structs.png || !structs.info) {
    error = "out of memory";
    return false;
  }
  png_set_read_fn(structs.png, &cursor, read_from_memory);

  Image decoded;
  std::vector<png_bytep> rows;
  if (!decode_guarded(structs.png, structs.info, decoded, rows)) {
    error = slot.text;
    return false;
  }
  image = std::move(decoded);
  return true;
}

}  // namespace imgtools
