// PNG -> rei-encode (raw and run-length) -> pelvane under ozrun -> frame-to-png,
// checked pixel for pixel against RGB565 truncation and widening worked out
// here from the source samples.
#include <png.h>

#include "support.h"

namespace {

using imgtest::Bytes;

// Sends generated pictures through the whole tool chain and compares the final PNG with an
// expectation computed without those tools. make_source() fills a PNG fixture and, in the same
// loop, the plain 8-bit RGB it stands for. The test encodes the fixture, runs pelvane under ozrun,
// converts the frame back to PNG and compares it with the RGB put through through_rgb565(). Each
// step reads the file the previous one wrote, so a failed step ends the test.
class PelvaneRoundTrip : public imgtest::ScratchTest {};

// Source pictures mixing flat stretches, gradients and noise, so both kinds of
// run-length packet occur. `sample(x, y, c)` is an 8-bit value.
uint8_t sample(uint32_t x, uint32_t y, uint32_t c, imgtest::Lcg& rng) {
  // Bands are five rows high and repeat every 20 rows; each source below has at least 20 rows and
  // so contains all four. Only the noise band draws from rng, so the picture depends on the order
  // of the calls.
  switch ((y / 5) % 4) {
    case 0: return static_cast<uint8_t>(40 + 60 * c);                         // flat band
    case 1: return static_cast<uint8_t>(x * 4 + c * 50 + y);                  // gradient
    case 2: return static_cast<uint8_t>(rng.next());                          // noise
    default: return static_cast<uint8_t>((x / 3) % 2 ? 250 - c * 9 : c * 9);  // short runs
  }
}

struct Source {
  const char* name;
  imgtest::PngFixture png;
  Bytes rgb;  // what pelvane is meant to see, 8-bit RGB per pixel
};

Source make_source(const char* name, int colour_type, int depth, uint32_t width, uint32_t height) {
  Source s{name, {}, {}};
  s.png.width = width;
  s.png.height = height;
  s.png.colour_type = colour_type;
  s.png.bit_depth = depth;
  // Seeded from the size alone, so a given size repeats the same noise sequence.
  imgtest::Lcg rng{width * 31 + height};
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    // Sixteen entries, one for each index a 4-bit sample can hold.
    for (uint32_t i = 0; i < 16 * 3; ++i) s.png.palette.push_back(static_cast<uint8_t>(rng.next()));
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t r, g, b;
      switch (colour_type) {
        case PNG_COLOR_TYPE_PALETTE: {
          // The remainder keeps every index inside the 16-entry palette.
          const uint16_t index = sample(x, y, 0, rng) % 16;
          s.png.samples.push_back(index);
          r = s.png.palette[3 * index];
          g = s.png.palette[3 * index + 1];
          b = s.png.palette[3 * index + 2];
          break;
        }
        case PNG_COLOR_TYPE_GRAY: {
          const uint8_t v = sample(x, y, 1, rng);
          // 16-bit: a low byte that the tools must drop.
          s.png.samples.push_back(depth == 16 ? static_cast<uint16_t>(v << 8 | (x * 7 & 0xFF)) : v);
          // Only the high byte is expected back. At depth 16, v = 100 at x = 5 is stored as 100 <<
          // 8 | 35 = 25635 and still counts as 100.
          r = g = b = v;
          break;
        }
        default: {
          r = sample(x, y, 0, rng);
          g = sample(x, y, 1, rng);
          b = sample(x, y, 2, rng);
          s.png.samples.insert(s.png.samples.end(), {r, g, b});
          if (colour_type == PNG_COLOR_TYPE_RGB_ALPHA)
            s.png.samples.push_back(
                static_cast<uint16_t>(rng.next() & 0xFF));  // carried, not shown
        }
      }
      s.rgb.insert(s.rgb.end(), {r, g, b});
    }
  }
  return s;
}

TEST_F(PelvaneRoundTrip, AgreesPixelForPixel) {
  const std::string ozrun = imgtest::staged("bin/ozrun");
  const std::string pelvane = imgtest::staged("ozmos/bin/pelvane");
  // Without these two programs the test is skipped, not failed.
  if (!std::filesystem::exists(ozrun) || !std::filesystem::exists(pelvane))
    GTEST_SKIP() << "needs " << ozrun << " and " << pelvane;

  const Source sources[] = {
      make_source("RGB", PNG_COLOR_TYPE_RGB, 8, 61, 47),
      make_source("RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, 40, 21),
      make_source("grey", PNG_COLOR_TYPE_GRAY, 8, 33, 40),
      make_source("grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, 19, 23),
      make_source("palette", PNG_COLOR_TYPE_PALETTE, 4, 130, 20),
      make_source("RGB at the demo's size", PNG_COLOR_TYPE_RGB, 8, 320, 240),
  };
  for (const Source& source : sources) {
    imgtest::write_bytes(path("in.png"), imgtest::make_png(source.png));
    // Worked out once per source, since raw and run-length files must give the same pixels.
    Bytes expected(source.rgb.size());
    for (size_t i = 0; i < source.rgb.size(); i += 3)
      imgtest::through_rgb565(&source.rgb[i], &expected[i]);
    for (const char* encoding : {"--raw", "--rle"}) {
      SCOPED_TRACE(std::string(source.name) + " " + encoding);
      // Both loops reuse these names; without the removal, a step that wrote nothing could pass on
      // the previous round's output.
      std::filesystem::remove(path("out.frame"));
      std::filesystem::remove(path("out.png"));
      imgtest::RunResult run = imgtest::run_program(
          {imgtest::staged("bin/rei-encode"), encoding, path("in.png"), path("in.rei")});
      ASSERT_EQ(run.status, 0) << run.err;
      run = imgtest::run_program({ozrun, pelvane, path("in.rei"), path("out.frame")});
      ASSERT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(run.out, "");
      run = imgtest::run_program(
          {imgtest::staged("bin/frame-to-png"), path("out.frame"), path("out.png")});
      ASSERT_EQ(run.status, 0) << run.err;
      const imgtest::RgbPng png = imgtest::read_rgb_png(imgtest::read_bytes(path("out.png")));
      ASSERT_TRUE(png.ok) << png.why;
      EXPECT_EQ(png.width, source.png.width);
      EXPECT_EQ(png.height, source.png.height);
      // Compares size and contents together, and on failure does not print the pixel vectors.
      EXPECT_TRUE(png.rgb == expected);
    }
  }
}

}  // namespace
