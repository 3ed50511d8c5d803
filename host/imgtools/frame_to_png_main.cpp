// frame-to-png: a VFR1 frame (what pelvane writes) to an 8-bit RGB PNG.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "file_io.h"
#include "frame_decode.h"
#include "png_encode.h"

namespace {

constexpr const char* USAGE = "Usage: frame-to-png in.frame out.png\n";

constexpr const char* HELP =
    "\n"
    "Converts a VFR1 frame (RGB565 pixels, as pelvane writes them) to an 8-bit RGB\n"
    "PNG. Each 5- or 6-bit field is widened by repeating its top bits, so 0 stays\n"
    "0 and a full field becomes 255. A malformed frame (bad magic, a format other\n"
    "than 1, zero width or height, data_size other than width x height x 2, missing\n"
    "or trailing bytes) is refused.\n"
    "The output appears only when the conversion succeeds; an existing file is\n"
    "replaced atomically.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Exit status: 0 success; 1 unreadable or malformed input, or output that\n"
    "cannot be written; 2 usage error.\n";

const imgtools::Cli CLI = {"frame-to-png", USAGE, HELP};

// Reads, decodes, encodes and writes in turn, returning at the first failure. The PNG is complete
// in memory before the output path is touched, so a bad frame leaves an existing output file
// alone.
int run(int argc, char** argv) {
  std::vector<std::string> paths;
  // Lives outside the loop because take_operand sets it at "--" and must see it again for the
  // later arguments.
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    if (!imgtools::take_operand(argv[i], options_done, paths))
      return imgtools::other_option(CLI, argv[i]);
  }
  // Must come before paths is indexed: a zero status means that both elements exist.
  if (int status = imgtools::check_operands(CLI, paths)) return status;
  const std::string& in_path = paths[0];
  const std::string& out_path = paths[1];

  std::vector<uint8_t> file;
  std::string error;
  if (!imgtools::read_file(in_path, file, error))
    return imgtools::file_failure(CLI, in_path, error);
  imgtools::Image rgb;
  // A decoding error names the input file, while an encoding error below names the output.
  if (!imgtools::frame_decode(file, rgb, error)) return imgtools::file_failure(CLI, in_path, error);
  std::vector<uint8_t> png;
  if (!imgtools::png_encode(rgb, png, error)) return imgtools::file_failure(CLI, out_path, error);
  if (!imgtools::write_file_atomic(out_path, png, error))
    return imgtools::file_failure(CLI, out_path, error);
  return 0;
}

}  // namespace

// The vectors and strings in run can throw std::bad_alloc, which the guard turns into an exit
// status.
int main(int argc, char** argv) { return imgtools::run_guarded(CLI, run, argc, argv); }
