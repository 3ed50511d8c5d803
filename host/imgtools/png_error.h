// What png_decode.cpp and png_encode.cpp share: libpng reports errors through a
// callback that must not return, so ours records the text and jumps back to
// the setjmp of the caller.
#pragma once

#include <png.h>

namespace imgtools {

struct PngErrorText {
  char text[256];
};

// libpng's error and warning callbacks; the error pointer is a PngErrorText.
[[noreturn]] void png_record_error(png_structp png, png_const_charp message);
void png_ignore_warning(png_structp png, png_const_charp message);

}  // namespace imgtools
