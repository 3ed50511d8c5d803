// frame-to-png as a program: well-formed frames become 8-bit RGB PNGs with
// bit-replicated fields; malformed ones are refused and leave nothing behind.
#include <regex>

#include "support.h"

namespace {

using imgtest::Bytes;

class FrameToPng : public imgtest::ScratchTest {
 protected:
  imgtest::RunResult convert(const std::vector<std::string>& args) {
    return imgtest::run_staged("bin/frame-to-png", args);
  }
};

void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

Bytes frame(uint32_t width, uint32_t height, const std::vector<uint16_t>& words,
            uint32_t format = 1, int64_t data_size = -1) {
  Bytes b = {'V', 'F', 'R', '1'};
  put16(b, width);
  put16(b, height);
  put32(b, format);
  put32(b, data_size < 0 ? width * height * 2 : static_cast<uint32_t>(data_size));
  for (uint16_t w : words) put16(b, w);
  return b;
}

TEST_F(FrameToPng, WidensEveryFieldByBitReplication) {
  // Fixed words whose widened colours are known by hand, then random ones.
  struct Known {
    uint16_t word;
    uint8_t r, g, b;
  };
  const Known known[] = {
      {0x0000, 0, 0, 0},   {0xFFFF, 255, 255, 255}, {0xF800, 255, 0, 0}, {0x07E0, 0, 255, 0},
      {0x001F, 0, 0, 255}, {0x8410, 132, 130, 132}, {0x0821, 8, 4, 8},   {0x7BEF, 123, 125, 123},
  };
  struct Row {
    uint32_t width, height;
  };
  const Row sizes[] = {{1, 1}, {8, 1}, {3, 5}, {17, 9}, {301, 2}};
  imgtest::Lcg rng{7};
  for (const Row& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const size_t n = size_t{size.width} * size.height;
    std::vector<uint16_t> words(n);
    Bytes expected(n * 3);
    for (size_t i = 0; i < n; ++i) {
      if (i < std::size(known)) {
        words[i] = known[i].word;
        expected[3 * i] = known[i].r;
        expected[3 * i + 1] = known[i].g;
        expected[3 * i + 2] = known[i].b;
        continue;
      }
      words[i] = static_cast<uint16_t>(rng.next());
      const uint32_t r5 = words[i] >> 11, g6 = (words[i] >> 5) & 63, b5 = words[i] & 31;
      expected[3 * i] = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
      expected[3 * i + 1] = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
      expected[3 * i + 2] = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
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
    EXPECT_TRUE(png.rgb == expected);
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
  imgtest::write_bytes(path("good.frame"), frame(3, 2, six));
  std::filesystem::create_directory(path("a-directory"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    imgtest::write_bytes(path("in.frame"), row.file);
    const std::set<std::string> before = entries();
    const imgtest::RunResult run = convert({path("in.frame"), path("out.png")});
    EXPECT_EQ(run.status, 1);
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
  EXPECT_TRUE(std::regex_match(run.out, std::regex("frame-to-png [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << run.out;
}

}  // namespace
