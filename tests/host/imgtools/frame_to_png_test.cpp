// frame-to-png as a program: well-formed frames become 8-bit RGB PNGs with
// bit-replicated fields; malformed ones are refused and leave nothing behind.
#include <map>
#include <regex>
#include <tuple>

#include "support.h"

namespace {

using imgtest::Bytes;

// Runs the staged frame-to-png program on frames assembled byte by byte and judges it by exit
// status, error text and the files it leaves. The helpers build a little-endian header and pixel
// words, a test writes them into the scratch directory, and convert() runs the tool on them.
// Accepted output is decoded again and compared with the source words; for refusals the directory
// listing is taken before and after the run. Each listing must be taken after the input is
// written, or the input itself would count as a change.
class FrameToPng : public imgtest::ScratchTest {
 protected:
  imgtest::RunResult convert(const std::vector<std::string>& args) {
    return imgtest::run_staged("bin/frame-to-png", args);
  }
};

// Low byte first; bits above the sixteenth are dropped by the casts, so callers must pass values
// below 65536.
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// The low half goes first, which keeps the whole value little-endian: 12 becomes 0C 00 00 00.
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Builds a 16-byte header (4 magic, 2 + 2 size, 4 format, 4 data_size) followed by the words.
// Nothing checks that the words fit the stated size, so a caller can make a frame whose header and
// contents disagree.
Bytes frame(uint32_t width, uint32_t height, const std::vector<uint16_t>& words,
            uint32_t format = 1, int64_t data_size = -1) {
  Bytes b = {'V', 'F', 'R', '1'};
  put16(b, width);
  put16(b, height);
  put32(b, format);
  // A negative data_size asks for the matching value, such as 12 for 3 x 2; any other value is
  // written as given, even if wrong.
  put32(b, data_size < 0 ? width * height * 2 : static_cast<uint32_t>(data_size));
  for (uint16_t w : words) put16(b, w);
  return b;
}

// What widening a field of `bits` bits to 8 must keep, checked over the
// widened value of every field value the frame used: 0 stays 0, the largest
// field becomes 255, the field is the top of its widened byte (so converting
// back by truncation, as pelvane does, gives the field again), and a larger
// field never gives a smaller byte.
void expect_widening_properties(const char* field, uint32_t bits,
                                const std::map<uint32_t, uint8_t>& widened) {
  SCOPED_TRACE(field);
  const uint32_t largest = (1u << bits) - 1;
  // This must stop the function on failure, because at() below throws for a missing key.
  ASSERT_EQ(widened.size(), largest + 1) << "the frame covers every field value";
  EXPECT_EQ(widened.at(0), 0);
  EXPECT_EQ(widened.at(largest), 255);
  // Starts below every byte, so that field 0 widening to 0 passes the strict comparison.
  int previous = -1;
  // A std::map iterates in ascending key order, so comparing each byte with the one before is
  // enough to prove the order of all of them.
  for (const auto& [value, byte] : widened) {
    // For a 5-bit field of 16 the widened byte is 132, and 132 >> 3 is 16 again.
    EXPECT_EQ(byte >> (8 - bits), value) << "field " << value;
    EXPECT_GT(byte, previous) << "field " << value;
    previous = byte;
  }
}

TEST_F(FrameToPng, WidensEveryFieldByBitReplication) {
  // Fixed words whose widened colours are known by hand, then words that walk
  // every red, green and blue field value, checked by the properties above.
  struct Known {
    uint16_t word;
    uint8_t r, g, b;
  };
  // The bytes come from repeating a field's top bits below it. In 0x8410 red is 10000, giving
  // 10000100 = 132, and green is 100000, giving 10000010 = 130.
  const Known known[] = {
      {0x0000, 0, 0, 0},   {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0}, {0x07E0, 0, 255, 0},
      {0x001F, 0, 0, 255}, {0x8410, 132, 130, 132}, {0x0821, 8, 4, 8},   {0x7BEF, 123, 125, 123},
  };
  struct Row {
    uint32_t width, height;
  };
  // The first two sizes hold known words only and 3 x 5 adds seven walking ones. 17 x 9 (153
  // words) and 301 x 2 (602 words) both pass the 72 needed for the property checks.
  const Row sizes[] = {{1, 1}, {8, 1}, {3, 5}, {17, 9}, {301, 2}};
  for (const Row& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const size_t n = size_t{size.width} * size.height;
    std::vector<uint16_t> words(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t k = static_cast<uint32_t>(i < std::size(known) ? 0 : i - std::size(known));
      // Any 64 consecutive k cover all green values and cover red and blue twice. Blue runs
      // downwards, so it differs from red in every walking word and swapped channels show up: k =
      // 33 gives red 1, green 33, blue 30.
      words[i] = i < std::size(known)
                     ? known[i].word
                     : static_cast<uint16_t>((k % 32) << 11 | (k % 64) << 5 | (31 - k % 32));
    }
    imgtest::write_bytes(path("in.frame"), frame(size.width, size.height, words));
    const imgtest::RunResult run = convert({path("in.frame"), path("out.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const imgtest::RgbPng png = imgtest::read_rgb_png(imgtest::read_bytes(path("out.png")));
    ASSERT_TRUE(png.ok) << png.why;
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, 2) << "RGB without alpha";
    EXPECT_EQ(png.width, size.width);
    EXPECT_EQ(png.height, size.height);
    // Guards the loop below, which indexes three bytes per word without a check.
    ASSERT_EQ(png.rgb.size(), n * 3);

    std::map<uint32_t, uint8_t> red, green, blue;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* rgb = &png.rgb[3 * i];
      if (i < std::size(known)) {
        EXPECT_EQ(rgb[0], known[i].r) << "word " << i;
        EXPECT_EQ(rgb[1], known[i].g) << "word " << i;
        EXPECT_EQ(rgb[2], known[i].b) << "word " << i;
      }
      // The same field value must widen the same way wherever it stands.
      const uint16_t w = words[i];
      for (auto [map, value, byte] :
           {std::tuple{&red, w >> 11, rgb[0]}, std::tuple{&green, (w >> 5) & 63, rgb[1]},
            std::tuple{&blue, w & 31, rgb[2]}}) {
        // emplace() keeps an entry that is already there, so at->second is the byte first seen for
        // this value and a later, different byte fails.
        auto [at, fresh] = map->emplace(value, byte);
        EXPECT_TRUE(fresh || at->second == byte) << "word " << i << " field " << value;
      }
    }
    // Only the largest frame holds every field value (8 known words, then at
    // least 64 walking ones).
    if (n >= std::size(known) + 64) {
      expect_widening_properties("red", 5, red);
      expect_widening_properties("green", 6, green);
      expect_widening_properties("blue", 5, blue);
    }
  }
}

TEST_F(FrameToPng, RefusesMalformedFrames) {
  const std::vector<uint16_t> six(6, 0x1234);  // a 3 x 2 frame's words
  Bytes bad_magic = frame(3, 2, six);
  bad_magic[3] = '2';
  Bytes reversed_magic = frame(3, 2, six);
  std::swap(reversed_magic[0], reversed_magic[3]);
  std::swap(reversed_magic[1], reversed_magic[2]);
  Bytes truncated = frame(3, 2, six);
  truncated.pop_back();
  Bytes trailing = frame(3, 2, six);
  trailing.push_back(0);
  const Bytes header_only = frame(3, 2, {});
  const Bytes whole = frame(3, 2, six);
  const Bytes short_header(whole.begin(), whole.begin() + 15);
  struct Row {
    const char* name;
    Bytes file;
    std::string message;
  };
  // The rows with a wrong data_size carry exactly that many bytes, 10 or 14, so the mismatch with
  // 3 x 2 x 2 = 12 is the only thing wrong with them.
  const Row rows[] = {
      {"empty", {}, "truncated frame header (0 of 16 bytes)"},
      {"15-byte header", short_header, "truncated frame header (15 of 16 bytes)"},
      {"bad magic", bad_magic, "bad magic"},
      {"magic in reverse order", reversed_magic, "bad magic"},
      {"format 0", frame(3, 2, six, 0), "unsupported pixel format 0"},
      {"format 2", frame(3, 2, six, 2), "unsupported pixel format 2"},
      {"width 0", frame(0, 2, {}), "zero image size"},
      {"height 0", frame(3, 0, {}), "zero image size"},
      {"data_size one word short", frame(3, 2, {1, 2, 3, 4, 5}, 1, 10),
       "data_size 10 does not match"},
      {"data_size one word long", frame(3, 2, {1, 2, 3, 4, 5, 6, 7}, 1, 14),
       "data_size 14 does not match"},
      {"data_size wrapped", frame(65535, 65535, {}, 1, 0xFFFE0002u),
       "does not match 65535 x 65535 x 2 = 8589672450"},
      {"no pixel data", header_only, "truncated pixel data (0 bytes, expected 12)"},
      {"one byte short", truncated, "truncated pixel data (11 bytes, expected 12)"},
      {"one byte over", trailing, "trailing bytes after pixel data (13 bytes, expected 12)"},
  };
  // Both are made before any listing is taken, so they count as expected entries; the usage rows
  // further down use them.
  imgtest::write_bytes(path("good.frame"), frame(3, 2, six));
  std::filesystem::create_directory(path("a-directory"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    imgtest::write_bytes(path("in.frame"), row.file);
    // Taken once in.frame exists, so a leftover out.png or temporary file is the difference that
    // would show.
    const std::set<std::string> before = entries();
    const imgtest::RunResult run = convert({path("in.frame"), path("out.png")});
    EXPECT_EQ(run.status, 1);
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(run.err.rfind("frame-to-png: " + path("in.frame").string() + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(entries(), before);
  }

  struct UsageRow {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Mistakes in the command line itself exit with 2; files that cannot be opened or written exit
  // with 1, like the malformed frames above.
  const UsageRow usage_rows[] = {
      {"no operands", {}, 2, "missing file operand"},
      {"three operands",
       {path("good.frame"), path("a.png"), path("b.png")},
       2,
       "too many file operands"},
      {"unknown option", {"-x", path("good.frame"), path("a.png")}, 2, "unknown option '-x'"},
      {"missing input",
       {path("missing.frame"), path("a.png")},
       1,
       "missing.frame: No such file or directory"},
      {"output directory missing",
       {path("good.frame"), path("nowhere/a.png")},
       1,
       "nowhere/a.png: No such file or directory"},
      {"output is a directory",
       {path("good.frame"), path("a-directory")},
       1,
       "a-directory: Is a directory"},
  };
  for (const UsageRow& row : usage_rows) {
    SCOPED_TRACE(row.name);
    const std::set<std::string> before = entries();
    const imgtest::RunResult run = convert(row.args);
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(run.err.rfind("frame-to-png: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(entries(), before);
  }

  // A refused frame leaves an existing output as it was.
  imgtest::write_bytes(path("out.png"), Bytes{'o', 'l', 'd'});
  // This frame has a valid header and lacks only its last byte, so the refusal comes from the
  // pixel data, not from the header.
  imgtest::write_bytes(path("in.frame"), truncated);
  EXPECT_EQ(convert({path("in.frame"), path("out.png")}).status, 1);
  EXPECT_EQ(imgtest::read_bytes(path("out.png")), (Bytes{'o', 'l', 'd'}));
}

TEST_F(FrameToPng, HelpExitsZero) {
  const imgtest::RunResult run = convert({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Usage: frame-to-png in.frame out.png\n", 0), 0u);
}

TEST_F(FrameToPng, VersionNamesTheToolAndExitsZero) {
  const imgtest::RunResult run = convert({"--version"});
  EXPECT_EQ(run.status, 0);
  // regex_match() must match the whole output, so extra text or a missing newline fails.
  EXPECT_TRUE(std::regex_match(run.out, std::regex("frame-to-png [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << run.out;
}

}  // namespace
