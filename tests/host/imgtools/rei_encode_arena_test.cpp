// The largest images pelvane converts in its 1 MiB heap arena, for each
// channel count and encoding (the figures the README gives), checked by
// running pelvane on both sides of each: the largest converts, the next
// larger image that can be made fails, and so for the largest square and
// the next; rei-encode warns exactly for the files that fail, and writes
// them all the same.
#include <png.h>

#include <cmath>
#include <filesystem>

#include "support.h"

namespace {

using imgtest::Bytes;

class ReiEncodeArena : public imgtest::ScratchTest {};

struct Shape {
  uint32_t width = 0, height = 0;
};

// A width x height with exactly `pixels` pixels, both sides at most 65535,
// as near square as there is; width 0 when there is none.
Shape shape_of(uint64_t pixels) {
  Shape best;
  for (uint64_t w = 1; w <= 65535; ++w) {
    if (pixels % w != 0 || pixels / w > 65535) continue;
    const uint64_t h = pixels / w;
    if (best.width == 0 ||
        (w > h ? w - h : h - w) <
            (best.width > best.height ? best.width - best.height : best.height - best.width))
      best = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  }
  return best;
}

enum class Content { ONE_COLOUR, NO_NEIGHBOURS_ALIKE };

// A PNG of 1 (grey), 3 (RGB) or 4 (RGBA) samples per pixel: every sample the
// same, or sample i of pixel k (k * channels + i) % 251, so that no pixel
// equals the one before it and the run-length payload is as long as it gets.
Bytes make_image(Shape shape, uint32_t channels, Content content) {
  imgtest::PngFixture png;
  png.width = shape.width;
  png.height = shape.height;
  png.colour_type = channels == 1   ? PNG_COLOR_TYPE_GRAY
                    : channels == 3 ? PNG_COLOR_TYPE_RGB
                                    : PNG_COLOR_TYPE_RGB_ALPHA;
  const uint64_t samples = uint64_t{shape.width} * shape.height * channels;
  png.samples.resize(samples, 90);
  if (content == Content::NO_NEIGHBOURS_ALIKE)
    for (uint64_t s = 0; s < samples; ++s) png.samples[s] = static_cast<uint16_t>(s % 251);
  return imgtest::make_png(png);
}

TEST_F(ReiEncodeArena, LargestImagesConvertAndTheNextLargerAreWarnedOf) {
  const std::string ozrun = imgtest::staged("bin/ozrun");
  const std::string pelvane = imgtest::staged("ozmos/bin/pelvane");
  ASSERT_TRUE(std::filesystem::exists(ozrun) && std::filesystem::exists(pelvane));
  struct Row {
    uint32_t channels;
    const char* encoding;  // rei-encode's option
    Content content;
    uint64_t largest;  // pixels
    uint32_t square;   // the side of the largest square
  };
  const Row rows[] = {
      {1, "--raw", Content::NO_NEIGHBOURS_ALIKE, 196596, 443},
      {1, "--rle", Content::NO_NEIGHBOURS_ALIKE, 196596, 443},
      {1, "--rle", Content::ONE_COLOUR, 327674, 572},
      {3, "--raw", Content::NO_NEIGHBOURS_ALIKE, 87377, 295},
      {3, "--rle", Content::NO_NEIGHBOURS_ALIKE, 87150, 295},
      {3, "--rle", Content::ONE_COLOUR, 196604, 443},
      {4, "--raw", Content::NO_NEIGHBOURS_ALIKE, 65532, 255},
      {4, "--rle", Content::NO_NEIGHBOURS_ALIKE, 65405, 255},
      {4, "--rle", Content::ONE_COLOUR, 163837, 404},
  };
  for (const Row& r : rows) {
    uint64_t larger = r.largest + 1;
    while (shape_of(larger).width == 0) ++larger;
    struct Case {
      Shape shape;
      bool fits;
    };
    for (const Case& c :
         {Case{shape_of(r.largest), true}, Case{shape_of(larger), false},
          Case{{r.square, r.square}, true}, Case{{r.square + 1, r.square + 1}, false}}) {
      const bool fits = c.fits;
      const Shape shape = c.shape;
      const uint64_t pixels = uint64_t{shape.width} * shape.height;
      SCOPED_TRACE(testing::Message() << r.channels << " channels " << r.encoding << " "
                                      << (r.content == Content::ONE_COLOUR ? "one colour" : "")
                                      << " " << shape.width << "x" << shape.height);
      ASSERT_NE(shape.width, 0u);
      imgtest::write_bytes(path("in.png"), make_image(shape, r.channels, r.content));
      std::filesystem::remove(path("in.rei"));
      imgtest::RunResult encoded =
          imgtest::run_staged("bin/rei-encode", {r.encoding, path("in.png"), path("in.rei")});
      EXPECT_EQ(encoded.status, 0) << encoded.err;
      const Bytes rei = imgtest::read_bytes(path("in.rei"));
      // The payload is the encoding's longest or shortest for these pixels.
      const uint64_t packets = (pixels + 127) / 128;
      const uint64_t payload = std::string(r.encoding) == "--raw" ? pixels * r.channels
                               : r.content == Content::ONE_COLOUR ? packets * (1 + r.channels)
                                                                  : pixels * r.channels + packets;
      EXPECT_EQ(rei.size(), 12 + payload);
      if (fits) {
        EXPECT_EQ(encoded.err, "");
      } else {
        char want[400];
        std::snprintf(want, sizeof want,
                      "rei-encode: warning: %s is too large for pelvane to convert: a %ux%u image "
                      "of %u channels in a %zu-byte file needs ",
                      path("in.rei").c_str(), shape.width, shape.height, r.channels, rei.size());
        EXPECT_EQ(encoded.err.rfind(want, 0), 0u) << encoded.err;
        EXPECT_NE(encoded.err.find(" bytes of its 1048576-byte heap\n"), std::string::npos)
            << encoded.err;
      }
      std::filesystem::remove(path("out.frame"));
      imgtest::RunResult converted =
          imgtest::run_program({ozrun, pelvane, path("in.rei"), path("out.frame")});
      if (fits) {
        EXPECT_EQ(converted.status, 0) << converted.out;
        EXPECT_EQ(std::filesystem::file_size(path("out.frame")), 16 + 2 * pixels);
      } else {
        EXPECT_EQ(converted.status, 1);
        EXPECT_EQ(converted.out, "pelvane: decode failed\n");
      }
    }
  }
}

}  // namespace
