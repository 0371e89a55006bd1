// ParseInteger over any text: a value it reads formats to a text that reads back to it; a text
// it rejects raises EConvertError naming the whole text.
#include <string>

#include "tests/fuzz/FuzzChecks.h"
#include "text/NumberText.h"

using namespace phugoid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fuzz::ControlWords before = fuzz::ControlWords::Now();
    try {
        const std::int32_t value = ParseInteger(text);
        fuzz::Require(ParseInteger(FormatInteger(value)) == value,
                      "a formatted integer reads back to itself");
    } catch (const EConvertError& error) {
        fuzz::Require(error.Message() == "'" + text + "' is not a valid integer value",
                      "the error names the whole text");
    }
    fuzz::Require(fuzz::ControlWords::Now() == before, "the control words are unchanged");
    return 0;
}
