// The checked extended arithmetic: results equal the hardware's, faults become the run time's
// errors, and no infinity or NaN ever comes out.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

#include "runtime/Real.h"

using namespace phugoid;

namespace {

// One further doubling of this value leaves the extended range, so a single operation on it is
// enough to overflow.
const long double largest = LDBL_MAX;
const long double smallestNormal = LDBL_MIN;

// Runs the action and turns its outcome into a string, so one comparison checks both the error's
// type and its text. An Error or a type derived from it gives its bare message; another
// std::exception gets a prefix, which makes the comparison fail and shows what was thrown instead.
template <class Error>
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        // This handler has to stand first: handlers are tried in order, and the one for
        // std::exception would also take the errors derived from it.
        return error.what();
    } catch (const std::exception& error) {
        return std::string("wrong error: ") + error.what();
    }
    return "no error";
}

TEST(Arithmetic, FloatingPointSettingsAreExtendedPrecisionRoundingToNearest)
{
    unsigned short controlWord = 0;
    // Stores the x87 control word: bits 8 and 9 hold the precision, bits 10 and 11 the rounding.
    // With 0x037F, for example, the two shifts and masks below give 3 and 0.
    asm volatile("fnstcw %0" : "=m"(controlWord));
    EXPECT_EQ((controlWord >> 8) & 3, 3) << "precision control must be 64-bit mantissa";
    EXPECT_EQ((controlWord >> 10) & 3, 0) << "rounding must be to nearest";
}

TEST(Arithmetic, ResultsAreTheRoundedExtendedResults)
{
    EXPECT_EQ((Real(1) / 3).LongDouble(), 1.0L / 3.0L);
    // Extended values just above 1 lie 2^-63 apart, so 2^-64 is exactly half a step and goes back
    // to the even 1.0, while 2^-63 in the next check is a whole step and stays.
    EXPECT_EQ((Real(1.0L) + Real(0x1p-64L)).LongDouble(), 1.0L) << "a tie rounds to even";
    EXPECT_EQ((Real(1.0L) + Real(0x1p-63L)).LongDouble(), 1.0L + 0x1p-63L);
    EXPECT_EQ((Real(0.1L) * 3).LongDouble(), 0.1L * 3.0L);
    EXPECT_EQ((Real(10) - Real(0.1L)).LongDouble(), 10.0L - 0.1L);
}

TEST(Arithmetic, FaultsRaiseTheRunTimesErrors)
{
    const Real zero = 0;
    // Zero over zero is an invalid operation, whatever the zero's sign; a dividend other than zero
    // makes it a division by zero.
    EXPECT_EQ(MessageOf<EInvalidOp>([&] { zero / zero; }), "Invalid floating point operation");
    EXPECT_EQ(MessageOf<EInvalidOp>([&] { -zero / zero; }), "Invalid floating point operation");
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { Real(1) / zero; }), "Floating point division by zero");
    // The dividend is denormal but not zero, so this is still a division by zero and not an
    // invalid operation.
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { Real(-1e-4940L) / zero; }),
              "Floating point division by zero");
    EXPECT_EQ(MessageOf<EOverflow>([&] { Real(largest) * Real(largest); }),
              "Floating point overflow");
    EXPECT_EQ(MessageOf<EOverflow>([&] { Real(largest) + Real(largest); }),
              "Floating point overflow");
    EXPECT_EQ(MessageOf<EOverflow>([&] { -Real(largest) - Real(largest); }),
              "Floating point overflow");
    EXPECT_EQ(MessageOf<EOverflow>([&] { Real(largest) / Real(0.5L); }), "Floating point overflow");
    // Both operands are finite and in range; only the quotient, 1e6000, is too large.
    EXPECT_EQ(MessageOf<EOverflow>([&] { Real(1e3000L) / Real(1e-3000L); }),
              "Floating point overflow");
}

