// pelvane <input.rei> <output.frame>: converts a REI image into a VFR1 frame
// of RGB565 pixels. One pass, no retries: load, decode, convert, write. Exit
// status 0 on success (nothing printed), 1 on any failure with one line on
// standard output.
#include <stdio.h>
#include <stdlib.h>

#include "frame_write.h"
#include "load_file.h"
#include "rei_decode.h"
#include "rgb565_convert.h"

namespace {

bool present(const char* arg) { return arg && arg[0] != '\0'; }

int decode_failed() {
  puts("pelvane: decode failed");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first two arguments count; nothing is opened until both pass.
  if (argc < 3 || !present(argv[1]) || !present(argv[2])) {
    puts("Usage: pelvane <input.rei> <output.frame>");
    return 1;
  }

  uint8_t* file = nullptr;
  uint32_t file_size = 0;
  if (load_file(argv[1], &file, &file_size) != 0) return decode_failed();

  ReiHeader header;
  uint8_t* pixels = nullptr;
  if (rei_decode(file, file_size, &header, &pixels) != 0) {
    free(file);
    return decode_failed();
  }

  uint16_t* rgb = rgb565_convert(pixels, header.channels, header.width, header.height);
  free(pixels);
  free(file);
  if (!rgb) return decode_failed();

  int written = frame_write(argv[2], header.width, header.height, rgb);
  free(rgb);
  if (written != 0) {
    printf("pelvane: frame write failed (%s)\n", argv[2]);
    return 1;
  }
  return 0;
}
