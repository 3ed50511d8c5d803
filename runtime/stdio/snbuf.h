// What the buffer engine (vsnprintf) keeps to itself within stdio: its digit
// routine. The stream engine has its own; the two share no code.
#pragma once

#include <stdint.h>

// Digits of the largest 32-bit value in base 10; base 16 needs 8.
constexpr uint32_t SNBUF_MAX_DIGITS = 10;

// Writes the digits of `value` in `base` (2 to 16), most significant first,
// into `dest` and their count into `*length`. No terminator. Uppercase letters
// when `uppercase` is non-zero. `dest` must hold SNBUF_MAX_DIGITS bytes for
// bases 10 and 16, the only ones the engine uses.
void snbuf_render_unsigned(char* dest, uint32_t* length, uint32_t value, uint32_t base,
                           int uppercase);
