// Reduction by pi/2, in two ways.
//
// Below 2^32 * pi/2 (about 6.7e9): Cody and Waite. k = nearest(x * 2/pi);
// r = x - k*P1 - k*P2 - k*P3 - k*P4 with pi/2 = P1 + P2 + P3 + P4, where the
// first three parts have 32 significant bits, so k * part is exact for
// |k| < 2^32, and each subtraction is exact or far from cancelling.
//
// Above: Payne and Hanek. With x = M * 2^s (M the 64-bit significand),
// x * 2/pi mod 4 needs only the bits of 2/pi from about position s on: the
// ones before give multiples of 4. 192 of them times M, in 32-bit pieces,
// give the quadrant and at least 190 bits of fraction; the bits of 2/pi left
// out change the fraction by less than 2^-126, while the fraction of a double
// is never below about 2^-62 (no double comes closer to a multiple of pi/2).
// The fraction's top 64 bits from its leading one become r / (pi/2).
#include "half_pi_reduction.h"

#include "x87.h"

namespace {

constexpr long double TWO_OVER_PI = 0xa2f9836e4e44152ap-64L;
constexpr long double PI_2_PART1 = 0xc90fdaa200000000p-63L;
constexpr long double PI_2_PART2 = 0x85a308d300000000p-97L;
constexpr long double PI_2_PART3 = 0x98cc517000000000p-132L;
constexpr long double PI_2_PART4 = 0xdc1cd129024e088ap-167L;
constexpr long double CODY_WAITE_LIMIT = 0x1p32L * PI_2_PART1;
constexpr long double PI_4 = PI_2 * 0.5L;

// The first 1152 bits of 2/pi after the binary point, 32 to a word, the
// most significant first: enough for every double (s <= 960, plus 192).
constexpr uint32_t TWO_OVER_PI_BITS[36] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041, 0xfe5163ab, 0xdebbc561,
    0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c, 0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484,
    0xe99c7026, 0xb45f7e41, 0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d, 0x7527bac7, 0xebe5f17b,
    0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08,
};

constexpr int CHUNK_WORDS = 6;                  // 192 bits of 2/pi
constexpr int PRODUCT_WORDS = CHUNK_WORDS + 2;  // times a 64-bit significand

struct Extended {
  uint64_t significand;
  uint16_t sign_exponent;
};

// Bit i of 2/pi, counting from 1 just after the binary point.
uint32_t two_over_pi_bit(int i) {
  int index = i - 1;
  return (TWO_OVER_PI_BITS[index / 32] >> (31 - index % 32)) & 1;
}

uint32_t product_bit(const uint32_t* p, int i) { return (p[i / 32] >> (i % 32)) & 1; }

Reduced cody_waite(long double x) {
  long double k = x87_rint(x * TWO_OVER_PI);
  long double r = x - k * PI_2_PART1;
  r -= k * PI_2_PART2;
  r -= k * PI_2_PART3;
  r -= k * PI_2_PART4;
  return {r, x87_integral_low_bits(k) & 3};
}

// For x >= 2^32: x = M * 2^s with s >= -31.
Reduced payne_hanek(long double x) {
  Extended e = __builtin_bit_cast(Extended, x);
  int s = (e.sign_exponent & 0x7FFF) - 16383 - 63;
  // The bits of 2/pi that matter start at i0; the product's binary point
  // then lies `point` bits from its bottom.
  int i0 = s >= 2 ? s - 1 : 1;
  int point = i0 + CHUNK_WORDS * 32 - 1 - s;

  uint32_t chunk[CHUNK_WORDS] = {};  // least significant word first
  for (int k = 0; k < CHUNK_WORDS * 32; ++k)
    if (two_over_pi_bit(i0 + k)) chunk[CHUNK_WORDS - 1 - k / 32] |= 1u << (31 - k % 32);
  const uint32_t m[2] = {static_cast<uint32_t>(e.significand),
                         static_cast<uint32_t>(e.significand >> 32)};
  uint32_t p[PRODUCT_WORDS] = {};
  for (int i = 0; i < 2; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < CHUNK_WORDS; ++j) {
      uint64_t t = static_cast<uint64_t>(m[i]) * chunk[j] + p[i + j] + carry;
      p[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    p[i + CHUNK_WORDS] = static_cast<uint32_t>(carry);
  }

  uint32_t quadrant = product_bit(p, point) | product_bit(p, point + 1) << 1;
  // A fraction of one half or more is taken as (fraction - 1), from the
  // next quadrant: its magnitude is the two's complement of the bits.
  bool negative = product_bit(p, point - 1);
  if (negative) {
    ++quadrant;
    uint32_t borrow = 1;
    for (int w = 0; w < PRODUCT_WORDS; ++w) {
      uint64_t t = static_cast<uint64_t>(~p[w]) + borrow;
      p[w] = static_cast<uint32_t>(t);
      borrow = static_cast<uint32_t>(t >> 32);
    }
  }
  int lead = point - 1;
  while (lead >= 64 && !product_bit(p, lead)) --lead;
  uint64_t top = 0;
  for (int i = lead; i > lead - 64; --i) top = top << 1 | product_bit(p, i);
  // fraction = top * 2^(lead - 63 - point), exact in 80 bits.
  long double fraction = x87_scale(static_cast<long double>(top), lead - 63 - point);
  long double r = fraction * PI_2;
  return {negative ? -r : r, quadrant & 3};
}

}  // namespace

Reduced reduce_by_half_pi(long double x) {
  long double a = x87_abs(x);
  if (a <= PI_4) return {x, 0};
  if (a < CODY_WAITE_LIMIT) return cody_waite(x);
  Reduced r = payne_hanek(a);
  if (__builtin_signbit(x)) r = {-r.r, (4 - r.quadrant) & 3};
  return r;
}
