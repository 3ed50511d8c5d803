// convert-all under ozrun: several real images, a broken one among them,
// converted a few at a time by pelvane processes; each frame must be the
// one pelvane makes when run by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/files.h"
#include "support/process.h"
#include "support/rei_file.h"
#include "support/temp_dir.h"

using host_test::Bytes;
using host_test::read_bytes;
using host_test::rei;
using host_test::run_program;
using host_test::staged;
using host_test::TempDir;
using host_test::write_bytes;

namespace {

// A linear congruential generator: the state wraps modulo 2^32 and bits 16 to 23 of each new state
// become a byte. Seed 1 gives 1103527590, so the first byte is 198. Equal seeds give equal pixels
// in each run.
Bytes noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return out;
}

// Sorted because images converted side by side may finish in any order. A final newline adds no
// empty line.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

TEST(ConvertAll, ConvertsEveryImageAFewAtATime) {
  TempDir dir;
  const std::string ozrun = staged("bin/ozrun"), pelvane = staged("ozmos/bin/pelvane");
  struct Image {
    std::string name;
    Bytes content;
  };
  // The uncompressed payloads must hold as many bytes as their first three arguments multiplied: 7
  // * 5 * 1 = 35 for grey.rei. The run-length one unpacks to six pixels, 3 repeated and 3 literal.
  const Image images[] = {
      {"grey.rei", rei(7, 5, 1, 0, noise(35, 1))},
      {"rgb.rei", rei(16, 9, 3, 0, noise(16 * 9 * 3, 2))},
      {"rgba.rei", rei(3, 3, 4, 0, noise(36, 3))},
      {"broken.rei", {0x00, 0x49, 0x45, 0x52, 1}},
      // Run-length: one pixel three times, then three literal pixels.
      {"runs.rei", rei(6, 1, 3, 1, {0xfe, 9, 8, 7, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"noext", rei(2, 2, 1, 0, {1, 2, 3, 4})},
  };
  std::vector<std::string> args{ozrun, staged("ozmos/bin/convert-all"), "-j", "2"};
  for (const Image& image : images) {
    write_bytes(dir / image.name, image.content);
    args.push_back(image.name);
  }
  host_test::RunResult r = run_program(args, {"", dir.path(), std::nullopt});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(sorted_lines(r.out), (std::vector<std::string>{
                                     "5 converted, 1 failed",
                                     "broken.rei: failed (status 1): pelvane: decode failed",
                                     "grey.rei -> grey.frame: ok",
                                     "noext -> noext.frame: ok",
                                     "rgb.rei -> rgb.frame: ok",
                                     "rgba.rei -> rgba.frame: ok",
                                     "runs.rei -> runs.frame: ok",
                                 }))
      << r.out;
  // Sorting lost the order, so this checks that the summary comes last. The search starts before
  // the final newline and finds the one ending the previous line.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "5 converted, 1 failed\n");

  // The same frames as pelvane's own, run one at a time.
  for (const Image& image : images) {
    if (image.name == "broken.rei") continue;
    // A final ".rei" is replaced and any other name is extended: "grey.rei" gives "grey.frame",
    // "noext" gives "noext.frame".
    std::string frame = image.name.ends_with(".rei")
                            ? image.name.substr(0, image.name.size() - 4) + ".frame"
                            : image.name + ".frame";
    host_test::RunResult alone =
        run_program({ozrun, pelvane, image.name, "alone.frame"}, {"", dir.path(), std::nullopt});
    // Each round reuses alone.frame, so a failed run must stop the test here, or the previous
    // image's frame would be compared.
    ASSERT_EQ(alone.status, 0) << image.name << alone.out;
    EXPECT_EQ(read_bytes(dir / frame), read_bytes(dir / "alone.frame")) << image.name;
    // Two empty results would pass the comparison above.
    EXPECT_FALSE(read_bytes(dir / frame).empty()) << image.name;
  }
  // 6 + 5 + 1 = 12 entries, so a partial frame or a leftover temporary file also fails.
  EXPECT_EQ(host_test::list_dir(dir.path()).size(), std::size(images) + 5 + 1)
      << "the images, five frames and pelvane's own last one; none for the broken image";
}

TEST(ConvertAll, AllConvertedAndUsage) {
  TempDir dir;
  const std::string ozrun = staged("bin/ozrun"), tool = staged("ozmos/bin/convert-all");
  write_bytes(dir / "one.rei", rei(1, 1, 1, 0, {200}));
  host_test::RunResult ok = run_program({ozrun, tool, "one.rei"}, {"", dir.path(), std::nullopt});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "one.rei -> one.frame: ok\n1 converted, 0 failed\n");
  // No image, a job count of zero, and an unknown option. The first element names its type because
  // the loop deduces the list's type from it.
  for (std::vector<std::string> bad :
       {std::vector<std::string>{}, {"-j", "0", "one.rei"}, {"-x"}}) {
    std::vector<std::string> args{ozrun, tool};
    args.insert(args.end(), bad.begin(), bad.end());
    host_test::RunResult usage = run_program(args, {"", dir.path(), std::nullopt});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "Usage: convert-all [-j N] [-p PELVANE] IMAGE...\n");
  }
  // A converter that cannot be started counts as a failed image, with status 1, not as a usage
  // error with status 2.
  host_test::RunResult no_pelvane =
      run_program({ozrun, tool, "-p", "nowhere", "one.rei"}, {"", dir.path(), std::nullopt});
  EXPECT_EQ(no_pelvane.status, 1);
  EXPECT_EQ(no_pelvane.out, "one.rei: cannot start nowhere (error -2)\n0 converted, 1 failed\n");
}
