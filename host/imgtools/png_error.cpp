#include "png_error.h"

#include <cstdio>

namespace imgtools {

void png_record_error(png_structp png, png_const_charp message) {
  auto* slot = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(slot->text, sizeof slot->text, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, an odd but readable header) do not stop
// a conversion, and the tools print only what made them fail.
void png_ignore_warning(png_structp, png_const_charp) {}

}  // namespace imgtools
