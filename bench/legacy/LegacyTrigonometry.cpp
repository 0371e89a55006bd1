#include <quadmath.h>

#include "trigonometry/Trigonometry.h"

namespace phugoid::trigonometry {

// In 113-bit quadruple precision, whose reduction is exact for every angle, then rounded to
// extended.
SineAndCosine SinCosFarOut(long double x)
{
    __float128 sine;
    __float128 cosine;
    sincosq(static_cast<__float128>(x), &sine, &cosine);
    return {static_cast<long double>(sine), static_cast<long double>(cosine)};
}

}  // namespace phugoid::trigonometry
