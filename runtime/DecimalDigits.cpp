/*
 * Turns an extended real into decimal digits in two steps: LeadingDigits18 takes 18 digits from
 * the scientific text of the magnitude, and RoundTo15Digits shortens that result by a decimal
 * carry. The sign is dropped on the way, so a caller has to keep it.
 */
#include "runtime/DecimalDigits.h"

#include <charconv>
#include <system_error>

namespace phugoid {

DecimalDigits LeadingDigits18(Real x)
{
    const long double magnitude = std::fabs(x.LongDouble());
    if (magnitude == 0.0L)
        return {std::string(18, '0'), 0};

    // "d.ddddddddddddddddde±x": the conversion is exact before it rounds, whatever the locale.
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 17);
    const char* const end = written.ptr;
    const char* exponentMark = text;
    while (*exponentMark != 'e')
        ++exponentMark;

    DecimalDigits result;
    result.digits.reserve(18);
    for (const char* c = text; c != exponentMark; ++c)
        if (*c != '.')
            result.digits += *c;
    // from_chars accepts a minus sign but no plus, so a "+" is stepped over: "e+05" is read from
    // "05", "e-05" from "-05".
    std::from_chars(exponentMark[1] == '+' ? exponentMark + 2 : exponentMark + 1, end,
                    result.exponent);
    return result;
}

DecimalDigits RoundTo15Digits(const DecimalDigits& digits18)
{
    DecimalDigits result{digits18.digits.substr(0, 15), digits18.exponent};
    if (digits18.digits[15] < '5')
        return result;
    for (int position = 14; position >= 0; --position) {
        if (result.digits[position] != '9') {
            ++result.digits[position];
            return result;
        }
        result.digits[position] = '0';
    }
    // Reached only when all 15 digits were 9 and are now 0: 9.99999999999999|9 with exponent 2
    // becomes 1.00000000000000 with exponent 3.
    result.digits[0] = '1';
    ++result.exponent;
    return result;
}

}  // namespace phugoid
