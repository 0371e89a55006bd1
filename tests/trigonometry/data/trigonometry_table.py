#!/usr/bin/python3
"""Writes trigonometry_table.txt: extended-precision angles with their sine and cosine, each
correctly rounded to the x87 extended format (64-bit mantissa, to nearest), computed with mpmath
at 320 bits. Needs Debian's python3-mpmath. Run it from this folder:

    ./trigonometry_table.py > trigonometry_table.txt

Every value is written as a hexadecimal float whose mantissa is a whole number, for example
0xc90fdaa22168c235p-62, so that it reads back exactly. Lines: angle, sine, cosine.
"""
import random

from mpmath import mp, mpf, pi, sin, cos, nint

mp.prec = 320
random.seed(20261215)


def extended(value):
    """The extended value nearest to value (ties to even), as (mantissa, exponent)."""
    if value == 0:
        return 0, 0
    with mp.workprec(64):
        rounded = +value
    mantissa, exponent = rounded.man_exp
    mantissa = int(mantissa) * (-1 if rounded < 0 else 1)
    while abs(mantissa) < 2**63:
        mantissa *= 2
        exponent -= 1
    return mantissa, int(exponent)


def text(pair):
    mantissa, exponent = pair
    sign = '-' if mantissa < 0 else ''
    return '%s0x%xp%+d' % (sign, abs(mantissa), exponent)


def value(pair):
    return mpf(pair[0]) * mpf(2) ** pair[1]


angles = []
# The extended values nearest to kπ and to (k + ½)π: the places where the sine or the cosine is
# close to 0, and where the processor's own reduction loses its relative accuracy.
for k in range(-1000, 1001):
    angles.append(extended(k * pi))
    angles.append(extended((k + mpf(1) / 2) * pi))
# The angles of the model's usual runs.
for _ in range(3000):
    angles.append(extended(mpf(random.uniform(-100, 100))))
# Every scale from tiny angles to the end of the fast reduction, and beyond it to 2^63.
for _ in range(1500):
    magnitude = mpf(2) ** mpf(random.uniform(-70, 30))
    angles.append(extended(magnitude if random.random() < 0.5 else -magnitude))
for _ in range(300):
    magnitude = mpf(2) ** mpf(random.uniform(30, 63))
    angles.append(extended(magnitude if random.random() < 0.5 else -magnitude))
# Just beside multiples of π/2 far out, where only an exact reduction is right.
for k in (2**29, 2**31 + 1, 10**12, 3 * 10**17):
    angles.append(extended(k * pi / 2))

seen = set()
for angle in angles:
    if angle in seen or abs(value(angle)) >= mpf(2) ** 63:
        continue
    seen.add(angle)
    x = value(angle)
    print(text(angle), text(extended(sin(x))), text(extended(cos(x))))
