#!/usr/bin/env python3
"""Expected bit patterns for the strtold/strtod table in tests/target/test_numbers.cpp.

An exact-rational model of the conversion, independent of the x87 and of any
compiler: every multiplication, division and addition is computed exactly and
then rounded to nearest-even into the 80-bit extended format (64-bit
significand, normal exponents -16382..16383, gradual underflow, overflow to
infinity); strtod's value is that result rounded once more into binary64.

Usage: derive_float_bits.py TEXT...   (Python escapes such as \\v or \\xb5 are decoded)
Prints, per text: significand, sign and biased exponent, binary64 bits, end offset.
"""
import sys
from fractions import Fraction as F


def _exponent_of(a):
    """e with 2^e <= a < 2^(e+1), for a > 0."""
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    if F(2) ** (e + 1) <= a:
        e += 1
    return e


def _round(x, precision, emin, emax):
    """Round to nearest-even; an infinity is ('inf', sign)."""
    if isinstance(x, tuple) or x == 0:
        return x
    sign = -1 if x < 0 else 1
    a = abs(x)
    quantum = max(_exponent_of(a), emin) - (precision - 1)
    scaled = a / F(2) ** quantum
    n = scaled.numerator // scaled.denominator
    rest = scaled - n
    if rest > F(1, 2) or (rest == F(1, 2) and n % 2 == 1):
        n += 1
    v = F(n) * F(2) ** quantum
    return ('inf', sign) if v >= F(2) ** (emax + 1) else sign * v


def extended(x):
    return _round(x, 64, -16382, 16383)


def binary64(x):
    return _round(x, 53, -1022, 1023)


def mul(a, b):
    return a if isinstance(a, tuple) else extended(a * b)


def div(a, b):
    return a if isinstance(a, tuple) else extended(a / b)


def add(a, b):
    return a if isinstance(a, tuple) else extended(a + b)


def extended_bits(x, negative):
    if isinstance(x, tuple):
        return 1 << 63, (0x8000 if x[1] < 0 else 0) | 0x7FFF
    s = 0x8000 if negative else 0
    if x == 0:
        return 0, s
    a = abs(x)
    e = _exponent_of(a)
    if e < -16382:
        return int(a / F(2) ** (-16382 - 63)), s
    return int(a / F(2) ** (e - 63)), s | (e + 16383)


def binary64_bits(x, negative):
    s = (1 << 63) if negative else 0
    if isinstance(x, tuple):
        return s | (0x7FF << 52)
    if x == 0:
        return s
    a = abs(x)
    e = _exponent_of(a)
    if e < -1022:
        return s | int(a / F(2) ** -1074)
    return s | ((e + 1023) << 52) | (int(a / F(2) ** (e - 52)) - (1 << 52))


def _decimal(c):
    return '0' <= c <= '9'


def _hex(c):
    if _decimal(c):
        return ord(c) - 48
    if 'a' <= c <= 'f':
        return ord(c) - 87
    if 'A' <= c <= 'F':
        return ord(c) - 55
    return -1


def convert(t):
    """(value, negative, end), or None when nothing converts."""
    at = lambda k: t[k] if k < len(t) else '\0'

    def exponent(i):
        j = i + 1
        negative = False
        if at(j) in '+-':
            negative = at(j) == '-'
            j += 1
        if not _decimal(at(j)):
            return i, 0
        e = 0
        while _decimal(at(j)):
            e = min(e * 10 + ord(at(j)) - 48, 4096)
            j += 1
        return j, -e if negative else e

    i = 0
    while at(i) == ' ' or '\t' <= at(i) <= '\r':
        i += 1
    negative = False
    if at(i) in '+-':
        negative = at(i) == '-'
        i += 1
    a = F(0)
    if at(i) == '0' and at(i + 1) in 'xX':
        i += 2
        digits = 0
        fraction = 0
        while _hex(at(i)) >= 0:
            a = add(mul(a, 16), _hex(at(i)))
            i += 1
            digits += 1
        if at(i) == '.':
            i += 1
            while _hex(at(i)) >= 0:
                a = add(mul(a, 16), _hex(at(i)))
                i += 1
                fraction += 1
        if digits + fraction == 0:
            return None
        for _ in range(min(fraction, 1024)):
            a = mul(a, F(1, 16))
        if at(i) in 'pP':
            i, e = exponent(i)
            for _ in range(min(abs(e), 1024)):
                a = add(a, a) if e > 0 else mul(a, F(1, 2))
    else:
        fraction = False
        if _decimal(at(i)):
            while _decimal(at(i)):
                a = add(mul(a, 10), ord(at(i)) - 48)
                i += 1
            if at(i) == '.':
                i += 1
                fraction = _decimal(at(i))
        elif at(i) == '.' and _decimal(at(i + 1)):
            i += 1
            fraction = True
        else:
            return None
        if fraction:
            k = 0
            while _decimal(at(i)):
                a = add(mul(a, 10), ord(at(i)) - 48)
                i += 1
                k = min(k + 1, 1024)
            for _ in range(k):
                a = div(a, 10)
        if at(i) in 'eE':
            i, e = exponent(i)
            for _ in range(min(abs(e), 1024)):
                a = mul(a, 10) if e > 0 else div(a, 10)
    if isinstance(a, tuple):
        return ('inf', -1 if negative else 1), negative, i
    return (-a if negative else a), negative, i


def describe(t):
    r = convert(t)
    if r is None:
        return 0, 0, 0, 0
    value, negative, end = r
    significand, sign_exponent = extended_bits(value, negative)
    return significand, sign_exponent, binary64_bits(binary64(value), negative), end


if __name__ == '__main__':
    for arg in sys.argv[1:]:
        text = arg.encode('latin-1').decode('unicode_escape')
        m, se, d, end = describe(text)
        print(f'{arg!r}: 0x{m:016X}, 0x{se:04X}, 0x{d:016X}, {end}')
