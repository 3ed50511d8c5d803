// pelvane end to end under ozrun: argument checks, every way loading or
// decoding fails, and the exact frames of accepted images.
#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

namespace pelvane_test {
namespace {

const std::string USAGE = "Usage: pelvane <input.rei> <output.frame>\n";
const std::string DECODE_FAILED = "pelvane: decode failed\n";

// A valid 1 x 1 grey image, present in every directory the usage cases run
// in, so that a wrong argument check would find something to open.
const Bytes VALID = rei(1, 1, 1, 0, {0x80});

TEST(PelvaneUsage, RefusesMissingOrEmptyArgumentsBeforeOpeningAnything) {
  const std::vector<std::vector<std::string>> cases = {
      {},                 // no argument
      {"in.rei"},         // one argument
      {"", "out.frame"},  // empty first
      {"in.rei", ""},     // empty second
      {"", ""},
      {"", "out.frame", "in.rei"},  // extra arguments do not stand in for the first two
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    TempDir dir;
    write_bytes(dir / "in.rei", VALID);
    RunResult r = run_pelvane(dir, args);
    EXPECT_EQ(r.out, USAGE);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(calls_named(r.trace, "open").empty());
    EXPECT_TRUE(calls_named(r.trace, "ozmfs_stream_begin").empty());
    EXPECT_FALSE(file_exists(dir / "out.frame"));
  }
}

TEST(PelvaneUsage, IgnoresArgumentsAfterTheSecond) {
  TempDir dir;
  write_bytes(dir / "in.rei", VALID);
  RunResult r = run_pelvane(dir, {"in.rei", "out.frame", "extra", "", "more.frame"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_bytes(dir / "out.frame"), frame(1, 1, {0x8410}));
  EXPECT_FALSE(file_exists(dir / "more.frame"));
}

// Run-length packets that fill n grey pixels with value v, 128 at a time.
Bytes grey_runs(uint32_t n, uint8_t v) {
  Bytes p;
  for (; n >= 128; n -= 128) p.insert(p.end(), {0x81, v});
  if (n >= 2)
    p.insert(p.end(), {static_cast<uint8_t>(1 - n), v});
  else if (n == 1)
    p.insert(p.end(), {0x00, v});
  return p;
}

// Run-length packets of 4-channel pixels, 128 per packet, count pixels in all.
Bytes rgbx_runs(uint32_t count) {
  Bytes p;
  for (; count >= 128; count -= 128) p.insert(p.end(), {0x81, 1, 2, 3, 4});
  if (count >= 2) p.insert(p.end(), {static_cast<uint8_t>(1 - count), 1, 2, 3, 4});
  return p;
}

Bytes padded(Bytes b, size_t size) {
  b.resize(size, 0x5A);
  return b;
}

// A run-length image of one row: `lead` pixels in 2-pixel repeats with a
// no-operation byte among them, one 128-pixel packet (a repeat or a literal), then `gap` pixels in
// 1-pixel literals. As the gap shrinks, the long packet starts ever nearer the ends of the payload
// and of the pixel buffer, on either side of where the decoder stops relying on the room left and
// checks each packet; with gap 0 it ends at the last byte of both.
struct PackedRow {
  Bytes file;
  Bytes pixels;
};

PackedRow long_packet_near_the_end(uint8_t channels, bool repeat, size_t gap) {
  const size_t lead = 64;
  const size_t count = lead + 128 + gap;
  Bytes source = noise(count * channels, static_cast<uint32_t>(gap * 8 + channels + repeat));
  Bytes payload, pixels;
  auto pixel = [&](size_t at) {
    return Bytes(source.begin() + at * channels, source.begin() + (at + 1) * channels);
  };
  auto add_repeat = [&](size_t at, size_t times) {
    payload.push_back(static_cast<uint8_t>(1 - static_cast<int>(times)));
    Bytes p = pixel(at);
    payload.insert(payload.end(), p.begin(), p.end());
    for (size_t i = 0; i < times; ++i) pixels.insert(pixels.end(), p.begin(), p.end());
  };
  auto add_literal = [&](size_t at, size_t length) {
    payload.push_back(static_cast<uint8_t>(length - 1));
    for (size_t i = 0; i < length; ++i) {
      Bytes p = pixel(at + i);
      payload.insert(payload.end(), p.begin(), p.end());
      pixels.insert(pixels.end(), p.begin(), p.end());
    }
  };
  for (size_t at = 0; at < lead; at += 2) {
    if (at == lead / 2) payload.push_back(0x80);
    add_repeat(at, 2);
  }
  if (repeat)
    add_repeat(lead, 128);
  else
    add_literal(lead, 128);
  for (size_t at = lead + 128; at < count; ++at) add_literal(at, 1);
  return {rei(static_cast<uint16_t>(count), 1, channels, 1, payload), pixels};
}

struct RefusedInput {
  const char* name;
  std::optional<Bytes> file;  // none: the input does not exist
  std::vector<std::string> faults = {};
};

TEST(PelvaneDecode, RefusesEveryMalformedOrUnloadableInput) {
  const Bytes header = rei(2, 1, 1, 0, {});
  const std::vector<RefusedInput> cases = {
      {"missing input", std::nullopt},
      {"empty file", Bytes{}},
      {"11 bytes", Bytes(header.begin(), header.begin() + 11)},
      {"header only, raw", rei(1, 1, 1, 0x00, {})},
      {"header only, run-length", rei(1, 1, 1, 0x01, {})},
      {"magic in reversed byte order", Bytes{0x52, 0x45, 0x49, 0x00, 1, 0, 1, 0, 1, 0, 0, 0, 7}},
      {"magic off by one bit", Bytes{0x01, 0x49, 0x45, 0x52, 1, 0, 1, 0, 1, 0, 0, 0, 7}},
      {"width 0", rei(0, 1, 1, 0, {7})},
      {"height 0", rei(1, 0, 1, 0, {7})},
      {"channels 0", rei(1, 1, 0, 0, {7, 7, 7, 7})},
      {"channels 2", rei(1, 1, 2, 0, {7, 7, 7, 7})},
      {"channels 5", rei(1, 1, 5, 0, {7, 7, 7, 7, 7})},
      {"compression 2", rei(1, 1, 1, 0x02, {7})},
      {"compression 2, high bits set", rei(1, 1, 1, 0xF2, {7})},
      {"compression 15", rei(1, 1, 1, 0x0F, {0x00, 7})},
      {"raw payload one byte short", rei(2, 2, 3, 0, Bytes(11, 9))},
      {"repeat of 128 passing the end of a 2 x 1 image", rei(2, 1, 1, 1, {0x81, 0x07})},
      {"repeat of 3 passing the end of a 2 x 1 image", rei(2, 1, 1, 1, {0xFE, 0x07})},
      {"literal of 2 passing the end of a 1 x 1 image", rei(1, 1, 1, 1, {0x01, 5, 6})},
      {"literal passing the end of the payload", rei(2, 1, 1, 1, {0x01, 5})},
      {"repeat whose pixel is cut off", rei(2, 1, 3, 1, {0xFF, 1, 2})},
      {"repeat with no pixel at all", rei(2, 1, 1, 1, {0xFF})},
      {"payload that ends before the image is full", rei(4, 1, 1, 1, {0xFF, 0x07})},
      {"no-operation bytes only", rei(1, 1, 1, 1, {0x80, 0x80})},
      {"run that would complete the image only if cut short", rei(3, 1, 1, 1, {0xFF, 1, 0xFF, 2})},
      // 4 x 65535 x 65535 bytes does not fit 32 bits: no pixel buffer.
      {"largest header", rei(65535, 65535, 4, 1, rgbx_runs(256))},
      // 4 x 65535 x 32769 is 2^33 + 131068; the payload fills exactly the
      // 131068 bytes that a size taken modulo 2^32 would give.
      {"pixel count wrapping 32 bits", rei(65535, 32769, 4, 1, rgbx_runs(131068 / 4))},
      // The pixel buffer fits the arena, its RGB565 buffer does not.
      {"RGB565 buffer unavailable", rei(1000, 400, 1, 1, grey_runs(400000, 0x33))},
      // The load buffer would have to grow to 1 MiB.
      {"input of 524288 bytes", padded(rei(64, 64, 1, 0, noise(4096, 7)), 524288)},
      {"open refused", VALID, {"open:ret=-13"}},
      {"first read fails", VALID, {"read:ret=-5"}},
      {"read fails at the end of the file", VALID, {"read:when=2:ret=-5"}},
      {"read fails after the buffer has grown",
       padded(rei(64, 64, 1, 0, noise(4096, 7)), 70000),
       {"read:when=3:ret=-5"}},
  };
  // A long packet that ends the payload after many short ones: cut short
  // by one byte, or made to pass the end of an image one pixel narrower.
  std::vector<RefusedInput> near_the_end;
  for (uint8_t channels : {1, 3, 4}) {
    for (bool repeat : {true, false}) {
      Bytes file = long_packet_near_the_end(channels, repeat, 0).file;
      Bytes cut(file.begin(), file.end() - 1);
      Bytes narrower = file;
      narrower[4] = static_cast<uint8_t>(narrower[4] - 1);
      near_the_end.push_back({"long packet at the end, payload one byte short", cut});
      near_the_end.push_back({"long packet passing the end of the image by a pixel", narrower});
    }
  }
  std::vector<RefusedInput> all = cases;
  all.insert(all.end(), near_the_end.begin(), near_the_end.end());
  for (const auto& c : all) {
    SCOPED_TRACE(testing::Message()
                 << c.name
                 << (c.file && c.file->size() > 8 ? ", channels " + std::to_string((*c.file)[8])
                                                  : std::string()));
    TempDir dir;
    if (c.file) write_bytes(dir / "in.rei", *c.file);
    RunResult r = run_pelvane(dir, {"in.rei", "out.frame"}, c.faults);
    EXPECT_EQ(r.out, DECODE_FAILED);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(file_exists(dir / "out.frame"));
    EXPECT_TRUE(calls_named(r.trace, "ozmfs_stream_begin").empty());
    ASSERT_EQ(calls_named(r.trace, "open").size(), 1u);
    expect_descriptors_closed(r.trace);
    // Loading is over (descriptor closed) before the message goes out, and
    // nothing but the message follows it.
    size_t at = 0;
    while (at < r.trace.size() && r.trace[at].name != "write") {
      EXPECT_TRUE(r.trace[at].name == "open" || r.trace[at].name == "read" ||
                  r.trace[at].name == "close")
          << r.trace[at].name;
      ++at;
    }
    ASSERT_LT(at, r.trace.size());
    for (; at + 1 < r.trace.size(); ++at) {
      EXPECT_EQ(r.trace[at].name, "write");
      EXPECT_EQ(r.trace[at].args.at(0), 1u);
    }
    EXPECT_EQ(r.trace.back().name, "_exit");
  }
}

// The load buffer of an input of 524,288 bytes fills at 512 KiB; its growth
// to 1 MiB cannot be served by the arena, so the input is closed at once,
// without another read.
TEST(PelvaneDecode, StopsReadingWhenTheLoadBufferCannotGrow) {
  TempDir dir;
  write_bytes(dir / "in.rei", padded(rei(64, 64, 1, 0, noise(4096, 7)), 524288));
  RunResult r = run_pelvane(dir, {"in.rei", "out.frame"});
  EXPECT_EQ(r.out, DECODE_FAILED);
  std::vector<std::pair<uint64_t, int64_t>> reads;  // offered, placed
  for (const auto& c : calls_named(r.trace, "read"))
    reads.emplace_back(c.args.at(2), c.ret.value_or(-999));
  EXPECT_EQ(reads, (std::vector<std::pair<uint64_t, int64_t>>{
                       {65536, 65536}, {65536, 65536}, {131072, 131072}, {262144, 262144}}));
  ASSERT_GE(r.trace.size(), 6u);
  EXPECT_EQ(r.trace[5].name, "close");
}

struct AcceptedImage {
  const char* name;
  Bytes file;
  Bytes frame;  // the exact file pelvane must write
  std::vector<std::string> faults = {};
};

// The frame tests run the staged pelvane and the same program entered with
// the direction flag set and junk in the registers, which must write the
// same frames.
struct Build {
  const char* name;
  std::string program;  // empty: the staged pelvane
};

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class PelvaneFrame : public testing::TestWithParam<Build> {};

INSTANTIATE_TEST_SUITE_P(Builds, PelvaneFrame,
                         testing::Values(Build{"staged", ""},
                                         Build{"junk_entry", OZMOS_PELVANE_JUNK_ENTRY}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(PelvaneFrame, WritesTheExactFrameOfEveryAcceptedImage) {
  const Bytes rgb = {255, 0, 0, 0, 0, 255};
  const Bytes big = noise(64 * 64, 3);
  const std::vector<AcceptedImage> cases = {
      {"1 x 1 grey 255", rei(1, 1, 1, 0, {255}),
       Bytes{'V', 'F', 'R', '1', 1, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF}},
      {"2 x 1 red and blue", rei(2, 1, 3, 0, rgb),
       Bytes{'V', 'F', 'R', '1', 2, 0, 1, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00}},
      {"grey 128 and 7", rei(2, 1, 1, 0, {128, 7}), frame(2, 1, {0x8410, 0x0020})},
      {"4-channel green, fourth byte dropped", rei(1, 1, 4, 0, {0, 255, 0, 9}),
       frame(1, 1, {0x07E0})},
      {"flags 0x10 is raw", rei(2, 1, 1, 0x10, {0x81, 7}), frame(2, 1, words_of({0x81, 7}, 1))},
      {"flags 0xF0 is raw", rei(2, 1, 1, 0xF0, {0x81, 7}), frame(2, 1, words_of({0x81, 7}, 1))},
      {"flags 0x11 is run-length", rei(2, 1, 1, 0x11, {0xFF, 7}), frame(2, 1, words_of({7, 7}, 1))},
      {"reserved bytes ignored", rei(1, 1, 1, 0, {7}, 0xAB, 0xCD), frame(1, 1, {0x0020})},
      {"raw payload longer than the image", rei(1, 2, 3, 0, {1, 2, 3, 250, 251, 252, 9, 9, 9}),
       frame(1, 2, words_of({1, 2, 3, 250, 251, 252}, 3))},
      {"repeat of 2", rei(2, 1, 1, 1, {0xFF, 0x07}), frame(2, 1, words_of({7, 7}, 1))},
      {"repeat of 128 filling the image", rei(128, 1, 1, 1, {0x81, 200}),
       frame(128, 1, words_of(Bytes(128, 200), 1))},
      {"literal of 128 filling the image",
       rei(128, 1, 1, 1,
           [&] {
             Bytes p = {0x7F};
             p.insert(p.end(), big.begin(), big.begin() + 128);
             return p;
           }()),
       frame(128, 1, words_of(Bytes(big.begin(), big.begin() + 128), 1))},
      {"no-operation, then a literal", rei(1, 1, 1, 1, {0x80, 0x00, 0x05}),
       frame(1, 1, words_of({5}, 1))},
      {"packets after the image is full are ignored", rei(2, 1, 1, 1, {0xFF, 9, 0x81, 1, 0x05}),
       frame(2, 1, words_of({9, 9}, 1))},
      {"3-channel runs of every kind",
       rei(3, 2, 3, 1, {0x80, 0xFE, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6, 0x00, 200, 100, 50}),
       frame(3, 2,
             words_of({10, 20, 30, 10, 20, 30, 10, 20, 30, 1, 2, 3, 4, 5, 6, 200, 100, 50}, 3))},
      {"4-channel runs of every kind",
       rei(2, 2, 4, 1, {0xFE, 8, 16, 248, 77, 0x00, 255, 128, 7, 1}),
       frame(2, 2, words_of({8, 16, 248, 77, 8, 16, 248, 77, 8, 16, 248, 77, 255, 128, 7, 1}, 4))},
      // An input of 524,287 bytes is read into a buffer grown to 512 KiB and
      // still leaves the arena room for a 64 x 64 grey image.
      {"input of 524287 bytes", padded(rei(64, 64, 1, 0, big), 524287),
       frame(64, 64, words_of(big, 1))},
      // Short reads fill the 64 KiB buffer exactly (30000 + 30000 + 5536)
      // before it grows, twice.
      {"input read in pieces",
       padded(rei(64, 64, 1, 0, big), 200000),
       frame(64, 64, words_of(big, 1)),
       {"read:max=30000"}},
      {"input read 7 bytes at a time",
       rei(2, 1, 3, 0, rgb),
       frame(2, 1, {0xF800, 0x001F}),
       {"read:max=7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bytes(dir / "in.rei", c.file);
    RunResult r = run_pelvane(dir, {"in.rei", "out.frame"}, c.faults, GetParam().program);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_bytes(dir / "out.frame"), c.frame);
    expect_descriptors_closed(r.trace);
  }
}

// A 128-pixel repeat or literal at every distance from the end of the
// image up to 110 pixels (literals: 10), in all three pixel sizes.
TEST(PelvaneFrame, DecodesALongPacketAtEveryDistanceFromTheEnd) {
  for (uint8_t channels : {1, 3, 4}) {
    for (bool repeat : {true, false}) {
      for (size_t gap = 0; gap <= (repeat ? 110u : 10u); ++gap) {
        SCOPED_TRACE(testing::Message()
                     << int{channels} << " channel(s), 128-pixel "
                     << (repeat ? "repeat" : "literal") << ", " << gap << " pixel(s) after it");
        PackedRow row = long_packet_near_the_end(channels, repeat, gap);
        TempDir dir;
        write_bytes(dir / "in.rei", row.file);
        RunResult r = run_pelvane(dir, {"in.rei", "out.frame"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(read_bytes(dir / "out.frame"),
                  frame(static_cast<uint16_t>(row.pixels.size() / channels), 1,
                        words_of(row.pixels, channels)));
      }
    }
  }
}

// Pixels in segments of 1, 2, 3 or 5 copies of a noise pixel.
Bytes segmented_pixels(size_t count, int channels, uint32_t seed) {
  static const size_t lengths[] = {1, 2, 1, 3, 1, 1, 5};
  Bytes source = noise(count * channels, seed);
  Bytes pixels;
  for (size_t at = 0, seg = 0; at < count; ++seg) {
    size_t k = std::min(count - at, lengths[seg % 7]);
    for (size_t i = 0; i < k; ++i)
      pixels.insert(pixels.end(), source.begin() + at * channels,
                    source.begin() + (at + 1) * channels);
    at += k;
  }
  return pixels;
}

// Greedy run-length packets: equal neighbours as repeats, the rest as
// literal runs of at most `longest` pixels.
Bytes run_length(const Bytes& pixels, int channels, size_t longest) {
  size_t count = pixels.size() / channels;
  auto same = [&](size_t a, size_t b) {
    return std::equal(pixels.begin() + a * channels, pixels.begin() + (a + 1) * channels,
                      pixels.begin() + b * channels);
  };
  Bytes out;
  for (size_t at = 0; at < count;) {
    size_t run = 1;
    while (at + run < count && run < 128 && same(at, at + run)) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.insert(out.end(), pixels.begin() + at * channels, pixels.begin() + (at + 1) * channels);
    } else {
      while (at + run < count && run < longest &&
             !(at + run + 1 < count && same(at + run, at + run + 1)))
        ++run;
      out.push_back(static_cast<uint8_t>(run - 1));
      out.insert(out.end(), pixels.begin() + at * channels, pixels.begin() + (at + run) * channels);
    }
    at += run;
  }
  return out;
}

// Sizes that leave every remainder after the converter's rounds of 4 and 8
// pixels, in all three pixel sizes and both encodings.
TEST_P(PelvaneFrame, ConvertsEveryPixelOfNoiseImagesOfOddSizes) {
  const uint16_t widths[] = {1, 3, 5, 7, 8, 9, 17, 61};
  const uint16_t height = 3;
  for (int channels : {1, 3, 4}) {
    for (uint16_t width : widths) {
      Bytes pixels = segmented_pixels(size_t{width} * height, channels, width * 31u + channels);
      const std::pair<const char*, Bytes> files[] = {
          {"raw", rei(width, height, static_cast<uint8_t>(channels), 0, pixels)},
          {"run-length", rei(width, height, static_cast<uint8_t>(channels), 1,
                             run_length(pixels, channels, width % 4 + 1))},
      };
      for (const auto& [encoding, file] : files) {
        SCOPED_TRACE(testing::Message()
                     << channels << " channel(s), width " << width << ", " << encoding);
        TempDir dir;
        write_bytes(dir / "in.rei", file);
        RunResult r = run_pelvane(dir, {"in.rei", "out.frame"}, {}, GetParam().program);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(read_bytes(dir / "out.frame"), frame(width, height, words_of(pixels, channels)));
      }
    }
  }
}

}  // namespace
}  // namespace pelvane_test
