// Field texts to numbers and numbers to field texts, with a comma and with a point as separator.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cstring>
#include <random>

#include "text/NumberText.h"

using namespace phugoid;

namespace {

// Separators are strings rather than single characters, because one can take several bytes:
// U+066B, used further down, takes two in UTF-8.
const std::string comma = ",";
const std::string point = ".";

// One text with its separator and the outcome expected. The value is compared for valid cases
// alone, so the refused ones leave it at 0.
struct RealCase {
    std::string text;
    std::string separator;
    bool valid;
    long double value = 0;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a failing parameter;
// without it the report would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const RealCase& c)
{
    return out << "'" << c.text << "' with '" << c.separator << "'";
}

class ParseRealTable : public ::testing::TestWithParam<RealCase> {};

// Valid cases are compared exactly, with no tolerance: the result must be the same extended value
// as the literal. The comparison is ==, which takes -0 and 0 as equal.
TEST_P(ParseRealTable, ReadsTheTextOrRejectsIt)
{
    const RealCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(ParseReal(c.text, c.separator).LongDouble(), c.value);
    } else {
        // A try block instead of EXPECT_THROW, since the message is checked too. An exception of
        // another type passes this handler and GoogleTest reports it as a failure.
        try {
            ParseReal(c.text, c.separator);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& error) {
            // The message quotes the text as it was given, blanks and tabs included, not a trimmed
            // copy.
            EXPECT_EQ(error.Message(), "'" + c.text + "' is not a valid floating point value");
        }
    }
}

// Spaces around a number are skipped, tabs are not. An exponent letter without digits counts for
// nothing ("1E" is 1), and a lone separator reads as 0, but "E5", with neither digit nor separator
// before the letter, is refused. At the top, ...176502e4932 still rounds to LDBL_MAX while
// ...176509e4932 rounds beyond it. At the bottom, 3,645...e-4951 is the smallest denormal,
// 2^-16445; 1e-4952 is less than half of that and gives 0, yet 1E-5000 is refused.
INSTANTIATE_TEST_SUITE_P(
    WithAComma, ParseRealTable,
    ::testing::Values(
        RealCase{" 4 ", comma, true, 4}, RealCase{"   4", comma, true, 4},
        RealCase{"+4", comma, true, 4}, RealCase{"-4,5", comma, true, -4.5L},
        RealCase{"4,5\t", comma, false}, RealCase{"\t4,5", comma, false},
        RealCase{"4.5", comma, false}, RealCase{"1e3", comma, true, 1000},
        RealCase{"1E+3", comma, true, 1000}, RealCase{"0,1e-2", comma, true, 0.001L},
        RealCase{"1E", comma, true, 1}, RealCase{"1e-", comma, true, 1},
        RealCase{",", comma, true, 0}, RealCase{"-,", comma, true, -0.0L},
        RealCase{"-", comma, false}, RealCase{"+", comma, false}, RealCase{"1 000", comma, false},
        RealCase{"1,000,5", comma, false}, RealCase{"1E500", comma, true, 1e500L},
        RealCase{"1E0500", comma, true, 1e500L}, RealCase{"1E5000", comma, false},
        RealCase{"1E4933", comma, false}, RealCase{"1E-5000", comma, false},
        RealCase{"", comma, false}, RealCase{"  ", comma, false}, RealCase{"E5", comma, false},
        RealCase{",E5", comma, true, 0}, RealCase{"4,", comma, true, 4},
        RealCase{",5", comma, true, 0.5L}, RealCase{"0,1", comma, true, 0.1L},
        RealCase{"4,5", comma, true, 4.5L}, RealCase{"0,00005", comma, true, 0.00005L},
        RealCase{"0,25", comma, true, 0.25L}, RealCase{"1e1.", comma, false},
        RealCase{"++1", comma, false}, RealCase{"0x10", comma, false},
        RealCase{"1,18973149535723176502e4932", comma, true, LDBL_MAX},
        RealCase{"1,18973149535723176509e4932", comma, false},
        RealCase{"3,6451995318824746025e-4951", comma, true, 0x1p-16445L},
        RealCase{"1e-4952", comma, true, 0}, RealCase{"1E-500", comma, true, 1e-500L}));

// The roles are exchanged here: "0.1e-2" is 0.001 and "0,1e-2" is refused, so neither character is
// taken as a separator unless the caller names it.
INSTANTIATE_TEST_SUITE_P(
    WithAPoint, ParseRealTable,
    ::testing::Values(RealCase{" 4 ", point, true, 4}, RealCase{"+4", point, true, 4},
                      RealCase{"4.5", point, true, 4.5L}, RealCase{"-4,5", point, false},
                      RealCase{"0,1e-2", point, false}, RealCase{"0.1e-2", point, true, 0.001L},
                      RealCase{".", point, true, 0}, RealCase{"-", point, false},
                      RealCase{"1E", point, true, 1}, RealCase{"1E500", point, true, 1e500L},
                      RealCase{"4.5\t", point, false}, RealCase{"", point, false},
                      RealCase{"0,1", point, false}));

// U+066B is the bytes D9 AB in UTF-8. The last text ends after D9, so a parser that compared just
// the first byte of the separator would wrongly take it.
INSTANTIATE_TEST_SUITE_P(WithASeparatorOutsideAscii, ParseRealTable,
                         ::testing::Values(RealCase{"4\u066B5", "\u066B", true, 4.5L},
                                           RealCase{"\u066B", "\u066B", true, 0},
                                           RealCase{"4.5", "\u066B", false},
                                           RealCase{"4\xD9", "\u066B", false}));

TEST(ParseReal, NearestExtendedValueForUpTo19DigitsAndScalesUpTo27)
{
    // Values whose decimal expansion is known exactly: the nearest extended value is the rounded
    // exact quotient or product, which the hardware computes for these small operands.
    EXPECT_EQ(ParseReal("1234567890123456789", point).LongDouble(), 1234567890123456789.0L);
    // 2^63 - 1 needs 63 bits and fits the 64-bit significand exactly, so nothing is rounded here.
    EXPECT_EQ(ParseReal("9223372036854775807", point).LongDouble(), 0x1p63L - 1);
    // From 2^64 on, neighbouring extended values are 2 apart, so 2^64 + 1 lies midway between 2^64
    // and 2^64 + 2, and the even significand belongs to 2^64.
    EXPECT_EQ(ParseReal("18446744073709551617", point).LongDouble(), 0x1p64L) << "a tie, to even";
    EXPECT_EQ(ParseReal("0.1", point).LongDouble(), 1.0L / 10.0L);
    // 10^27 is 5^27 times 2^27, and 5^27 (about 7.45e18) is below 2^63, so the divisor is exact
    // and one division rounds once. 10^28 would no longer fit, as 5^28 is above 2^64.
    EXPECT_EQ(ParseReal("1e-27", point).LongDouble(), 1e-27L);
    EXPECT_EQ(ParseReal("1e27", point).LongDouble(), 1e27L);
    EXPECT_EQ(ParseReal("123456789012345678.9e-27", point).LongDouble(), 123456789012345678.9e-27L);
    // A scale of 38 is past the exact powers of ten, so a single division by a rounded 10^38 could
    // not be relied on for the nearest value.
    EXPECT_EQ(ParseReal("0.00000000000000000000000000000000000001", point).LongDouble(), 1e-38L);
    // 41-digit texts just above and just below the halfway point 1 + 2^-64.
    EXPECT_EQ(ParseReal("1.0000000000000000000542101086242752217004", point).LongDouble(),
              1.0L + 0x1p-63L);
    // 2^-64 continues as 5.4210108624275221700372...e-20, so the last digit alone decides: with 4
    // the text lies above the midpoint and rounds up to 1 + 2^-63, with 3 it lies below and rounds
    // down to 1.
    EXPECT_EQ(ParseReal("1.0000000000000000000542101086242752217003", point).LongDouble(), 1.0L);
}

TEST(ParseReal, LeavesTheFloatingPointFlagsAsItFoundThem)
{
    // The flags are sticky: one raised by earlier code would stay up and fail the check at the
    // end, so they are cleared first.
    std::feclearexcept(FE_ALL_EXCEPT);
    // These texts invite different flags: 9e4932 and 1e4999 lie above LDBL_MAX (about 1.19e4932),
    // 1e-4950 is denormal, and 0,1 has no exact binary value. None of them may leave a flag
    // raised, whether the text is refused or read.
    EXPECT_THROW(ParseReal("9e4932", comma), EConvertError);
    EXPECT_THROW(ParseReal("1e4999", comma), EConvertError);
    ParseReal("1e-4950", comma);
    ParseReal("0,1", comma);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST(NumberText, ErrorsNameTheWholeTextEvenWithNulBytes)
{
    // The length is given because a string built from the literal alone would end at the NUL and
    // hold just "4", which is a valid number.
    const std::string text("4\0x", 3);
    // The lambdas drop the parsers' results and capture nothing, so both convert to one function
    // pointer type. The first element has to spell out the pair type, from which the type of the
    // list is deduced.
    for (auto [parse, kind] :
         {std::pair<void (*)(const std::string&), const char*>{
              [](const std::string& t) { ParseReal(t, comma); }, "floating point"},
          {[](const std::string& t) { ParseInteger(t); }, "integer"}}) {
        try {
            parse(text);
            ADD_FAILURE() << kind;
        } catch (const EConvertError& error) {
            const std::string expected = "'" + text + "' is not a valid " + kind + " value";
            EXPECT_EQ(error.Message(), expected);
            // The shown form is the message with a full stop added. Comparing std::string objects
            // covers the whole length, so a text cut off at the NUL would fail.
            EXPECT_EQ(MessageAsShown(error), expected + ".");
        }
    }
}

struct IntegerCase {
    std::string text;
    bool valid;
    std::int32_t value = 0;
};

std::ostream& operator<<(std::ostream& out, const IntegerCase& c)
{
    return out << "'" << c.text << "'";
}

class ParseIntegerTable : public ::testing::TestWithParam<IntegerCase> {};

// Follows the same pattern as the table of reals, with the integer wording in the message and no
// separator, since "20,0" is not an integer in any case.
TEST_P(ParseIntegerTable, ReadsTheTextOrRejectsIt)
{
    const IntegerCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(ParseInteger(c.text), c.value);
    } else {
        try {
            ParseInteger(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), "'" + c.text + "' is not a valid integer value");
        }
    }
}

