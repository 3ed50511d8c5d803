/*
 * Gives the image tool tests an independent way to make, decode and read their files. decode_rei
 * checks the header, then fills the pixels from a raw or run-length payload, and reports a bad
 * file in its result instead of failing the test. For PNG fixtures, make_png has pack_rows lay the
 * samples out as row bytes, and write_guarded hands them to libpng, which passes the file to
 * append_to. A libpng error returns through on_png_error by a long jump into write_guarded.
 * read_rgb_png goes the other way, from file bytes to 8-bit RGB.
 */
#include "support.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace imgtest {

RunResult run_staged(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {staged(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

std::set<std::string> ScratchTest::entries() const {
  const std::vector<std::string> names = host_test::list_dir(dir_.path());
  return {names.begin(), names.end()};
}

// --- REI --------------------------------------------------------------------

ReiFile decode_rei(const Bytes& f) {
  ReiFile r;
  // Marks the shared result as failed and returns a copy. Header fields and pixels decoded before
  // the failure stay in it, so callers have to look at ok first.
  auto refuse = [&](const char* why) {
    r.ok = false;
    r.why = why;
    return r;
  };
  if (f.size() < 12) return refuse("shorter than the header");
  if (f[0] != 0x00 || f[1] != 0x49 || f[2] != 0x45 || f[3] != 0x52) return refuse("magic");
  // Sizes are 16-bit little-endian: bytes 0x2C 0x01 give 0x2C + 0x100 = 300.
  r.width = f[4] | f[5] << 8;
  r.height = f[6] | f[7] << 8;
  r.channels = f[8];
  // Only the low four bits are kept here; the encoder test checks for itself that the high four
  // are zero.
  r.compression = f[9] & 0x0F;
  if (r.width == 0 || r.height == 0) return refuse("zero size");
  if (r.channels != 1 && r.channels != 3 && r.channels != 4) return refuse("channels");
  if (f[10] != 0 || f[11] != 0) return refuse("reserved bytes not zero");
  const size_t p = r.channels;
  const size_t n = size_t{r.width} * r.height * p;
  const size_t length = f.size() - 12;
  const uint8_t* payload = f.data() + 12;
  if (r.compression == 0) {
    // A longer payload is accepted, and the surplus is counted in unused_payload.
    if (length < n) return refuse("raw payload short");
    r.pixels.assign(payload, payload + n);
    r.unused_payload = length - n;
  } else if (r.compression == 1) {
    if (length == 0) return refuse("empty payload");
    size_t in = 0;
    // Decoding stops as soon as the image is full, so a no-op packet after the last pixel counts
    // as unused payload, not in noop_packets.
    while (in < length && r.pixels.size() < n) {
      // The control byte is signed: 0x02 starts a literal of 3 pixels, 0xFF (-1) repeats one pixel
      // 2 times, and 0x81 (-127) repeats it 128 times.
      const int c = static_cast<int8_t>(payload[in++]);
      if (c == -128) {
        ++r.noop_packets;
      } else if (c >= 0) {
        const size_t k = (c + 1) * p;
        // The control byte is already consumed, so in points at the first pixel byte. Both limits
        // are checked before the copy, which would otherwise read past the payload or overfill the
        // image.
        if (in + k > length) return refuse("literal passes the payload end");
        if (r.pixels.size() + k > n) return refuse("literal passes the image end");
        r.pixels.insert(r.pixels.end(), payload + in, payload + in + k);
        in += k;
      } else {
        if (in + p > length) return refuse("repeat passes the payload end");
        const size_t count = 1 - c;
        // Only the end of the image limits a run; it may cross from one row into the next.
        if (r.pixels.size() + count * p > n) return refuse("repeat passes the image end");
        for (size_t i = 0; i < count; ++i)
          r.pixels.insert(r.pixels.end(), payload + in, payload + in + p);
        in += p;
      }
    }
    // The loop also ends when the input runs out, which leaves the image incomplete.
    if (r.pixels.size() != n) return refuse("payload ends before the image");
    r.unused_payload = length - in;
  } else {
    return refuse("compression");
  }
  r.ok = true;
  return r;
}

// --- PNG --------------------------------------------------------------------

int samples_per_pixel(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

namespace {

void on_png_error(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  // libpng does not allow an error handler to return. The jump lands at the setjmp in
  // write_guarded, which then returns false.
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_to(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

// Packs samples into PNG row bytes: below 8 bits the leftmost sample takes the
// high bits, 16-bit samples are big-endian.
std::vector<Bytes> pack_rows(const PngFixture& s) {
  const size_t per_row = size_t{s.width} * samples_per_pixel(s.colour_type);
  std::vector<Bytes> rows(s.height);
  for (uint32_t y = 0; y < s.height; ++y) {
    Bytes& row = rows[y];
    // Rounds up to whole bytes: five 2-bit samples are 10 bits and take 2 bytes. The zero fill is
    // needed because samples below are combined with OR, and it leaves the padding bits zero.
    row.assign((per_row * s.bit_depth + 7) / 8, 0);
    for (size_t i = 0; i < per_row; ++i) {
      const uint16_t v = s.samples[y * per_row + i];
      if (s.bit_depth == 16) {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * s.bit_depth;
        // For 2-bit samples, sample 1 starts at bit 2 and shifts left by 8 - 2 - 2 = 4, landing in
        // bits 5 and 4. At 8 bits the shift is always 0. A value too large for the bit depth would
        // spill into its neighbour's bits.
        row[bit / 8] |= static_cast<uint8_t>(v << (8 - s.bit_depth - bit % 8));
      }
    }
  }
  return rows;
}

bool write_guarded(png_structp png, png_infop info, const PngFixture& s,
                   std::vector<png_bytep>& rows) {
  // Must come before the first libpng call below that can fail. The write structures and packed
  // rows belong to make_png, which releases them on either outcome.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, s.width, s.height, s.bit_depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) {
    std::vector<png_color> entries(s.palette.size() / 3);
    for (size_t i = 0; i < entries.size(); ++i)
      entries[i] = {s.palette[3 * i], s.palette[3 * i + 1], s.palette[3 * i + 2]};
    png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  }
  if (!s.palette_alpha.empty())
    png_set_tRNS(png, info, s.palette_alpha.data(), static_cast<int>(s.palette_alpha.size()),
                 nullptr);
  if (s.has_colour_key) {
    png_color_16 key{};
    key.gray = s.key_grey;
    key.red = s.key_r;
    key.green = s.key_g;
    key.blue = s.key_b;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the chunks ahead of the image data, so the palette and transparency have to be set by
  // now.
  png_write_info(png, info);
  if (s.interlaced) png_set_interlace_handling(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

Bytes make_png(const PngFixture& fixture) {
  Bytes out;
  std::string error;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_to, no_flush);
  // The row pointers below point into these buffers, so packed must stay alive and unchanged until
  // the write is over.
  std::vector<Bytes> packed = pack_rows(fixture);
  std::vector<png_bytep> rows;
  for (Bytes& row : packed) rows.push_back(row.data());
  const bool ok = write_guarded(png, info, fixture, rows);
  png_destroy_write_struct(&png, &info);
  // A failure is recorded without stopping the test, and the caller still gets whatever bytes were
  // written.
  EXPECT_TRUE(ok) << "making a test PNG: " << error;
  return out;
}

RgbPng read_rgb_png(const Bytes& file) {
  RgbPng r;
  // IHDR is always the first chunk: signature (8), length (4), type (4), then
  // width, height, bit depth, colour type.
  if (file.size() < 33 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) {
    r.why = "no IHDR chunk";
    return r;
  }
  // Taken from the file itself because the simplified read below converts to 8-bit RGB and would
  // hide the stored depth and colour type.
  r.bit_depth = file[24];
  r.colour_type = file[25];
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    r.why = image.message;
    return r;
  }
  r.width = image.width;
  r.height = image.height;
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on the format, which therefore has to be set first.
  r.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, r.rgb.data(), 0, nullptr)) {
    r.why = image.message;
    png_image_free(&image);
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace imgtest
