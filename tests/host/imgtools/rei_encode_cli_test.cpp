// rei-encode as a program: PNGs of every colour type and bit depth, the
// channel and encoding options, and refusals that leave nothing behind.
#include <png.h>

#include <regex>

#include "support.h"

namespace {

using imgtest::Bytes;
using imgtest::samples_per_pixel;

// Runs the staged rei-encode program on PNG fixtures and decodes the REI files it writes, to check
// pixels, channel count and compression. Broad coverage uses random fixtures whose expected pixels
// expected_default() derives from the fixture alone; the option tests use one-row images with
// results written out by hand. Refusals are checked by exit status, message and an unchanged
// directory listing. Every test goes through encode(), which passes its arguments on as they are
// and returns the exit status and output text.
class ReiEncodeCli : public imgtest::ScratchTest {
 protected:
  imgtest::RunResult encode(const std::vector<std::string>& args) {
    return imgtest::run_staged("bin/rei-encode", args);
  }
};

// A width x height image of random samples in the depth's range; `levels`
// below the full range makes equal samples (and colour-key matches) common.
imgtest::PngFixture random_png(int colour_type, int depth, bool interlaced, uint32_t levels = 0) {
  imgtest::PngFixture s;
  s.width = 13;
  s.height = 7;
  s.colour_type = colour_type;
  s.bit_depth = depth;
  s.interlaced = interlaced;
  const uint32_t range = 1u << depth;
  // The seed mixes the type, depth and interlacing, so a fixture is the same on each call with the
  // same arguments.
  imgtest::Lcg rng{static_cast<uint32_t>(colour_type * 131 + depth * 7 + interlaced)};
  s.samples.resize(size_t{s.width} * s.height * samples_per_pixel(colour_type));
  for (uint16_t& v : s.samples) {
    const uint32_t r = rng.next();
    // Spreads the levels evenly from 0 to the maximum: depth 8 with 4 levels gives 0, 85, 170 and
    // 255. `levels` must not be 1, which would divide by zero; 0 means the full range.
    v = static_cast<uint16_t>(levels ? (r % levels) * (range - 1) / (levels - 1) : r % range);
  }
  return s;
}

// The 8-bit value a PNG sample of `depth` bits stands for, as the tool reads
// it: low depths scaled to the full range, 16 bits cut to the high byte.
uint8_t to_8bit(uint16_t v, int depth) {
  if (depth == 16) return static_cast<uint8_t>(v >> 8);
  // The division is exact, because 1, 3, 15 and 255 all divide 255: a 2-bit 2 becomes 170 and a
  // 4-bit 7 becomes 119. Depth 8 is left unchanged.
  return static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
}

// The REI pixels (with the default channel choice) that a PNG fixture must give,
// worked out from the fixture alone.
struct Expected {
  uint32_t channels;
  Bytes pixels;
};

// Chooses the channel count first, then converts pixel by pixel. It must not share code with the
// tool, or an error common to both would go unnoticed.
Expected expected_default(const imgtest::PngFixture& s) {
  const size_t n = size_t{s.width} * s.height;
  const int spp = samples_per_pixel(s.colour_type);
  // A palette with alpha entries or a colour key counts as alpha just as an alpha channel does, so
  // even a grey image with a key is expected to have 4 channels.
  const bool alpha = s.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ||
                     s.colour_type == PNG_COLOR_TYPE_RGB_ALPHA || !s.palette_alpha.empty() ||
                     s.has_colour_key;
  const bool grey =
      s.colour_type == PNG_COLOR_TYPE_GRAY || s.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
  // Alpha is tested before grey; an opaque palette image is neither and gets 3 channels.
  Expected e{alpha ? 4u : grey ? 1u : 3u, {}};
  for (size_t i = 0; i < n; ++i) {
    const uint16_t* in = &s.samples[i * spp];
    uint8_t r, g, b, a = 255;
    if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
      r = s.palette[3 * in[0]];
      g = s.palette[3 * in[0] + 1];
      b = s.palette[3 * in[0] + 2];
      // The alpha list may be shorter than the palette; indices beyond its end keep the 255 set
      // above.
      if (in[0] < s.palette_alpha.size()) a = s.palette_alpha[in[0]];
    } else if (grey) {
      r = g = b = to_8bit(in[0], s.bit_depth);
      if (spp == 2) a = to_8bit(in[1], s.bit_depth);
      // The key is compared with the stored sample, not with its 8-bit value.
      if (s.has_colour_key && in[0] == s.key_grey) a = 0;
    } else {
      r = to_8bit(in[0], s.bit_depth);
      g = to_8bit(in[1], s.bit_depth);
      b = to_8bit(in[2], s.bit_depth);
      if (spp == 4) a = to_8bit(in[3], s.bit_depth);
      // All three samples must match at full depth. With 16 bits, 65535 and 65280 both become 255,
      // but only the first equals a key of 65535.
      if (s.has_colour_key && in[0] == s.key_r && in[1] == s.key_g && in[2] == s.key_b) a = 0;
    }
    if (e.channels == 1) {
      // Only opaque grey images get here, where r, g and b are equal, so r alone is the grey
      // value.
      e.pixels.push_back(r);
    } else {
      e.pixels.insert(e.pixels.end(), {r, g, b});
      if (e.channels == 4) e.pixels.push_back(a);
    }
  }
  return e;
}

