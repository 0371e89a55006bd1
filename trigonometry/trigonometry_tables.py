#!/usr/bin/python3
"""Writes TrigonometryTables.h: the constants of the sine and cosine's fast and accurate paths,
computed with mpmath at 400 bits. Needs Debian's python3-mpmath. Run it from this folder:

    ./trigonometry_tables.py > TrigonometryTables.h

Fixed-point values are unsigned 128-bit numbers at the scale 2^128 (a value v < 1 is the whole
number nearest to v·2^128), written as their high and low 64-bit halves.
"""
from mpmath import mp, mpf, pi, sin, cos, factorial, floor, nint

mp.prec = 400

TABLE_STEPS = 256  # table points j/256 of the reduced fraction f, j = 0 … 128


def fixed(value):
    """The nearest whole number to value·2^128, as (high, low) halves."""
    whole = int(nint(value * mpf(2) ** 128))
    assert 0 <= whole < 2**128
    return whole >> 64, whole & (2**64 - 1)


def double(value):
    """value rounded to the nearest double."""
    with mp.workprec(53):
        return +value


def hexdouble(value):
    """A double as a hexadecimal literal, exactly."""
    if value == 0:
        return '0.0'
    mantissa, exponent = value.man_exp  # the mantissa's magnitude
    return '%s0x%xp%+d' % ('-' if value < 0 else '', abs(int(mantissa)), int(exponent))


def u128(value):
    high, low = fixed(value)
    return 'Fixed(0x%016x, 0x%016x)' % (high, low)


def coefficient(n):
    """|(π/2)^n / n!| / 2: the Taylor coefficients of sin(πu/2) and cos(πu/2), halved."""
    return (pi / 2) ** n / factorial(n) / 2


print('// Made by trigonometry_tables.py; do not edit. The constants of the sine and cosine\'s fast')
print('// path (Trigonometry.h), at the scale 2^128 unless said otherwise.')
print('#pragma once')
print()
print('#include <cstdint>')
print()
print('namespace phugoid::trigonometry {')
print()
print('__extension__ using UInt128 = unsigned __int128;')
print()
print('constexpr UInt128 Fixed(std::uint64_t high, std::uint64_t low)')
print('{')
print('    return (static_cast<UInt128>(high) << 64) | low;')
print('}')
print()
print('// For each exponent e = −32 … 62 of an angle (its magnitude in [2^e, 2^(e+1))), the 256 bits of')
print('// 2/π from bit e − 64 after the binary point on (zeros before the point), in four words, most')
print('// significant first: all of 2/π that the reduction of such an angle needs.')
bits_all = int(floor((2 / pi) * mpf(2) ** 400))  # bit i (i ≥ 1) of 2/π is bit 400 − i here
print('inline constexpr std::uint64_t twoOverPiWindows[95][4] = {')
for e in range(-32, 63):
    start = e - 64  # the first bit's position i
    window = 0
    for i in range(start, start + 256):
        bit = (bits_all >> (400 - i)) & 1 if i >= 1 else 0
        window = (window << 1) | bit
    words = [(window >> (64 * (3 - w))) & (2**64 - 1) for w in range(4)]
    print('    {' + ', '.join('0x%016x' % w for w in words) + '},')
print('};')
print()
print('// sin(π/2 · j/256) and cos(π/2 · j/256), j = 0 … 128 (cos 0 = 1 does not fit: the table\'s first')
print('// cosine is unused).')
print('inline constexpr UInt128 tableSine[129] = {')
for j in range(TABLE_STEPS // 2 + 1):
    print('    %s,' % u128(sin(pi / 2 * j / TABLE_STEPS)))
print('};')
print('inline constexpr UInt128 tableCosine[129] = {')
for j in range(TABLE_STEPS // 2 + 1):
    print('    %s,' % (u128(cos(pi / 2 * j / TABLE_STEPS)) if j else 'Fixed(0, 0)'))
print('};')
print()
print('// Half the magnitudes of the Taylor coefficients (π/2)^n / n! of sin(πu/2) (n odd) and')
print('// cos(πu/2) (n even).')
for n in range(1, 12):
    print('inline constexpr UInt128 halfCoefficient%d = %s;' % (n, u128(coefficient(n))))
print()
print('// The table of the fast path: sin(π/2 · j/256) and cos(π/2 · j/256), j = 0 … 128, each as the')
print('// nearest double and the nearest double to the rest, the two high parts side by side.')
print('struct FastTablePoint {')
print('    double sineHigh;')
print('    double cosineHigh;')
print('    double sineLow;')
print('    double cosineLow;')
print('};')
print('alignas(16) inline constexpr FastTablePoint fastTable[129] = {')
for j in range(129):
    sine, cosine = sin(pi / 2 * j / 256), cos(pi / 2 * j / 256)
    sh, ch = double(sine), double(cosine)
    print('    {%s, %s,' % (hexdouble(sh), hexdouble(ch)))
    print('     %s, %s},' % (hexdouble(double(sine - sh)), hexdouble(double(cosine - ch))))
print('};')
print()
print('}  // namespace phugoid::trigonometry')
