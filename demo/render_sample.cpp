// Renders the demo's sample picture, a dusk landscape (sky, sun, stars,
// mountains, pines and a lake with the scene's reflection), to an 8-bit RGB
// PNG. The picture is computed, not loaded, so the project owns every pixel;
// the same binary always writes the same file.
//
// 320 x 240 keeps the converter within its 1 MiB arena: the REI file stays
// under 256 KiB even raw (230,412 bytes), so loading takes at most the 64, 128
// and 256 KiB buffers (458,776 arena bytes), plus 230,408 for the decoded
// pixels and 153,608 for the RGB565 words: 842,792 of 1,048,576.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "file_io.h"
#include "png_encode.h"

namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int HORIZON = 172;  // first row of the lake
constexpr double PI = 3.14159265358979323846;

struct Colour {
  double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double smoothstep(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

constexpr Colour ZENITH{18, 22, 68};
constexpr Colour MID_SKY{118, 70, 130};
constexpr Colour LOW_SKY{250, 150, 84};
constexpr Colour SUN{255, 236, 170};
constexpr double SUN_X = 212, SUN_Y = 106, SUN_RADIUS = 20;

// Ridge heights (rows) of the two mountain ranges at column x.
double far_ridge(double x) {
  return 118 + 16 * std::sin(x * 0.021 + 0.7) + 9 * std::sin(x * 0.057 + 2.1) +
         4 * std::sin(x * 0.13);
}
double near_ridge(double x) {
  return 150 + 10 * std::sin(x * 0.016 + 3.0) + 6 * std::sin(x * 0.043 + 0.4) +
         2.5 * std::sin(x * 0.11 + 1.3);
}

// A small deterministic hash for the star field.
uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

Colour sky(double x, double y) {
  const double t = y / HORIZON;
  Colour c = t < 0.55 ? mix(ZENITH, MID_SKY, t / 0.55) : mix(MID_SKY, LOW_SKY, (t - 0.55) / 0.45);
  const double d = std::hypot(x - SUN_X, y - SUN_Y);
  c = mix(c, SUN, 0.85 * std::exp(-std::max(0.0, d - SUN_RADIUS) / 38.0));
  if (d < SUN_RADIUS) c = mix(c, SUN, smoothstep(SUN_RADIUS, SUN_RADIUS - 1.5, d));
  // Stars: sparse, only in the dark upper sky, brighter the higher they are.
  const uint32_t h = hash(static_cast<uint32_t>(y) * 977u + static_cast<uint32_t>(x));
  if (y < 80 && h % 197 == 0)
    c = mix(c, Colour{255, 250, 235}, (1 - y / 80) * (0.5 + (h >> 24) / 512.0));
  return c;
}

// Pine trees standing on the near ridge: (column, height).
constexpr int PINES[][2] = {{18, 30},  {31, 22},  {44, 36},  {58, 26}, {252, 28},
                            {266, 40}, {281, 24}, {296, 34}, {309, 27}};

bool in_pine(double x, double y) {
  for (const auto& pine : PINES) {
    const double base = near_ridge(pine[0]) + 2;
    const double top = base - pine[1];
    if (y < top || y > base) continue;
    const double along = (y - top) / pine[1];
    // Three stacked tiers, each widening downward, and a short trunk.
    const double tier = std::fmod(along * 3, 1.0);
    const double half_width = 1 + pine[1] * 0.24 * (0.35 + 0.65 * tier) * (0.55 + along * 0.45);
    if (std::abs(x - pine[0]) <= half_width) return true;
  }
  return false;
}

// The scene above the water line.
Colour land(double x, double y) {
  constexpr Colour far_rock{96, 62, 118};
  constexpr Colour near_rock{42, 30, 64};
  constexpr Colour pine{22, 26, 40};
  if (in_pine(x, y)) return pine;
  if (y >= near_ridge(x)) return mix(near_rock, Colour{30, 22, 48}, (y - near_ridge(x)) / 24);
  if (y >= far_ridge(x)) {
    // Haze: the far range fades into the glowing sky near its foot.
    const double haze = smoothstep(far_ridge(x), HORIZON, y) * 0.45;
    return mix(far_rock, LOW_SKY, haze);
  }
  return sky(x, y);
}

Colour lake(double x, double y) {
  const double depth = y - HORIZON;  // 0 at the shore
  // Mirror across the shore line, with a sideways ripple that grows nearer.
  const double ripple = std::sin(depth * 0.9 + std::sin(x * 0.05) * 1.5) * (0.6 + depth * 0.06);
  const double mirrored_y = HORIZON - 1 - depth * 1.6;
  Colour c = land(std::clamp(x + ripple, 0.0, WIDTH - 1.0), std::max(mirrored_y, 0.0));
  c = mix(c, Colour{20, 28, 60}, 0.30 + depth / 160);
  // A glittering path under the sun.
  const double glitter = std::exp(-std::pow((x - SUN_X) / (10 + depth * 0.5), 2));
  if (std::sin(depth * 2.3 + x * 0.35) > 0.6) c = mix(c, SUN, glitter * 0.7);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: render_sample out.png\n", stderr);
    return 2;
  }
  imgtools::Image image;
  image.width = WIDTH;
  image.height = HEIGHT;
  image.channels = 3;
  image.pixels.resize(size_t{WIDTH} * HEIGHT * 3);
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const Colour c = y < HORIZON ? land(x, y) : lake(x, y);
      uint8_t* out = &image.pixels[(size_t{static_cast<size_t>(y)} * WIDTH + x) * 3];
      out[0] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 255.0)));
      out[1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 255.0)));
      out[2] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 255.0)));
    }
  }
  std::vector<uint8_t> png;
  std::string error;
  if (!imgtools::png_encode(image, png, error) ||
      !imgtools::write_file_atomic(argv[1], png, error)) {
    std::fprintf(stderr, "render_sample: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
