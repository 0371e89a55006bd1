// ParseReal over any text, with "." (first byte even) or "," (odd) as the separator: a text it
// reads formats to a text that reads back to a value of the same text; a text it rejects raises
// EConvertError naming the whole text.
#include <string>

#include "tests/fuzz/FuzzChecks.h"
#include "text/NumberText.h"

using namespace phugoid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char* separator = data[0] % 2 == 0 ? "." : ",";
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const fuzz::ControlWords before = fuzz::ControlWords::Now();
    try {
        const Real value = ParseReal(text, separator);
        const std::string formatted = FormatReal(value, separator);
        const Real readBack = ParseReal(formatted, separator);
        fuzz::Require(
            fuzz::FormatsBackTo(formatted, readBack.LongDouble(), FormatReal(readBack, separator)),
            "a formatted value reads back to the same text");
    } catch (const EConvertError& error) {
        fuzz::Require(error.Message() == "'" + text + "' is not a valid floating point value",
                      "the error names the whole text");
    }
    fuzz::Require(fuzz::ControlWords::Now() == before, "the control words are unchanged");
    return 0;
}