TEST(Arithmetic, UnderflowAndDenormalsPassSilently)
{
    // The product, 2^-32764, lies far below the smallest denormal, 2^-16445, and becomes zero.
    const Real tiny = Real(smallestNormal) * Real(smallestNormal);
    EXPECT_EQ(tiny.LongDouble(), 0.0L);
    // Dividing by a power of two only shifts the single set bit, so nothing is lost and
    // multiplying by 4 restores the value exactly.
    const Real denormal = Real(smallestNormal) / 4;
    EXPECT_EQ(denormal.LongDouble(), smallestNormal / 4);
    EXPECT_EQ((denormal * 4).LongDouble(), smallestNormal);
    EXPECT_EQ((Real(largest) + 1).LongDouble(), largest) << "inexact passes";
}

TEST(Arithmetic, RoundGoesToNearestWithHalvesToEven)
{
    struct Case {
        long double value;
        std::int32_t rounded;
    };
    for (const Case& c : std::initializer_list<Case>{{2.5L, 2},
                                                     {7.5L, 8},
                                                     {-2.5L, -2},
                                                     {0.5L, 0},
                                                     {1.5L, 2},
                                                     {2.4999999999L, 2},
                                                     {101.25L, 101},
                                                     {2147483647.4L, 2147483647},
                                                     {-2147483648.5L, -2147483648}})
        EXPECT_EQ(Round(c.value), c.rounded) << c.value;
    // The range holds for the rounded value: 2147483647.5 ties to the even 2147483648, one too
    // many, while -2147483648.5 above ties to -2147483648 and still fits.
    for (long double tooLarge : {2147483647.5L, -2147483648.6L, 1e30L, -largest})
        EXPECT_EQ(MessageOf<EInvalidOp>([&] { Round(tooLarge); }),
                  "Invalid floating point operation")
            << tooLarge;
}

TEST(Arithmetic, ToDoubleRoundsToNearestAndOverflowsBeyondTheDoubleRange)
{
    EXPECT_EQ(ToDouble(Real(1) / 3), 1.0 / 3.0);
    EXPECT_EQ(ToDouble(1.0L + 0x1p-53L), 1.0) << "a tie rounds to even";
    // Doubles just above 1 lie 2^-52 apart; the extra 2^-60 lifts the value past the halfway
    // point, so it goes up where the bare tie went down.
    EXPECT_EQ(ToDouble(1.0L + 0x1p-53L + 0x1p-60L), 1.0 + 0x1p-52);
    EXPECT_EQ(ToDouble(1e-400L), 0.0) << "below the double range becomes zero silently";
    EXPECT_EQ(ToDouble(static_cast<long double>(DBL_MAX)), DBL_MAX);
    EXPECT_EQ(MessageOf<EOverflow>([&] { ToDouble(1e309L); }), "Floating point overflow");
    EXPECT_EQ(MessageOf<EOverflow>([&] { ToDouble(-1e309L); }), "Floating point overflow");
}

TEST(Errors, MessagesAsTheErrorBoxShowsThem)
{
    EXPECT_EQ(MessageAsShown(EZeroDivide()), "Floating point division by zero.");
    // The error's own text has no point, as the next test shows; the point is added for display.
    EXPECT_EQ(MessageAsShown(EInOutError(3)), "Invalid filename.");
    EXPECT_EQ(MessageAsShown(Exception("ends in a point.")), "ends in a point.");
    // A message that ends in a blank is left as it is, like one that already ends in a point.
    EXPECT_EQ(MessageAsShown(Exception("ends in a blank ")), "ends in a blank ");
    EXPECT_EQ(MessageAsShown(Exception("'' is not a valid integer value")),
              "'' is not a valid integer value.");
}

TEST(Errors, InOutMessagesFollowTheCode)
{
    struct Case {
        int code;
        const char* message;
    };
    for (const Case& c : std::initializer_list<Case>{{2, "File not found"},
                                                     {3, "Invalid filename"},
                                                     {4, "Too many open files"},
                                                     {5, "File access denied"},
                                                     {103, "I/O error 103"},
                                                     {112, "I/O error 112"},
                                                     {1117, "I/O error 1117"}}) {
        const EInOutError error(c.code);
        EXPECT_EQ(error.Code(), c.code);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(error.what(), c.message);
    }
}

}  // namespace
