/* The stb image reader (with its stdio loader) and image writer, built as
 * Debian ships them, in their default configuration, for ozmos and for the
 * host alike. A host test runs both builds on the same PNG files and wants
 * the same bytes from each.
 *   decode IN.png             "W H N\n" and the pixels, on standard output
 *   png IN.png OUT.png STEP   every STEP-th pixel of every STEP-th row of
 *                             IN, written as a PNG
 *   hdr IN.png OUT.hdr STEP   the same through stbi_loadf (8-bit values
 *                             made linear by pow), written as Radiance HDR
 * Status 0, or 1 with the reader's reason on standard output. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Keeps every step-th pixel of every step-th row, in place: each pixel
 * moves to an index no later than its own. */
static void subsample(unsigned char *pixels, int *w, int *h, size_t pixel_bytes, int step) {
  int out_w = (*w + step - 1) / step, out_h = (*h + step - 1) / step;
  for (int y = 0; y < out_h; ++y)
    for (int x = 0; x < out_w; ++x)
      memmove(pixels + ((size_t)y * out_w + x) * pixel_bytes,
              pixels + ((size_t)y * step * *w + (size_t)x * step) * pixel_bytes, pixel_bytes);
  *w = out_w;
  *h = out_h;
}

static int fail(const char *what) {
  printf("%s: %s\n", what, stbi_failure_reason() ? stbi_failure_reason() : "no reason");
  return 1;
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  int w, h, n;
  if (strcmp(argv[1], "decode") == 0) {
    unsigned char *pixels = stbi_load(argv[2], &w, &h, &n, 0);
    if (!pixels) return fail("decode");
    printf("%d %d %d\n", w, h, n);
    size_t size = (size_t)w * h * n;
    if (fwrite(pixels, 1, size, stdout) != size) return 3;
    return 0;
  }
  if (argc != 5) return 2;
  int step = atoi(argv[4]);
  if (step < 1) return 2;
  if (strcmp(argv[1], "png") == 0) {
    unsigned char *pixels = stbi_load(argv[2], &w, &h, &n, 0);
    if (!pixels) return fail("png");
    subsample(pixels, &w, &h, (size_t)n, step);
    return stbi_write_png(argv[3], w, h, n, pixels, w * n) ? 0 : 1;
  }
  if (strcmp(argv[1], "hdr") == 0) {
    float *values = stbi_loadf(argv[2], &w, &h, &n, 0);
    if (!values) return fail("hdr");
    subsample((unsigned char *)values, &w, &h, (size_t)n * sizeof(float), step);
    return stbi_write_hdr(argv[3], w, h, n, values) ? 0 : 1;
  }
  return 2;
}
