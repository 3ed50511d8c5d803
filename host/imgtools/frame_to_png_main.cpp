// frame-to-png: a VFR1 frame (what pelvane writes) to an 8-bit RGB PNG.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "file_io.h"
#include "frame_read.h"
#include "png_write.h"

namespace {

constexpr const char* k_usage = "Usage: frame-to-png in.frame out.png\n";

constexpr const char* k_help =
    "\n"
    "Converts a VFR1 frame (RGB565 pixels, as pelvane writes them) to an 8-bit RGB\n"
    "PNG. Each 5- or 6-bit field is widened by repeating its top bits, so 0 stays\n"
    "0 and a full field becomes 255. A malformed frame (bad magic, a format other\n"
    "than 1, zero width or height, data_size other than width x height x 2, missing\n"
    "or trailing bytes) is refused.\n"
    "The output appears only when the conversion succeeds; an existing file is\n"
    "replaced atomically.\n"
    "\n"
    "  --help   show this text and exit\n"
    "\n"
    "Exit status: 0 success; 1 unreadable or malformed input, or output that\n"
    "cannot be written; 2 usage error.\n";

int usage_error(const std::string& what) {
  std::fprintf(stderr, "frame-to-png: %s\n%sTry 'frame-to-png --help'.\n", what.c_str(), k_usage);
  return 2;
}

int failure(const std::string& path, const std::string& what) {
  std::fprintf(stderr, "frame-to-png: %s: %s\n", path.c_str(), what.c_str());
  return 1;
}

int run(int argc, char** argv) {
  std::vector<std::string> paths;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options_done || arg[0] != '-' || arg[1] == '\0') {
      paths.emplace_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      options_done = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      std::fputs(k_usage, stdout);
      std::fputs(k_help, stdout);
      return 0;
    } else {
      return usage_error(std::string("unknown option '") + arg + "'");
    }
  }
  if (paths.size() != 2)
    return usage_error(paths.size() < 2 ? "missing file operand" : "too many file operands");
  const std::string& in_path = paths[0];
  const std::string& out_path = paths[1];

  std::vector<uint8_t> file;
  std::string error;
  if (!imgtools::read_file(in_path, file, error)) return failure(in_path, error);
  imgtools::Image rgb;
  if (!imgtools::frame_decode(file, rgb, error)) return failure(in_path, error);
  std::vector<uint8_t> png;
  if (!imgtools::png_encode(rgb, png, error)) return failure(out_path, error);
  if (!imgtools::write_file_atomic(out_path, png, error)) return failure(out_path, error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("frame-to-png: out of memory\n", stderr);
    return 1;
  }
}
