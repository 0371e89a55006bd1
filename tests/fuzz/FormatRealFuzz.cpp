// FormatReal over finite 80-bit patterns (ten bytes, then one byte for the separator): its text
// reads back to a value that formats to the same text.
#include <cmath>
#include <cstring>
#include <string>

#include "tests/fuzz/FuzzChecks.h"
#include "text/NumberText.h"

using namespace phugoid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 11)
        return 0;
    long double value = 0;
    std::memcpy(&value, data, 10);
    // Only the encodings that the arithmetic produces: finite, and with the explicit integer
    // bit set exactly for normal numbers.
    std::uint64_t mantissa;
    std::uint16_t exponent;
    std::memcpy(&mantissa, data, 8);
    std::memcpy(&exponent, data + 8, 2);
    const bool integerBit = (mantissa >> 63) != 0;
    if ((exponent & 0x7fff) == 0x7fff || integerBit != ((exponent & 0x7fff) != 0) ||
        !std::isfinite(value))
        return 0;
    const char* separator = data[10] % 2 == 0 ? "." : ",";

    const fuzz::ControlWords before = fuzz::ControlWords::Now();
    const std::string text = FormatReal(value, separator);
    try {
        const Real readBack = ParseReal(text, separator);
        fuzz::Require(
            fuzz::FormatsBackTo(text, readBack.LongDouble(), FormatReal(readBack, separator)),
            "the text reads back to a value of the same text");
    } catch (const EConvertError&) {
        fuzz::Require(false, "a formatted value is always a valid text");
    }
    fuzz::Require(fuzz::ControlWords::Now() == before, "the control words are unchanged");
    return 0;
}
