// rei-encode: PNG to REI, the input format of the ozmos converter.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "convert_channels.h"
#include "file_io.h"
#include "png_decode.h"
#include "rei_encode.h"
#include "rei_encode_arena.h"

namespace {

constexpr const char* USAGE = "Usage: rei-encode [--raw|--rle] [--channels 1|3|4] in.png out.rei\n";

// Keep this in step with the code: run sets the RLE default, parse_channels the accepted counts,
// and rei_default_channels the count used without --channels.
constexpr const char* HELP =
    "\n"
    "Converts a PNG image to REI, the image format pelvane reads.\n"
    "\n"
    "  --rle          run-length encoded payload (the default)\n"
    "  --raw          uncompressed payload\n"
    "  --channels N   bytes per pixel: 1 grey, 3 RGB, 4 RGB and a fourth byte\n"
    "                 (the PNG's alpha, or 255). Default: 1 for grey PNGs, 3 for\n"
    "                 colour PNGs, 4 for PNGs with alpha or a transparent colour.\n"
    "  --help         show this text and exit\n"
    "  --version      show the version and exit\n"
    "When an option is given twice, the last one counts.\n"
    "\n"
    "Every PNG colour type, bit depth and interlacing is read; 16-bit samples keep\n"
    "their high byte, palettes and 1, 2, 4-bit grey are expanded, gamma is not\n"
    "applied. Colour to grey uses (77 R + 150 G + 29 B + 128) >> 8; grey to colour\n"
    "copies the level to R, G and B. Alpha is carried, never blended.\n"
    "The output appears only when the conversion succeeds; an existing file is\n"
    "replaced atomically. A warning says so when pelvane's 1 MiB heap cannot hold\n"
    "what converting the file takes (the file is written all the same).\n"
    "\n"
    "Exit status: 0 success; 1 unreadable or malformed input, or output that\n"
    "cannot be written; 2 usage error.\n";

const imgtools::Cli CLI = {"rei-encode", USAGE, HELP};

// Compares whole strings, so "", "03" and "3x" are refused, and so is "2", which REI has no layout
// for. On false, `channels` keeps its old value.
bool parse_channels(const char* text, uint32_t& channels) {
  if (std::strcmp(text, "1") == 0)
    channels = 1;
  else if (std::strcmp(text, "3") == 0)
    channels = 3;
  else if (std::strcmp(text, "4") == 0)
    channels = 4;
  else
    return false;
  return true;
}

// The file is written all the same: the warning is about pelvane, not about
// the file.
void warn_if_too_large(const std::string& path, uint64_t file_size, uint32_t width, uint32_t height,
                       uint32_t channels) {
  // A raw 300 x 300 RGB file has 270012 bytes. Its read buffers, 64 to 512 KiB, take 983072 bytes,
  // the pixels 270008 and the RGB565 frame 180008: 1433088 in all, above 1048576, so the warning
  // is printed.
  const uint64_t need = imgtools::pelvane_arena_bytes(file_size, width, height, channels);
  if (need <= imgtools::PELVANE_ARENA_SIZE) return;
  std::fprintf(stderr,
               "%s: warning: %s is too large for pelvane to convert: a %ux%u image of %u "
               "channels in a %llu-byte file needs %llu bytes of its %llu-byte heap\n",
               CLI.name, path.c_str(), width, height, channels,
               static_cast<unsigned long long>(file_size), static_cast<unsigned long long>(need),
               static_cast<unsigned long long>(imgtools::PELVANE_ARENA_SIZE));
}

// Parses the arguments, then reads, decodes, converts, encodes and writes, returning a status at
// the first step that fails. `error` is shared by the file steps; the path reported with it is the
// input's for reading and decoding, the output's for writing.
int run(int argc, char** argv) {
  imgtools::ReiCompression compression = imgtools::ReiCompression::RLE;
  uint32_t channels = 0;  // 0: follow the PNG
  std::vector<std::string> paths;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Asked before the option tests, so an argument it takes is never compared with an option
    // name.
    if (imgtools::take_operand(arg, options_done, paths)) {
      continue;
    } else if (std::strcmp(arg, "--raw") == 0) {
      compression = imgtools::ReiCompression::RAW;
    } else if (std::strcmp(arg, "--rle") == 0) {
      compression = imgtools::ReiCompression::RLE;
    } else if (std::strcmp(arg, "--channels") == 0 || std::strncmp(arg, "--channels=", 11) == 0) {
      // "--channels" is 10 characters long, so arg[10] is either '=' or the terminating zero. With
      // '=' the value starts at arg + 11, possibly empty, which parse_channels refuses; otherwise
      // the next argument is consumed, and null means there was none.
      const char* value = arg[10] == '=' ? arg + 11 : (i + 1 < argc ? argv[++i] : nullptr);
      if (!value) return imgtools::usage_error(CLI, "--channels needs a value (1, 3 or 4)");
      if (!parse_channels(value, channels))
        return imgtools::usage_error(
            CLI, std::string("invalid channel count '") + value + "' (1, 3 or 4)");
    } else {
      return imgtools::other_option(CLI, arg);
    }
  }
  // paths[0] and paths[1] are read without a further check, so this has to come first.
  if (int status = imgtools::check_operands(CLI, paths)) return status;
  const std::string& in_path = paths[0];
  const std::string& out_path = paths[1];

  std::vector<uint8_t> file;
  std::string error;
  if (!imgtools::read_file(in_path, file, error))
    return imgtools::file_failure(CLI, in_path, error);
  imgtools::Image image;
  if (!imgtools::png_decode(file, image, error)) return imgtools::file_failure(CLI, in_path, error);
  // parse_channels never yields 0, so 0 here can only mean that no --channels was given.
  if (channels == 0) channels = imgtools::rei_default_channels(image.channels);
  // rei_encode checks nothing itself: the channel count must already be 1, 3 or 4, and width and
  // height fit its 16-bit fields because png_decode refuses anything above 65535.
  const std::vector<uint8_t> rei =
      imgtools::rei_encode(imgtools::convert_channels(image, channels), compression);
  if (!imgtools::write_file_atomic(out_path, rei, error))
    return imgtools::file_failure(CLI, out_path, error);
  // Takes the converted channel count, not the PNG's, since that is what pelvane will decode.
  warn_if_too_large(out_path, rei.size(), image.width, image.height, channels);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return imgtools::run_guarded(CLI, run, argc, argv); }
