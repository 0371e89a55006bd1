// The leading decimal digits of an extended real, from which every number text is written: the
// window's fields and the coefficient file both show 15 significant digits, taken from the value's
// 18 leading digits by rounding on the 16th.
#pragma once

#include <string>

#include "runtime/Real.h"

namespace phugoid {

// The magnitude d1.d2d3… × 10^exponent. For zero the digits are all "0" and the exponent is 0.
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

// The 18 leading digits of |x|, correctly rounded to nearest with ties to even.
DecimalDigits LeadingDigits18(Real x);

// From 18 digits to 15: d15 goes up by one when d16 is 5 or more, carrying to the left; a carry out
// of d1 gives 1 followed by zeros and raises the exponent by one.
DecimalDigits RoundTo15Digits(const DecimalDigits& digits18);

}  // namespace phugoid
