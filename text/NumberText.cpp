/*
 * Converts between text and numbers: reals and 32-bit integers both ways, and doubles to text
 * only. Each parser walks the text once with a Scanner, which moves forward only, and raises
 * EConvertError carrying the whole original text if a rule fails or characters are left over. Real
 * parsing gathers the digits as one whole number plus a power of ten and leaves rounding to the C
 * library. Real formatting works from a digit string rounded to 15 places and chooses between
 * plain and exponent notation.
 */
#include "text/NumberText.h"

#include <cfenv>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "runtime/DecimalDigits.h"

namespace phugoid {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a text from the left, one rule at a time.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text(text) {}

    bool AtEnd() const { return position == text.size(); }
    // Yields '\0' at the end, which is neither digit, sign nor blank, so callers can test it
    // without checking AtEnd first.
    char Next() const { return AtEnd() ? '\0' : text[position]; }
    // Does no bounds check: call it only after seeing a character. Past the end, AtEnd would be
    // false and Next would read outside the text.
    void Skip(std::size_t count = 1) { position += count; }
    // Moves only on a full match. An empty expected text counts as no match, so an empty decimal
    // separator is never reported as found.
    bool Take(std::string_view expected)
    {
        if (expected.empty() || text.substr(position).substr(0, expected.size()) != expected)
            return false;
        position += expected.size();
        return true;
    }
    void SkipBlanks()
    {
        while (!AtEnd() && Next() == ' ')
            Skip();
    }
    // An optional sign; true for "-".
    bool TakeSign()
    {
        if (Next() == '+' || Next() == '-') {
            const bool negative = Next() == '-';
            Skip();
            return negative;
        }
        return false;
    }
    // May be empty. The result is a view into the scanned text and lives only as long as that
    // does.
    std::string_view TakeDigits()
    {
        const std::size_t start = position;
        while (!AtEnd() && IsDigit(Next()))
            Skip();
        return text.substr(start, position - start);
    }

private:
    std::string_view text;
    std::size_t position = 0;
};

[[noreturn]] void RaiseInvalidReal(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value",
                        std::string(text));
}

[[noreturn]] void RaiseInvalidInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value",
                        std::string(text));
}

// The decimal number digits × 10^scale, correctly rounded to the nearest extended value;
// infinite when it lies beyond the extended range. The conversion runs in the "C" locale of its
// own and leaves the floating-point environment, flags included, as it found it.
long double DecimalToExtended(const std::string& digits, long scale)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // No decimal point is ever written, since the scale carries its position: digits "5" with
    // scale -1 become "5e-1".
    const std::string text =
        (digits.empty() ? std::string("0") : digits) + "e" + std::to_string(scale);
    std::fenv_t environment;
    std::fegetenv(&environment);
    const long double value = strtold_l(text.c_str(), nullptr, cLocale);
    std::fesetenv(&environment);
    return value;
}

}  // namespace