// Hexadecimal digits give a 32-bit pattern, so $FFFFFFFF is -1 and its negation 1, while decimal
// texts must lie in the signed range: -2147483648 is read, 2147483648 refused. Leading zeros do
// not count towards the size. Leading spaces are skipped, but a trailing one is refused, unlike
// with reals. The lowest value is written as -2147483647 - 1 because 2147483648 is not an int
// literal.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseIntegerTable,
    ::testing::Values(
        IntegerCase{"20", true, 20}, IntegerCase{"   20", true, 20}, IntegerCase{"20 ", false},
        IntegerCase{"+20", true, 20}, IntegerCase{"020", true, 20}, IntegerCase{"$14", true, 20},
        IntegerCase{"x14", true, 20}, IntegerCase{"X14", true, 20}, IntegerCase{"0x14", true, 20},
        IntegerCase{"0X14", true, 20}, IntegerCase{"-$14", true, -20},
        IntegerCase{"$FFFFFFFF", true, -1}, IntegerCase{"-$FFFFFFFF", true, 1},
        IntegerCase{"$ff", true, 255}, IntegerCase{"$80000000", true, -2147483647 - 1},
        IntegerCase{"$000000000000014", true, 20}, IntegerCase{"$100000000", false},
        IntegerCase{"2147483647", true, 2147483647}, IntegerCase{"2147483648", false},
        IntegerCase{"-2147483648", true, -2147483647 - 1}, IntegerCase{"-2147483649", false},
        IntegerCase{"99999999999999999999999", false},
        IntegerCase{"00000000000000000000020", true, 20}, IntegerCase{"2e1", false},
        IntegerCase{"20,0", false}, IntegerCase{"", false}, IntegerCase{"-", false},
        IntegerCase{"$", false}, IntegerCase{"0x", false}, IntegerCase{"-0x", false},
        IntegerCase{"$G", false}, IntegerCase{"\t20", false}, IntegerCase{"0", true, 0},
        IntegerCase{"-0", true, 0}));

