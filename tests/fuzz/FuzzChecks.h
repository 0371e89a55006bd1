// What every fuzz target checks besides its own property: the number text leaves the processor's
// floating-point control words as it found them.
// May use: runtime/ text/
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace phugoid::fuzz {

struct ControlWords {
    std::uint16_t x87;
    std::uint32_t sse;

    static ControlWords Now()
    {
        ControlWords words{};
        asm volatile("fnstcw %0" : "=m"(words.x87));
        asm volatile("stmxcsr %0" : "=m"(words.sse));
        // The SSE status flags (the low six bits) may change; the control bits may not.
        words.sse &= ~std::uint32_t{0x3f};
        return words;
    }
    bool operator==(const ControlWords&) const = default;
};

// Whether a text read back formats to itself. The one exception is the number text's own rule
// that a denormal value shows as "0": a text just above the smallest normal magnitude (2^-16382)
// can read back as a denormal.
inline bool FormatsBackTo(const std::string& text, long double readBack,
                          const std::string& formattedAgain)
{
    return formattedAgain == text ||
           (std::fpclassify(readBack) == FP_SUBNORMAL && formattedAgain == "0");
}

// Stops the fuzzer with a message: libFuzzer keeps the input that did it.
inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace phugoid::fuzz
