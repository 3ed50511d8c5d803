// Argument reduction for sin, cos and tan: x = k * pi/2 + r, exactly
// enough that r keeps 64 good bits however close x lies to a multiple of
// pi/2, for every finite double and float.
#pragma once

#include <stdint.h>

struct Reduced {
  long double r;      // |r| <= pi/4 (a few units of the last place more at worst)
  uint32_t quadrant;  // k mod 4
};

// For a finite x with no more than 53 significant bits (a double or a float).
Reduced reduce_by_half_pi(long double x);