Real ParseReal(std::string_view text, std::string_view decimalSeparator)
{
    Scanner scanner(text);
    scanner.SkipBlanks();
    const bool negative = scanner.TakeSign();
    std::string digits(scanner.TakeDigits());
    const bool separator = scanner.Take(decimalSeparator);
    std::string_view fraction;
    if (separator)
        fraction = scanner.TakeDigits();
    // Digits may be absent before the separator, as in ".5", or on both sides of it;
    // DecimalToExtended reads an empty digit string as 0.
    if (digits.empty() && !separator)
        RaiseInvalidReal(text);
    digits += fraction;

    long exponent = 0;
    if (scanner.Next() == 'E' || scanner.Next() == 'e') {
        scanner.Skip();
        const bool negativeExponent = scanner.TakeSign();
        // The bound keeps the exponent at 4999 or less, so it cannot overflow. Digits not consumed
        // fail the AtEnd check below: "1E5000" stops at 500 with a "0" left and raises. An E
        // without digits leaves the exponent at 0.
        while (exponent < 500 && !scanner.AtEnd() && IsDigit(scanner.Next())) {
            exponent = exponent * 10 + (scanner.Next() - '0');
            scanner.Skip();
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    scanner.SkipBlanks();
    if (!scanner.AtEnd())
        RaiseInvalidReal(text);

    // Each fraction digit joined to the whole part lowers the scale by one: "12.34E2" gives digits
    // 1234 and scale 2 - 2 = 0, hence 1234.
    const long double magnitude =
        DecimalToExtended(digits, exponent - static_cast<long>(fraction.size()));
    if (!std::isfinite(magnitude))
        RaiseInvalidReal(text);
    return negative ? -magnitude : magnitude;
}

std::int32_t ParseInteger(std::string_view text)
{
    Scanner scanner(text);
    scanner.SkipBlanks();
    const bool negative = scanner.TakeSign();
    // Prefixes are tried before decimal digits, otherwise "0x10" would be read as 0 with "x10"
    // left over. The sign comes first, so "-$10" is -16.
    const bool hexadecimal = scanner.Take("$") || scanner.Take("0x") || scanner.Take("0X") ||
                             scanner.Take("x") || scanner.Take("X");

    std::uint32_t value = 0;
    if (hexadecimal) {
        if (HexDigitValue(scanner.Next()) < 0)
            RaiseInvalidInteger(text);
        for (; !scanner.AtEnd() && HexDigitValue(scanner.Next()) >= 0; scanner.Skip()) {
            // Above this value another factor of 16 would overflow 32 bits. Eight significant
            // digits still fit, so "$FFFFFFFF" is accepted and becomes -1.
            if (value > 0x0FFFFFFFu)
                RaiseInvalidInteger(text);
            value = value * 16 + static_cast<std::uint32_t>(HexDigitValue(scanner.Next()));
        }
    } else {
        const std::string_view digits = scanner.TakeDigits();
        if (digits.empty())
            RaiseInvalidInteger(text);
        // The negative side reaches one further, so "-2147483648" parses while "2147483648"
        // raises. Checking after each digit also keeps the 64-bit magnitude from overflowing on
        // long input.
        const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
        std::uint64_t magnitude = 0;
        for (char digit : digits) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(digit - '0');
            if (magnitude > limit)
                RaiseInvalidInteger(text);
        }
        value = static_cast<std::uint32_t>(magnitude);
    }
    // Blanks are skipped only in front, so unlike in ParseReal a trailing blank raises.
    if (!scanner.AtEnd())
        RaiseInvalidInteger(text);
    // The 32 bits read as a signed number; "-" negates them, wrapping as integers do here.
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::string FormatReal(Real value, std::string_view decimalSeparator)
{
    const long double x = value.LongDouble();
    // Negative zero also ends here and loses its sign.
    if (x == 0.0L || std::fpclassify(x) == FP_SUBNORMAL)
        return "0";

    const DecimalDigits rounded = RoundTo15Digits(LeadingDigits18(value));
    std::string digits = rounded.digits;
    digits.erase(digits.find_last_not_of('0') + 1);
    const int E = rounded.exponent + 1;  // the magnitude is 0.d1d2… × 10^E

    std::string text = x < 0 ? "-" : "";
    // Plain notation covers E from -3 to 15: 0.00012 has E = -3 and stays plain, 0.000012 has E =
    // -4 and becomes "1.2E-5" with a "." separator. The printed exponent is E - 1 because one
    // digit stands before the separator.
    if (E > 15 || E < -3) {
        text += digits[0];
        if (digits.size() > 1) {
            text += decimalSeparator;
            text += digits.substr(1);
        }
        text += 'E';
        text += std::to_string(E - 1);
    } else if (E > 0) {
        // Puts back zeros trimmed above that belong to the whole part: 1200 has digits "12" and E
        // = 4, so it is padded to "1200".
        if (digits.size() < static_cast<std::size_t>(E))
            digits.resize(E, '0');
        text += digits.substr(0, E);
        if (digits.size() > static_cast<std::size_t>(E)) {
            text += decimalSeparator;
            text += digits.substr(E);
        }
    } else {
        text += '0';
        text += decimalSeparator;
        text += std::string(-E, '0');
        text += digits;
    }
    return text;
}

std::string FormatInteger(std::int32_t value) { return std::to_string(value); }

// Without a precision, to_chars writes the fewest digits that read back as the same double, always
// with "." whatever the locale.
std::string ShortestText(double value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string RoundedText(double value, std::chars_format format, int precision)
{
    // The largest doubles have 309 digits before the point. With a sign and the point, 89 places
    // remain, so a fixed precision must stay within that for such values.
    char text[400];  // a fixed 1e308 with its digits after the point
    const auto written = std::to_chars(text, text + sizeof text, value, format, precision);
    return std::string(text, written.ptr);
}

}  // namespace phugoid
