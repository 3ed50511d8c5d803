// What the buffer engine (vsnprintf) keeps to itself within stdio: its digit
// routine. The stream engine has its own; the two share no code.
#pragma once

#include <stdint.h>

// Digits of the largest 32-bit value, 4294967295, in base 10; base 16 needs
// only 8. The engine calls the routine with no other base, so 10 suffice.
constexpr uint32_t SNBUF_MAX_DIGITS = 10;

// Writes the digits of `value` in `base`, most significant first, into `dest`
// and their count into `*length`. No terminator. Uppercase letters when
// `uppercase` is non-zero. The digit table has 16 entries, so the routine
// works for any base from 2 to 16, but `dest` must hold every digit: for
// bases 10 and 16, SNBUF_MAX_DIGITS bytes; a smaller base needs more (base 2
// up to 32).
void snbuf_render_unsigned(char* dest, uint32_t* length, uint32_t value, uint32_t base,
                           int uppercase);