TEST(FormatReal, WritesFifteenDigitsInFixedOrExponentNotation)
{
    struct Case {
        long double value;
        const char* text;
    };
    // The value is rounded to 15 digits before the notation is chosen: 999999999999999.5 becomes
    // 10^15 and so "1E15", while 999999999999999.4 stays fixed. Fixed notation reaches down to
    // 0.0001; 0.00005 is written "5E-5". Trailing zeros go, so 20/82 = 0.243902439024390 ends in
    // 39. Denormals and -0 are written "0", without a sign.
    for (const Case& c :
         std::initializer_list<Case>{{0.25L, "0,25"},
                                     {12.5L, "12,5"},
                                     {100, "100"},
                                     {0.00005L, "5E-5"},
                                     {1e15L, "1E15"},
                                     {0, "0"},
                                     {-0.0L, "0"},
                                     {0x1p-16440L, "0"},
                                     {-0.25L, "-0,25"},
                                     {1.0L / 3, "0,333333333333333"},
                                     {2.0L / 3, "0,666666666666667"},
                                     {20.0L / 3, "6,66666666666667"},
                                     {20.0L / 82, "0,24390243902439"},
                                     {0.0001L, "0,0001"},
                                     {0.00012345L, "0,00012345"},
                                     {999999999999999.4L, "999999999999999"},
                                     {999999999999999.5L, "1E15"},
                                     {9.999999999999995L, "10"},
                                     {-1234567.0L, "-1234567"},
                                     {1e300L, "1E300"},
                                     {-2.5e-300L, "-2,5E-300"},
                                     {LDBL_MAX, "1,18973149535723E4932"},
                                     {123456789012345678.0L, "1,23456789012346E17"}})
        EXPECT_EQ(FormatReal(c.value, comma), c.text) << std::hexfloat << c.value;
    EXPECT_EQ(FormatReal(0.25L, point), "0.25");
    EXPECT_EQ(FormatReal(-2.5e-300L, "\u066B"), "-2\u066B5E-300");
}

