// The stb image reader and writer, as Debian ships them, built for ozmos
// and for the host from the same source, on real PNG files: the demo's
// picture (8-bit RGB, 320x240), libpng's test image (RGBA, interlaced, with
// a dozen ancillary chunks the reader skips by seeking, reading a byte and
// pushing it back), and CMake's template icons (palette with transparency,
// RGBA, grey with alpha). Decoding, PNG encoding and the HDR path (pow and
// frexp) must give the host's bytes exactly. Where the 1 MiB heap cannot
// hold an image, the reader must say so rather than crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host_test::RunResult;

struct Picture {
  const char* name;
  std::string path;  // empty: the demo picture, rendered for the test
};

std::vector<Picture> pictures() {
  std::string icons = CMAKE_TEMPLATE_ICONS;
  return {{"demo picture", ""},
          {"libpng test image", LIBPNG_TEST_IMAGE},
          {"palette icon", icons + "/Logo.png"},
          {"RGBA icon", icons + "/ApplicationIcon.png"},
          {"grey-alpha icon", icons + "/SmallLogo.png"}};
}

class StbImage : public testing::Test {
 protected:
  host_test::TempDir dir{"ozmos-stb"};

  // The picture's path, rendering the demo picture when it is asked for.
  std::string path_of(const Picture& p) {
    if (!p.path.empty()) return p.path;
    std::string out = dir / "sample.png";
    if (!fs::exists(out)) {
      RunResult r = host_test::run_program({RENDER_SAMPLE, out});
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return out;
  }

  RunResult ozmos(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {host_test::staged("bin/ozrun"), OZMOS_PROG_STB_IMAGE};
    argv.insert(argv.end(), args.begin(), args.end());
    return host_test::run_program(argv);
  }

  RunResult host(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {HOST_PROG_STB_IMAGE};
    argv.insert(argv.end(), args.begin(), args.end());
    return host_test::run_program(argv);
  }
};

// The icons come with CMake and the test image with libpng-dev, both
// installed by scripts/install-deps.sh.
bool present(const std::string& path) {
  if (fs::exists(path)) return true;
  ADD_FAILURE() << path << " is missing: scripts/install-deps.sh installs it (cmake, libpng-dev)";
  return false;
}

TEST_F(StbImage, DecodesLikeTheHost) {
  for (const Picture& p : pictures()) {
    SCOPED_TRACE(p.name);
    std::string path = path_of(p);
    if (!present(path)) continue;
    RunResult ours = ozmos({"decode", path});
    RunResult theirs = host({"decode", path});
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    EXPECT_EQ(ours.status, 0) << ours.out << ours.err;
    EXPECT_GT(ours.out.size(), 100u);
    EXPECT_TRUE(ours.out == theirs.out)
        << "the pixels differ (" << ours.out.size() << " and " << theirs.out.size() << " bytes)";
  }
}

struct EncodeRow {
  const char* command;  // "png" or "hdr"
  size_t picture;       // index into pictures()
  int step;
};

TEST_F(StbImage, EncodesLikeTheHost) {
  const EncodeRow rows[] = {
      {"png", 0, 4}, {"png", 0, 2}, {"png", 1, 1}, {"png", 2, 1}, {"png", 3, 1}, {"png", 4, 3},
      {"hdr", 0, 4}, {"hdr", 1, 1}, {"hdr", 2, 1}, {"hdr", 3, 1}, {"hdr", 4, 1},
  };
  std::vector<Picture> all = pictures();
  for (const EncodeRow& row : rows) {
    const Picture& p = all[row.picture];
    SCOPED_TRACE(std::string(row.command) + " of " + p.name + ", step " + std::to_string(row.step));
    std::string path = path_of(p);
    if (!present(path)) continue;
    std::string ours_out = dir / "ours", theirs_out = dir / "theirs";
    std::string step = std::to_string(row.step);
    RunResult theirs = host({row.command, path, theirs_out, step});
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    RunResult ours = ozmos({row.command, path, ours_out, step});
    if (std::string(row.command) == "hdr" && row.picture == 0) {
      // 320x240x3 floats are 921,600 bytes: more than the heap can give
      // beside the 8-bit picture they come from.
      EXPECT_EQ(ours.status, 1);
      EXPECT_EQ(ours.out, "hdr: outofmem\n");
      continue;
    }
    EXPECT_EQ(ours.status, 0) << ours.out << ours.err;
    host_test::Bytes a = host_test::read_bytes(ours_out), b = host_test::read_bytes(theirs_out);
    EXPECT_GT(b.size(), 0u);
    EXPECT_TRUE(a == b) << "the files differ (" << a.size() << " and " << b.size() << " bytes)";
    fs::remove(ours_out);
    fs::remove(theirs_out);
  }
}

}  // namespace