// Gives the palette one colour for every index the depth allows, so the random samples from
// random_png() cannot point outside it.
imgtest::PngFixture palette_png(int depth, bool transparent) {
  imgtest::PngFixture s = random_png(PNG_COLOR_TYPE_PALETTE, depth, false);
  const uint32_t entries = 1u << depth;
  imgtest::Lcg rng{depth * 3u + 11};
  for (uint32_t i = 0; i < entries * 3; ++i) s.palette.push_back(static_cast<uint8_t>(rng.next()));
  // At depth 4 this makes 9 alpha entries for 16 colours, so indices 9 to 15 test the opaque
  // default.
  if (transparent)  // shorter than the palette: the remaining entries are opaque
    for (uint32_t i = 0; i < entries / 2 + 1; ++i)
      s.palette_alpha.push_back(static_cast<uint8_t>(rng.next()));
  return s;
}

TEST_F(ReiEncodeCli, ReadsEveryColourTypeAndBitDepth) {
  struct Row {
    const char* name;
    imgtest::PngFixture png;
  };
  // Four levels make the key value common among the 91 pixels, while the other levels keep opaque
  // pixels in the picture.
  imgtest::PngFixture grey_key = random_png(PNG_COLOR_TYPE_GRAY, 8, false, 4);
  grey_key.has_colour_key = true;
  grey_key.key_grey = 85;  // one of the four levels 0, 85, 170, 255
  // With two levels each sample is 0 or 65535, so only eight colours can occur and the white key
  // is one of them.
  imgtest::PngFixture rgb_key = random_png(PNG_COLOR_TYPE_RGB, 16, false, 2);
  rgb_key.has_colour_key = true;
  rgb_key.key_r = rgb_key.key_g = rgb_key.key_b = 65535;
  const Row rows[] = {
      {"grey 1-bit", random_png(PNG_COLOR_TYPE_GRAY, 1, false)},
      {"grey 2-bit", random_png(PNG_COLOR_TYPE_GRAY, 2, false)},
      {"grey 4-bit", random_png(PNG_COLOR_TYPE_GRAY, 4, false)},
      {"grey 8-bit", random_png(PNG_COLOR_TYPE_GRAY, 8, false)},
      {"grey 16-bit", random_png(PNG_COLOR_TYPE_GRAY, 16, false)},
      {"grey 2-bit interlaced", random_png(PNG_COLOR_TYPE_GRAY, 2, true)},
      {"grey + alpha 8-bit", random_png(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false)},
      {"grey + alpha 16-bit", random_png(PNG_COLOR_TYPE_GRAY_ALPHA, 16, false)},
      {"grey with colour key", grey_key},
      {"RGB 8-bit", random_png(PNG_COLOR_TYPE_RGB, 8, false)},
      {"RGB 16-bit", random_png(PNG_COLOR_TYPE_RGB, 16, false)},
      {"RGB 8-bit interlaced", random_png(PNG_COLOR_TYPE_RGB, 8, true)},
      {"RGB 16-bit with colour key", rgb_key},
      {"RGBA 8-bit", random_png(PNG_COLOR_TYPE_RGB_ALPHA, 8, false)},
      {"RGBA 16-bit interlaced", random_png(PNG_COLOR_TYPE_RGB_ALPHA, 16, true)},
      {"palette 1-bit", palette_png(1, false)},
      {"palette 4-bit with tRNS", palette_png(4, true)},
      {"palette 8-bit", palette_png(8, false)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    imgtest::write_bytes(path("in.png"), imgtest::make_png(row.png));
    const imgtest::RunResult run = encode({path("in.png"), path("out.rei")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const imgtest::ReiFile rei = imgtest::decode_rei(imgtest::read_bytes(path("out.rei")));
    ASSERT_TRUE(rei.ok) << rei.why;
    // The expectation covers the default choice of channels only, which is why this test passes no
    // options.
    const Expected expected = expected_default(row.png);
    EXPECT_EQ(rei.width, row.png.width);
    EXPECT_EQ(rei.height, row.png.height);
    EXPECT_EQ(rei.channels, expected.channels);
    EXPECT_EQ(rei.compression, 1u) << "run-length is the default";
    EXPECT_TRUE(rei.pixels == expected.pixels);
  }
}

// Small one-row images whose conversions can be worked out by hand.
imgtest::PngFixture row_png(int colour_type, std::vector<uint16_t> samples) {
  imgtest::PngFixture s;
  s.colour_type = colour_type;
  s.bit_depth = 8;
  s.height = 1;
  // The width follows from the samples: 18 RGB samples make 6 pixels. Their number must be a
  // multiple of the samples per pixel, as the division drops a remainder.
  s.width = static_cast<uint32_t>(samples.size() / samples_per_pixel(colour_type));
  // Moved only after the width has been computed, since the vector's size is not to be relied on
  // afterwards.
  s.samples = std::move(samples);
  return s;
}

TEST_F(ReiEncodeCli, ChannelAndEncodingOptions) {
  const imgtest::PngFixture grey = row_png(PNG_COLOR_TYPE_GRAY, {0, 200, 255});
  const imgtest::PngFixture grey_alpha = row_png(PNG_COLOR_TYPE_GRAY_ALPHA, {10, 99, 255, 0});
  // The fourth pixel gives 77 * 100 + 150 * 150 + 29 * 200 + 128 = 36128, and 36128 >> 8 is 141.
  // The weights add up to 256, so white stays 255.
  const imgtest::PngFixture rgb = row_png(
      PNG_COLOR_TYPE_RGB, {255, 0, 0, 0, 255, 0, 0, 0, 255, 100, 150, 200, 255, 255, 255, 0, 0, 0});
  // Both pixels are partly transparent; the rows that drop alpha expect the colours unchanged, not
  // blended with a background.
  const imgtest::PngFixture rgba =
      row_png(PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 0, 7, 100, 150, 200, 128});
  struct Row {
    const char* name;
    // Points at the fixtures above, which must outlive the rows.
    const imgtest::PngFixture* png;
    std::vector<std::string> options;
    uint32_t channels;
    // 1 stands for run-length and 0 for raw, as the rows with --rle and --raw show.
    uint32_t compression;
    Bytes pixels;
  };
  // Luma (77 R + 150 G + 29 B + 128) >> 8: red 77, green 149, blue 29,
  // (100, 150, 200) 141, white 255, black 0.
  const Row rows[] = {
      {"grey default", &grey, {}, 1, 1, {0, 200, 255}},
      {"grey to RGB", &grey, {"--channels", "3"}, 3, 1, {0, 0, 0, 200, 200, 200, 255, 255, 255}},
      {"grey to RGBA",
       &grey,
       {"--channels=4"},
       4,
       1,
       {0, 0, 0, 255, 200, 200, 200, 255, 255, 255, 255, 255}},
      {"grey + alpha default", &grey_alpha, {}, 4, 1, {10, 10, 10, 99, 255, 255, 255, 0}},
      {"grey + alpha to grey", &grey_alpha, {"--channels", "1"}, 1, 1, {10, 255}},
      {"grey + alpha to RGB", &grey_alpha, {"--channels", "3"}, 3, 1, {10, 10, 10, 255, 255, 255}},
      {"RGB default",
       &rgb,
       {},
       3,
       1,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 100, 150, 200, 255, 255, 255, 0, 0, 0}},
      {"RGB to grey", &rgb, {"--channels", "1"}, 1, 1, {77, 149, 29, 141, 255, 0}},
      {"RGB to RGBA", &rgb, {"--channels", "4"}, 4, 1, {255, 0,   0,   255, 0,   255, 0,   255,
                                                        0,   0,   255, 255, 100, 150, 200, 255,
                                                        255, 255, 255, 255, 0,   0,   0,   255}},
      {"RGBA default", &rgba, {}, 4, 1, {255, 0, 0, 7, 100, 150, 200, 128}},
      {"RGBA to RGB", &rgba, {"--channels", "3"}, 3, 1, {255, 0, 0, 100, 150, 200}},
      {"RGBA to grey", &rgba, {"--channels", "1"}, 1, 1, {77, 141}},
      {"raw", &rgba, {"--raw"}, 4, 0, {255, 0, 0, 7, 100, 150, 200, 128}},
      {"last encoding counts: rle", &grey, {"--raw", "--rle"}, 1, 1, {0, 200, 255}},
      {"last encoding counts: raw", &grey, {"--rle", "--raw"}, 1, 0, {0, 200, 255}},
      {"last channel count counts",
       &grey,
       {"--channels", "4", "--channels", "3"},
       3,
       1,
       {0, 0, 0, 200, 200, 200, 255, 255, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    imgtest::write_bytes(path("in.png"), imgtest::make_png(*row.png));
    // Copied because the row is const; the options go before the two file operands.
    std::vector<std::string> args = row.options;
    args.push_back(path("in.png"));
    args.push_back(path("out.rei"));
    const imgtest::RunResult run = encode(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const imgtest::ReiFile rei = imgtest::decode_rei(imgtest::read_bytes(path("out.rei")));
    ASSERT_TRUE(rei.ok) << rei.why;
    EXPECT_EQ(rei.channels, row.channels);
    EXPECT_EQ(rei.compression, row.compression);
    EXPECT_EQ(rei.width, row.png->width);
    EXPECT_TRUE(rei.pixels == row.pixels);
  }
}

TEST_F(ReiEncodeCli, RefusesBadInputAndLeavesNothingBehind) {
  const Bytes good = imgtest::make_png(random_png(PNG_COLOR_TYPE_RGB, 8, false));
  // Cutting at half keeps the PNG signature, so the file is refused as truncated and not as
  // something other than a PNG.
  Bytes truncated(good.begin(), good.begin() + good.size() / 2);
  Bytes bad_crc = good;
  // XOR with a nonzero value is sure to change the byte. The matching row expects just the file
  // name in the message, leaving open which error the damage causes.
  bad_crc[good.size() / 2] ^= 0x55;  // inside the image data
  // One pixel beyond the limit of 65535 in a single direction; at 1 bit per sample the whole image
  // is only 8192 bytes of pixels.
  imgtest::PngFixture wide;
  wide.width = 65536;
  wide.height = 1;
  wide.colour_type = PNG_COLOR_TYPE_GRAY;
  wide.bit_depth = 1;
  wide.samples.assign(65536, 1);
  // Swapping the sides leaves the pixel count at 65536, so the copied samples still fit.
  imgtest::PngFixture tall = wide;
  tall.width = 1;
  tall.height = 65536;

  imgtest::write_bytes(path("good.png"), good);
  imgtest::write_bytes(path("truncated.png"), truncated);
  imgtest::write_bytes(path("bad-crc.png"), bad_crc);
  imgtest::write_bytes(path("wide.png"), imgtest::make_png(wide));
  imgtest::write_bytes(path("tall.png"), imgtest::make_png(tall));
  imgtest::write_bytes(path("text.png"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  imgtest::write_bytes(path("empty.png"), Bytes{});
  std::filesystem::create_directory(path("a-directory"));
  // A file inside the directory shows whether a run given the directory as its output touched what
  // it holds.
  imgtest::write_bytes(path("a-directory/keep"), Bytes{'k'});

  const std::string out = path("out.rei");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;  // expected in standard error
  };
  // Status 2 goes with mistakes in the arguments, 1 with files that cannot be read, accepted or
  // written. In the row without a value, --channels comes last, after both operands, so nothing is
  // left for it to take.
  const Row rows[] = {
      {"no operands", {}, 2, "missing file operand"},
      {"one operand", {path("good.png")}, 2, "missing file operand"},
      {"three operands", {path("good.png"), out, path("x")}, 2, "too many file operands"},
      {"channels 2", {"--channels", "2", path("good.png"), out}, 2, "invalid channel count '2'"},
      {"channels without value",
       {path("good.png"), out, "--channels"},
       2,
       "--channels needs a value"},
      {"unknown option", {"--fast", path("good.png"), out}, 2, "unknown option '--fast'"},
      {"missing input", {path("missing.png"), out}, 1, "missing.png: No such file or directory"},
      {"input is a directory", {path("a-directory"), out}, 1, "a-directory: Is a directory"},
      {"not a PNG", {path("text.png"), out}, 1, "text.png: not a PNG file"},
      {"empty file", {path("empty.png"), out}, 1, "empty.png: not a PNG file"},
      {"truncated", {path("truncated.png"), out}, 1, "truncated.png: file is truncated"},
      {"damaged data", {path("bad-crc.png"), out}, 1, "bad-crc.png: "},
      {"too wide",
       {path("wide.png"), out},
       1,
       "wide.png: image is 65536 x 1 pixels; at most 65535"},
      {"too tall",
       {path("tall.png"), out},
       1,
       "tall.png: image is 1 x 65536 pixels; at most 65535"},
      {"output directory missing",
       {path("good.png"), path("no-such-dir/out.rei")},
       1,
       "no-such-dir/out.rei: No such file or directory"},
      {"output is a directory",
       {path("good.png"), path("a-directory")},
       1,
       "a-directory: Is a directory"},
  };
  // One listing serves all rows, since no row may change the directory; a file left by one row
  // would make the later rows fail too.
  const std::set<std::string> before = entries();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const imgtest::RunResult run = encode(row.args);
    EXPECT_EQ(run.status, row.status);
    // Matches only at position 0, so the message must begin with the tool's name.
    EXPECT_EQ(run.err.rfind("rei-encode: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(imgtest::read_bytes(path("a-directory/keep")), Bytes{'k'});
  }

  // A refused input leaves an existing output as it was.
  imgtest::write_bytes(out, Bytes{'o', 'l', 'd'});
  // The old contents must survive a refusal that comes only after the input has been opened and
  // partly read.
  EXPECT_EQ(encode({path("truncated.png"), out}).status, 1);
  EXPECT_EQ(imgtest::read_bytes(out), (Bytes{'o', 'l', 'd'}));
  // And a good one replaces it.
  EXPECT_EQ(encode({path("good.png"), out}).status, 0);
  // Decoding succeeds only if the three old bytes were replaced by a complete REI file.
  EXPECT_TRUE(imgtest::decode_rei(imgtest::read_bytes(out)).ok);
}

TEST_F(ReiEncodeCli, HelpExitsZero) {
  const imgtest::RunResult run = encode({"--help"});
  EXPECT_EQ(run.status, 0);
  // Compares the first line only, so the rest of the help can change, apart from the two phrases
  // looked for below.
  EXPECT_EQ(run.out.rfind("Usage: rei-encode [--raw|--rle] [--channels 1|3|4] in.png out.rei\n", 0),
            0u);
  EXPECT_NE(run.out.find("Exit status"), std::string::npos);
  EXPECT_NE(run.out.find("--version"), std::string::npos);
}

TEST_F(ReiEncodeCli, VersionNamesTheToolAndExitsZero) {
  const imgtest::RunResult run = encode({"--version"});
  EXPECT_EQ(run.status, 0);
  // The pattern must cover the whole output: the name, three numbers with dots between them, and
  // one newline.
  EXPECT_TRUE(std::regex_match(run.out, std::regex("rei-encode [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << run.out;
}

}  // namespace