TEST(FormatInteger, WritesPlainDecimalDigits)
{
    EXPECT_EQ(FormatInteger(82), "82");
    EXPECT_EQ(FormatInteger(-5), "-5");
    EXPECT_EQ(FormatInteger(0), "0");
    // 2147483648 does not fit the type, so a conversion that first negated the value would
    // overflow here.
    EXPECT_EQ(FormatInteger(-2147483647 - 1), "-2147483648");
}

// Random extended values over the whole range: every text FormatReal writes reads back with the
// same separator, to a value that agrees with the original to 15 significant digits.
TEST(FormatReal, TextsReadBackToTheSameFifteenDigits)
{
    // A fixed seed makes the engine give the same sequence in each run, so a failure can be
    // repeated.
    std::mt19937_64 random(20261215);
    // Exponent field 0 stands for zero and denormals, 32767 for infinities and NaNs; leaving both
    // out makes each value normal and finite.
    std::uniform_int_distribution<int> exponents(1, 32766);
    // The exponent bias is 16383, so these magnitudes run from 2^-60 to below 2^61, around the
    // range written in fixed notation, which the full range would rarely hit.
    std::uniform_int_distribution<int> nearOne(16383 - 60, 16383 + 60);
    for (int i = 0; i < 20000; ++i) {
        long double value;
        unsigned char bytes[16] = {};
        // The extended format stores the leading 1 of the significand explicitly; a normal
        // exponent with that bit clear is not a valid number.
        const std::uint64_t mantissa = random() | (1ull << 63);
        // Odd rounds draw from the full range, even ones from near 1; each third round sets
        // 0x8000, the sign bit above the 15 exponent bits.
        const int biasedExponent =
            (i % 2 ? exponents : nearOne)(random) | (i % 3 == 0 ? 0x8000 : 0);
        std::memcpy(bytes, &mantissa, 8);
        // Takes the low two bytes of the int, which come first on a little-endian machine, and
        // puts them behind the significand, where the x87 format keeps sign and exponent.
        std::memcpy(bytes + 8, &biasedExponent, 2);
        std::memcpy(&value, bytes, sizeof value);

        const std::string& separator = i % 5 ? comma : point;
        const std::string text = FormatReal(value, separator);
        long double back = 0;
        ASSERT_NO_THROW(back = ParseReal(text, separator).LongDouble()) << text;
        if (text == "0") {
            EXPECT_LT(std::fabs(value), LDBL_MIN);
            continue;
        }
        EXPECT_EQ(FormatReal(back, separator), text);
        // Rounding to 15 digits moves a value by at most half a unit of the last digit, 0.5e-14
        // for a leading 1.00000000000000, so 5e-15 relatively. The extra 0.01e-15 allows for
        // rounding on reading back and in this expression.
        EXPECT_LE(std::fabs((back - value) / value), 5.01e-15L) << text;
    }
}

TEST(NumberText, DoesNotDependOnTheCLibrarysLocale)
{
    // Taken before the locale changes, as the reference for the same calls afterwards; it covers a
    // fixed text with a point and an exponent text.
    const std::string before = FormatReal(20.0L / 3, point) + FormatReal(1e-7L, comma);
    const long double parsed = ParseReal("0.1e-2", point).LongDouble();

    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the test needs the locale de_DE.UTF-8 (built into LOCPATH by the build)";
    // Makes sure that the C library now really uses a comma; otherwise the comparisons below would
    // pass without showing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(FormatReal(20.0L / 3, point) + FormatReal(1e-7L, comma), before);
    EXPECT_EQ(ParseReal("0.1e-2", point).LongDouble(), parsed);
    EXPECT_THROW(ParseReal("0,1", point), EConvertError);
    EXPECT_EQ(ParseReal("0,1", comma).LongDouble(), 0.1L);
    // The locale belongs to the whole process, so it is set back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
